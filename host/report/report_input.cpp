/*
 * Reads results files into the runs of a report. Every file is checked first; those that pass are
 * grouped with the other shards of their run, and each group becomes one run, merged if it has
 * several files. A file or group that fails either ends the reading with an InputError or, if
 * unverified figures are allowed, is noted and added without the merge. Both ways end in
 * report_call, which names a call by its place in the run record. The runs are collected out of
 * order and put back in input order at the end.
 */
#include "report_input.h"

#include "checked_files.h"

#include "call_line.h"
#include "input_error.h"
#include "merge_input.h"
#include "merge_set.h"
#include "numbered_lines.h"
#include "run_record.h"
#include "sweep_settings.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

namespace zelk::host::report {
namespace {

using bench::RunRecord;
using bench::SavedCall;
using bench::SavedFile;
using Json = nlohmann::ordered_json;

// Callers test the type of the result instead of catching, so a line that is not JSON looks the
// same as one without the wanted object.
Json parsed_or_null(std::string_view line) {
  try {
    return Json::parse(line);
  } catch (const Json::exception&) {
    return Json();
  }
}

// The summary object of the file's last line; null when there is none.
Json last_summary(std::string_view text) {
  const std::vector<NumberedLine> lines = numbered_lines(text);
  if (lines.empty()) {
    return Json();
  }
  const Json last = parsed_or_null(lines.back().text);
  if (!last.is_object() || !last.contains("summary") || !last["summary"].is_object()) {
    return Json();
  }
  return last["summary"];
}

// Gives an empty string for a value that is no object, for a missing key and for a member that is
// not a string, so it can be used on a damaged record.
std::string string_at(const Json& object, const char* key) {
  if (!object.is_object()) {
    return "";
  }
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : "";
}

std::string seeds_text(uint64_t first, uint64_t count) {
  // Zero has to be handled first, because count - 1 would wrap around. The range names its last
  // seed: first 5 and count 3 give "seeds 5..7".
  if (count == 0) {
    return "no seeds";
  }
  return "seeds " + std::to_string(first) + ".." + std::to_string(first + (count - 1));
}

// A sweep has tracks of one size at several ratios; one track is a bench.
std::optional<sweep::SweepSettings> sweep_of(const RunRecord& record) {
  return record.instances.size() > 1 ? sweep::sweep_of(record) : std::nullopt;
}

std::string plan_text(const RunRecord& record) {
  if (const std::optional<sweep::SweepSettings> sweep = sweep_of(record)) {
    return sweep::settings_text(*sweep);
  }
  std::string plan;
  // Only the first instance is looked at; a record is taken to hold either files or tracks, not a
  // mix.
  const bool files = !record.instances.empty() && record.instances.front().is_file();
  if (files) {
    plan = std::to_string(record.instances.size()) + " files, ";
  } else if (record.instances.size() == 1) {
    plan = "track " + record.instances.front().name + ", ";
  } else {
    plan = std::to_string(record.instances.size()) + " tracks, ";
  }
  // For three files with first seed 0 and five seeds this reads "3 files, seeds 0..4 each"; a
  // track has no "each".
  plan += seeds_text(record.first_seed, record.seeds) + (files ? " each" : "");
  if (record.shard.count > 1) {
    plan +=
        ", shard " + std::to_string(record.shard.index) + "/" + std::to_string(record.shard.count);
  }
  return plan;
}

void fill_from_record(const RunRecord& record, ReportRun& run) {
  const std::optional<sweep::SweepSettings> sweep = sweep_of(record);
  const bool files = !record.instances.empty() && record.instances.front().is_file();
  run.kind = sweep ? "sweep" : files ? "file set" : "bench";
  run.plugin = record.plugin;
  run.plugin_sha256 = record.plugin_sha256;
  run.plan = plan_text(record);
  run.fuel_budget = record.fuel_budget;
  run.timeout_seconds = record.timeout_seconds;
  run.memory_limit = record.memory_limit;
  run.sandbox = record.sandbox;
  run.zelk_version = record.zelk_version;
  run.machine = record.machine;
  run.jobs = record.jobs;
  run.wall_seconds = record.wall_seconds;
  run.interrupted = record.interrupted;
  run.merged_files = record.merged_files;
  // Stays unset for other kinds of run. The charts look for this field, not for the kind, when
  // they choose a sweep to draw.
  if (sweep) {
    run.sweep_variables = sweep->variables;
  }
}

// The call named as its run names its instance; a sweep's carries its ratio.
ReportCall report_call(const RunRecord& record, const std::optional<sweep::SweepSettings>& sweep,
                       const bench::CallLine& line, uint64_t instance) {
  ReportCall call;
  // An index at or past the end of the record's list means the record does not know the instance;
  // the call then keeps the name written on its own line.
  const bench::InstanceKey& key =
      instance < record.instances.size() ? record.instances[instance] : line.instance;
  call.instance = key.name;
  call.instance_sha256 = key.sha256;
  // The sweep's ratios are read with the same index as the record's instances, so the two lists
  // must run in parallel.
  if (sweep && instance < sweep->ratios.size()) {
    call.ratio = sweep->ratios[instance];
  }
  call.figures = bench::figures_of(line.report, line.seed, instance);
  call.message = line.report.error.value_or("");
  return call;
}

// Serves single files and merged sets alike; the file names come separately because a merged
// record stands for several files.
ReportRun bench_run(const RunRecord& record, const std::vector<SavedCall>& calls,
                    std::vector<std::string> files) {
  ReportRun run;
  run.files = std::move(files);
  fill_from_record(record, run);
  const std::optional<sweep::SweepSettings> sweep = sweep_of(record);
  run.calls.reserve(calls.size());
  for (const SavedCall& call : calls) {
    run.calls.push_back(report_call(record, sweep, call.line, call.place.instance));
  }
  return run;
}

// Files that merge as bench-merge merges them: shards of one run.
struct BenchGroup {
  // Files are added in input order, so the file that opens a group has the lowest index in it.
  size_t first_file = 0;
  std::vector<SavedFile> files;
};

// Good for one read: read() moves the collected runs and notes out of the members. It holds the
// files by reference, so they must outlive it.
class ResultsReader {
public:
  ResultsReader(const std::vector<ResultsFile>& files, bool allow_unverified)
      : files_(files), allow_unverified_(allow_unverified) {}

