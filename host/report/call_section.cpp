/*
 * Lays out one CallTable as the calls section of the page, with write_call_section driving the
 * rest: controls, notes, table head, rows, then the JSON. The head, the row cells and the script's
 * own row builder produce the same columns in the same order, so a column added to one has to be
 * added to all three. The JSON rows are arrays read by position, which ties write_call_data to the
 * script in the same way. Text from the report is escaped as it goes out, through html_escaped, td
 * or script_safe_json.
 */
#include "call_section.h"

#include "figure_text.h"
#include "html_text.h"

#include "seed_figures.h"

#include <algorithm>
#include <string>

namespace zelk::host::report {
namespace {

// Seeds and figures above this go to the script as strings: a double would
// round them.
constexpr uint64_t kLargestExactDouble = uint64_t{1} << 53;

void write_call_cells(std::ostream& out, const CallTable& table, const CallRow& row) {
  // A file's SHA-256 is its tooltip: the path alone does not say which bytes.
  const std::string& sha256 = table.instance_sha256[row.instance];
  out << "<td class=\"path\"";
  if (!sha256.empty()) {
    out << " title=\"sha256 " << html_escaped(sha256) << "\"";
  }
  out << '>' << html_escaped(table.instances[row.instance]) << "</td>";
  td(out, std::to_string(row.seed), "n");
  // The mark column exists only when there are two or more plug-ins to compare. write_call_head
  // tests the same condition, and the two must agree or the cells shift under the wrong heads.
  if (table.columns.size() > 1) {
    td(out, row.differs ? "\u2260" : "", "mark");
  }
  for (const ReportCall* call : row.cells) {
    if (call == nullptr) {
      // Four empty cells, one per figure, keep the later plug-ins under their own heads.
      out << "<td class=\"missing\"></td><td class=\"missing\"></td><td class=\"missing\"></td>"
             "<td class=\"missing\"></td>";
      continue;
    }
    const bench::SeedFigures& figures = call->figures;
    const std::string outcome(outcome_name(figures.outcome));
    // The outcome's name is also the class suffix, as in o-solved, which the style sheet colours.
    out << "<td class=\"o-" << outcome << "\"";
    if (!call->message.empty()) {
      out << " title=\"" << html_escaped(call->message) << "\"";
    }
    out << '>' << outcome << "</td>";
    td(out, optional_number(figures.fuel_used), "n");
    // Six places, as the script's toFixed(6) prints them, so a row reads the same once the script
    // redraws it.
    td(out, fixed(figures.seconds, 6), "n");
    td(out, optional_number(figures.peak_memory), "n");
  }
}

void write_call_head(std::ostream& out, const CallTable& table) {
  // Instance and seed, and the mark when there is one. With two plug-ins the full width is 3 + 2 *
  // 4 = 11 cells.
  const size_t lead = table.columns.size() > 1 ? 3 : 2;
  out << "<thead><tr><th colspan=\"" << lead << "\">call</th>";
  for (const PluginColumn& column : table.columns) {
    out << "<th colspan=\"4\">" << html_escaped(column.label) << "</th>";
  }
  out << "</tr><tr><th data-column=\"instance\">instance</th><th data-column=\"seed\">seed</th>";
  if (table.columns.size() > 1) {
    out << "<th title=\"the plug-ins' outcomes differ\">\u2260</th>";
  }
  for (size_t c = 0; c < table.columns.size(); ++c) {
    // Heads are keyed by field and column index, as fuel.0 or memory.1. The script splits the key
    // at the dot and looks the field up by name, so a name changed here has to change in its
    // fields map too.
    for (const char* field : {"outcome", "fuel", "seconds", "memory"}) {
      out << "<th data-column=\"" << field << '.' << c << "\">" << field << "</th>";
    }
  }
  out << "</tr></thead>";
}

// The rows for the script, compact: [instance, seed, differs, cells...],
// each cell [outcome, fuel, seconds, peak memory, message?] or null.
void write_call_data(std::ostream& out, const CallTable& table) {
  std::string text = "{\"pageSize\":" + std::to_string(kCallsPerPage) + ",\"plugins\":[";
  for (size_t c = 0; c < table.columns.size(); ++c) {
    text += (c > 0 ? "," : "") + json_string(table.columns[c].label);
  }
  text += "],\"outcomes\":[";
  // Cells carry an outcome as its enumerator's number, which the script uses as an index into this
  // list, so kAllOutcomes has to run in enumerator order from zero.
  for (size_t i = 0; i < bench::kAllOutcomes.size(); ++i) {
    text += (i > 0 ? ",\"" : "\"") + std::string(outcome_name(bench::kAllOutcomes[i])) + "\"";
  }
  text += "],\"instances\":[";
  for (size_t i = 0; i < table.instances.size(); ++i) {
    text += (i > 0 ? "," : "") + json_string(table.instances[i]);
  }
  text += "],\"instanceSha256\":[";
  for (size_t i = 0; i < table.instance_sha256.size(); ++i) {
    text += (i > 0 ? "," : "") + json_string(table.instance_sha256[i]);
  }
  text += "],\"rows\":[";
  // An absent figure becomes null, which the script shows as an empty cell and sorts last, unlike
  // a real 0.
  const auto whole = [&text](const std::optional<int64_t>& value) {
    if (!value) {
      text += "null";
    } else if (static_cast<uint64_t>(*value < 0 ? -*value : *value) < kLargestExactDouble) {
      text += std::to_string(*value);
    } else {
      text += "\"" + std::to_string(*value) + "\"";
    }
  };
  for (size_t r = 0; r < table.rows.size(); ++r) {
    const CallRow& row = table.rows[r];
    text += r > 0 ? ",[" : "[";
    text += std::to_string(row.instance) + ",";
    // Seed 9007199254740991 goes out as a number, 9007199254740992 (2^53) in quotes. The script
    // prints seeds with String, so a quoted one keeps all its digits.
    text += row.seed < kLargestExactDouble ? std::to_string(row.seed)
                                           : "\"" + std::to_string(row.seed) + "\"";
    text += row.differs ? ",1" : ",0";
    for (const ReportCall* call : row.cells) {
      if (call == nullptr) {
        text += ",null";
        continue;
      }
      const bench::SeedFigures& figures = call->figures;
      text += ",[" + std::to_string(static_cast<size_t>(figures.outcome)) + ",";
      whole(figures.fuel_used);
      // Full precision rather than the table's six places, so the script can still order times
      // that print alike.
      text += "," + shortest(figures.seconds) + ",";
      whole(figures.peak_memory);
      // Present only when there is a message, and last, because the four figures before it are
      // read by position. The script takes a missing fifth element as no tooltip.
      if (!call->message.empty()) {
        text += "," + json_string(call->message);
      }
      text += "]";
    }
    text += "]";
  }
  text += "]}";
  out << "<script type=\"application/json\" id=\"call-data\">" << script_safe_json(text)
      << "</script>\n";
}

} // namespace

void write_call_section(std::ostream& out, const CallTable& table) {
  out << "<section id=\"calls\"><h2>Calls</h2>\n";
  // Hidden until the script reveals them, since the controls do nothing without it.
  out << "<div id=\"call-controls\" hidden><label>outcome <select id=\"outcome-filter\">"
         "<option value=\"\">any</option>";
  for (const Outcome outcome : bench::kAllOutcomes) {
    // An option without a value attribute has its text as its value, so the script receives the
    // outcome's name and finds it in the outcomes list.
    out << "<option>" << outcome_name(outcome) << "</option>";
  }
  out << "</select></label><label" << (table.columns.size() > 1 ? "" : " hidden")
      << "><input type=\"checkbox\" id=\"differs-filter\"> only calls whose outcomes differ "
         "between the plug-ins</label><button type=\"button\" id=\"page-previous\">previous"
         "</button><button type=\"button\" id=\"page-next\">next</button>"
         "<span id=\"call-status\"></span></div>\n";
  const size_t listed = std::min(table.rows.size(), kCallsPerPage);
  // With 2500 rows the note says 1000 of 2500; with 1000 or fewer the table is already whole and
  // needs no note.
  if (listed < table.rows.size()) {
    out << "<noscript><p class=\"note\">The first " << listed << " of " << table.rows.size()
        << " calls are listed; with JavaScript the page shows every call, " << kCallsPerPage
        << " at a time.</p></noscript>\n";
  }
  out << "<p class=\"note\">Click a column's head to sort by it (again to reverse). Rows whose "
         "plug-ins' outcomes differ are marked \u2260. Times are wall seconds; memory is the "
         "plug-in's own count of its peak, in bytes.</p>\n";
  out << "<table id=\"call-table\" data-total=\"" << table.rows.size() << "\">";
  write_call_head(out, table);
  out << "<tbody>\n";
  for (size_t r = 0; r < listed; ++r) {
    const CallRow& row = table.rows[r];
    out << (row.differs ? "<tr class=\"differs\">" : "<tr>");
    write_call_cells(out, table, row);
    out << "</tr>\n";
  }
  out << "</tbody></table>\n";
  // The script looks this element up by id as it starts, so it has to be in the page before the
  // script runs.
  write_call_data(out, table);
  out << "</section>\n";
}

} // namespace zelk::host::report
