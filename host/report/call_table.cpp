/*
 * Sets the same call side by side across plug-ins. columns_of first groups the runs by column_key
 * and labels each group; call_table then walks the columns, finds or makes a row for each call by
 * instance and seed, and puts a pointer to the call in its column's cell. Two maps hand out the
 * indices, and the row map's key order becomes the final row order. The table points into the
 * report's own calls, so the report must outlive it and its runs must not be changed meanwhile.
 */
#include "call_table.h"

#include "input_error.h"
#include "plugin_labels.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

namespace zelk::host::report {
namespace {

// Runs of one plug-in file are one column when their calls can stand side
// by side: the same budget and limits.
std::string column_key(const ReportRun& run) {
  // Stays empty when there is no limit, so that no limit and a limit of 0 give different keys.
  // Seventeen significant digits tell any two unequal doubles apart.
  char timeout[32] = "";
  if (run.timeout_seconds) {
    std::snprintf(timeout, sizeof timeout, "%.17g", *run.timeout_seconds);
  }
  const std::string plugin = run.plugin_sha256.empty() ? "path " + run.plugin : run.plugin_sha256;
  // The separators hold the place of absent parts: budget 100, timeout 2.5, no memory limit and
  // sandbox on end the key with |100|2.5||1. An unrecorded sandbox setting is kept apart from off.
  return plugin + "|" + std::to_string(run.fuel_budget) + "|" + timeout + "|" +
         (run.memory_limit ? std::to_string(*run.memory_limit) : "") + "|" +
         (run.sandbox ? (*run.sandbox ? "1" : "0") : "");
}

std::vector<PluginColumn> columns_of(const Report& report) {
  std::vector<PluginColumn> columns;
  std::map<std::string, size_t> by_key;
  for (size_t i = 0; i < report.runs.size(); ++i) {
    const ReportRun& run = report.runs[i];
    // The size before the push is the index a new column will get; a key already met keeps its old
    // index and the run joins that column.
    const auto [found, fresh] = by_key.try_emplace(column_key(run), columns.size());
    if (fresh) {
      columns.push_back(
          PluginColumn{"", run.plugin, run.plugin_sha256, {}, {}, run.timeout_seconds});
    }
    PluginColumn& column = columns[found->second];
    column.runs.push_back(i);
    for (const ReportCall& call : run.calls) {
      column.calls.push_back(&call);
    }
  }
  // Named as the pictures name plug-ins, each file once.
  std::vector<std::string> paths;
  for (const PluginColumn& column : columns) {
    if (std::find(paths.begin(), paths.end(), column.plugin) == paths.end()) {
      paths.push_back(column.plugin);
    }
  }
  // The names are looked up by position below, so this relies on plugin_labels giving one name per
  // path in the order of the paths.
  const std::vector<std::string> names = plot::plugin_labels(paths);
  std::vector<std::string> labels;
  for (const PluginColumn& column : columns) {
    labels.push_back(names[static_cast<size_t>(
        std::find(paths.begin(), paths.end(), column.plugin) - paths.begin())]);
  }
  // One file under other budgets or limits: told apart by its budget where
  // that differs, otherwise numbered in the order given.
  std::map<std::string, size_t> seen;
  std::map<std::string, std::set<int64_t>> budgets;
  for (size_t i = 0; i < columns.size(); ++i) {
    ++seen[labels[i]];
    // The budget is part of the column key, so the first run speaks for the whole column.
    budgets[labels[i]].insert(report.runs[columns[i].runs.front()].fuel_budget);
  }
  std::map<std::string, size_t> numbered;
  for (size_t i = 0; i < columns.size(); ++i) {
    const std::string& label = labels[i];
    // Two columns of one label with budgets 100 and 200 become "(fuel 100)" and "(fuel 200)". With
    // budgets 100, 100 and 200 there are three columns but two distinct budgets, so they become
    // #1, #2 and #3.
    if (seen[label] == 1) {
      columns[i].label = label;
    } else if (budgets[label].size() == seen[label]) {
      columns[i].label = label + " (fuel " +
                         std::to_string(report.runs[columns[i].runs.front()].fuel_budget) + ")";
    } else {
      columns[i].label = label + " #" + std::to_string(++numbered[label]);
    }
  }
  return columns;
}

// A plug-in that did not make the call counts as differing, so solved beside an empty cell is
// marked. front() needs at least one cell, which holds because rows come only from some column's
// calls.
bool outcomes_differ(const CallRow& row) {
  const ReportCall* first = row.cells.front();
  for (const ReportCall* cell : row.cells) {
    if (cell == nullptr || first == nullptr || cell->figures.outcome != first->figures.outcome) {
      return true;
    }
  }
  return false;
}

// Finds the run by address: the call is an element of one run's calls array, so the range that
// contains the pointer names the run. The result is empty when that run lists no files.
std::string file_of(const Report& report, const PluginColumn& column, const ReportCall* call) {
  for (const size_t run : column.runs) {
    const std::vector<ReportCall>& calls = report.runs[run].calls;
    if (!calls.empty() && call >= calls.data() && call < calls.data() + calls.size()) {
      return report.runs[run].files.empty() ? "" : report.runs[run].files.front();
    }
  }
  return "";
}

} // namespace

CallTable call_table(const Report& report, std::vector<std::string>* unverified) {
  CallTable table;
  table.columns = columns_of(report);
  std::map<std::pair<std::string, std::string>, size_t> instance_index;
  std::map<std::pair<size_t, uint64_t>, size_t> row_index;
  std::vector<CallRow> rows;
  for (size_t c = 0; c < table.columns.size(); ++c) {
    const PluginColumn& column = table.columns[c];
    for (const ReportCall* call : column.calls) {
      // Path and hash together identify an instance, so one path with two different contents gives
      // two instances and its calls are never matched across them.
      const auto [instance, new_instance] = instance_index.try_emplace(
          {call->instance, call->instance_sha256}, table.instances.size());
      if (new_instance) {
        table.instances.push_back(call->instance);
        table.instance_sha256.push_back(call->instance_sha256);
      }
      const auto [row, new_row] =
          row_index.try_emplace({instance->second, call->figures.seed}, rows.size());
      if (new_row) {
        rows.push_back(CallRow{instance->second, call->figures.seed, call->ratio,
                               std::vector<const ReportCall*>(table.columns.size(), nullptr),
                               false});
      }
      // A reference to the pointer in the row, so the assignment at the end of the loop fills the
      // table itself. A cell already filled means this column holds the call twice, and the first
      // one met keeps its place.
      const ReportCall*& cell = rows[row->second].cells[c];
      if (cell != nullptr) {
        const InputError twice(file_of(report, column, call), 0,
                               "seed " + std::to_string(call->figures.seed) + " of " +
                                   call->instance + " on " + column.plugin + " appears in " +
                                   file_of(report, column, cell) + " too");
        if (unverified == nullptr) {
          throw twice;
        }
        unverified->push_back(std::string(twice.what()) + " (left out)");
        continue;
      }
      cell = call;
    }
  }
  table.rows.reserve(rows.size());
  // rows is in the order the calls were met, while the map runs by instance index, then seed. Each
  // index occurs once in the map, so each row can be moved out.
  for (const auto& [key, index] : row_index) { // by instance, then seed
    table.rows.push_back(std::move(rows[index]));
    table.rows.back().differs = table.columns.size() > 1 && outcomes_differ(table.rows.back());
  }
  return table;
}

} // namespace zelk::host::report