  Report read() {
    std::vector<const ResultsFile*> all;
    for (const ResultsFile& file : files_) {
      all.push_back(&file);
    }
    // The results are matched to the files by index below, so they must come back in the order
    // given.
    std::vector<CheckedFile> checked = check_bench_files(all);
    for (size_t i = 0; i < files_.size(); ++i) {
      add_file(i, checked[i]);
    }
    // Merging waits until every file has been placed, since shards of one run need not stand next
    // to each other in the input.
    for (BenchGroup& group : groups_) {
      add_group(group);
    }
    // Failed files enter runs_ before any group does, so runs_ is not in input order. If file 0
    // passes, file 1 fails and file 2 is a shard of file 0's run, runs_ holds file 1 and then the
    // group of 0 and 2; sorting by first file puts the group in front again.
    std::vector<size_t> order(runs_.size());
    for (size_t i = 0; i < order.size(); ++i) {
      order[i] = i;
    }
    std::sort(order.begin(), order.end(), [this](size_t a, size_t b) {
      // The position breaks ties between runs that share a first file, as the files of a failed
      // merge do; std::sort alone may swap equal elements.
      return std::pair(runs_[a].first, a) < std::pair(runs_[b].first, b);
    });
    Report report;
    for (const size_t i : order) {
      report.runs.push_back(std::move(runs_[i].second));
    }
    report.unverified = std::move(unverified_);
    return report;
  }

private:
  // A check failed: refused, unless the user asked to see such figures.
  void refuse_or_note(const InputError& error) {
    if (!allow_unverified_) {
      throw error;
    }
    unverified_.push_back(error.what());
  }

  void add_file(size_t index, CheckedFile& checked) {
    if (checked.failure) {
      try {
        // The stored exception has to be thrown again to learn its type. Only an InputError can be
        // noted; anything else leaves the reader, even when unverified figures are allowed.
        std::rethrow_exception(checked.failure);
      } catch (const InputError& error) {
        refuse_or_note(error);
        add_as_written(index);
        return;
      }
    }
    // Reached only without a failure, and relies on the check having set saved in that case.
    SavedFile saved = std::move(*checked.saved);
    for (BenchGroup& group : groups_) {
      // An empty difference means the same run. Comparing with the group's first file is enough,
      // since every later member was itself matched against that one.
      if (bench::run_difference(saved.run, group.files.front().run).empty()) {
        group.files.push_back(std::move(saved));
        return;
      }
    }
    groups_.push_back(BenchGroup{index, {}});
    groups_.back().files.push_back(std::move(saved));
  }

  void add_group(BenchGroup& group) {
    std::vector<std::string> names;
    for (const SavedFile& file : group.files) {
      names.push_back(file.name);
    }
    // A lone file needs no merge and keeps its own record.
    if (group.files.size() == 1) {
      const SavedFile& file = group.files.front();
      runs_.emplace_back(group.first_file, bench_run(file.run, file.calls, names));
      return;
    }
    bench::MergedRun merged;
    try {
      // A partial set verifies call by call; its record says it is partial.
      merged = bench::merge_files(group.files, true);
    } catch (const InputError& error) {
      refuse_or_note(error);
      for (const SavedFile& file : group.files) {
        // After a failed merge each shard becomes a run of its own. They all carry the group's
        // first index, so they stay together and in their order in the report.
        runs_.emplace_back(group.first_file, bench_run(file.run, file.calls, {file.name}));
      }
      return;
    }
    runs_.emplace_back(group.first_file, bench_run(merged.run, merged.calls, names));
  }

  // A file that failed a check, read for what it says: every line that
  // reads as a call, whatever its figures.
  void add_as_written(size_t index) {
    const ResultsFile& file = files_[index];
    const Json summary = last_summary(file.text);
    ReportRun run;
    run.files = {file.name};
    RunRecord record;
    try {
      // If this throws, record keeps its default value and the calls below are still read. With no
      // instances listed there, each call is named by its own line.
      record = bench::read_run(summary.is_object() ? summary.value("run", Json()) : Json());
      fill_from_record(record, run);
    } catch (const std::exception&) {
      // No record that reads: whatever names the plug-in.
      run.kind = "bench";
      run.plugin = string_at(summary.is_object() ? summary.value("run", Json()) : Json(), "plugin");
      run.plan = "(no run record that reads)";
    }
    const std::optional<sweep::SweepSettings> sweep = sweep_of(record);
    uint64_t left_out = 0;
    for (const NumberedLine& line : numbered_lines(file.text)) {
      // Found by a plain text search, so summary lines are passed over without being counted as
      // left out.
      if (line.text.find("\"summary\"") != std::string_view::npos) {
        continue;
      }
      try {
        const bench::CallLine call = bench::read_call_line(line.text);
        // The other plug-in's calls of a --compare run.
        if (call.plugin && *call.plugin != run.plugin) {
          ++left_out;
          continue;
        }
        run.calls.push_back(report_call(record, sweep, call, instance_index(record, call)));
      } catch (const std::invalid_argument&) {
        ++left_out;
      }
    }
    // Added to the notes directly: refuse_or_note has already let this file through, or this code
    // would not be reached.
    if (left_out > 0) {
      unverified_.push_back(file.name + ": " + std::to_string(left_out) +
                            " lines that are not calls of this run are left out");
    }
    runs_.emplace_back(index, std::move(run));
  }

  // Where the record lists the line's instance; a line that names none
  // (written before file sets) is its run's one track's.
  static uint64_t instance_index(const RunRecord& record, const bench::CallLine& call) {
    const auto found = std::find(record.instances.begin(), record.instances.end(), call.instance);
    if (found != record.instances.end()) {
      return static_cast<uint64_t>(found - record.instances.begin());
    }
    return call.instance.name.empty() ? 0 : record.instances.size();
  }

  const std::vector<ResultsFile>& files_;
  bool allow_unverified_;
  std::vector<BenchGroup> groups_;
  std::vector<std::pair<size_t, ReportRun>> runs_; // with the index of the run's first file
  std::vector<std::string> unverified_;
};

} // namespace

// The reader is a temporary that lives until read() has returned, so its reference to the files
// stays valid throughout.
Report read_results(const std::vector<ResultsFile>& files, bool allow_unverified) {
  return ResultsReader(files, allow_unverified).read();
}

} // namespace zelk::host::report
