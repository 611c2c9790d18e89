/*
 * Renders finished summaries as a JSON object and as fixed-width text tables. An absent figure
 * becomes null in the JSON and a dash in a table cell, while the summary table leaves out its
 * PAR-2 line altogether. The JSON takes its fuel median, p95 and max from the exact figures, the
 * tables from the floating-point ones. Per-instance figures arrive as parallel vectors matched by
 * index.
 */
#include "summary_output.h"

#include "json_format.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <stdexcept>

namespace zelk::host::bench {
namespace {

using Json = nlohmann::ordered_json;

// Fuel and bytes are whole numbers; only a mean can fall between two.
Json whole_or_null(const std::optional<double>& value) {
  // The cast makes it a JSON integer, so 4096.0 is written as 4096; a fraction would be cut off.
  return value ? Json(static_cast<int64_t>(*value)) : Json(nullptr);
}

Json real_or_null(const std::optional<double>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// Peels digits off from the lowest and puts each in front: 407 gives "7", "07", "407".
std::string decimal(__int128 value) {
  const bool negative = value < 0;
  // Negating after the cast to unsigned is defined even for the lowest __int128, whose magnitude
  // has no signed form.
  unsigned __int128 magnitude =
      negative ? -static_cast<unsigned __int128>(value) : static_cast<unsigned __int128>(value);
  std::string digits;
  // The body runs at least once, so zero gives "0" and not an empty string.
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  } while (magnitude > 0);
  return negative ? "-" + digits : digits;
}

// The sum of many calls' fuel can pass 2^64: the number is then a double,
// and its "_text" twin keeps every digit.
void set_total(Json& object, const std::optional<__int128>& total) {
  if (total && *total >= INT64_MIN && *total <= INT64_MAX) {
    set_with_text(object, "total", static_cast<int64_t>(*total));
  } else if (total && *total > 0 && *total <= UINT64_MAX) {
    // A total below INT64_MIN also gets this far and would pass the upper bound alone, hence the
    // test for a positive one. 2^63 is the first value stored here.
    set_with_text(object, "total", static_cast<uint64_t>(*total));
  } else if (total) {
    // A double has 53 significant bits: 2^64 + 1 is stored as 2^64, while the text reads
    // 18446744073709551617.
    object["total"] = static_cast<double>(*total);
    object["total_text"] = decimal(*total);
  } else {
    set_with_text(object, "total", std::optional<int64_t>());
  }
}

void add_counts(Json& json, const Summary& summary) {
  json["calls"] = summary.calls;
  for (const Outcome outcome : kAllOutcomes) {
    json[std::string(outcome_name(outcome))] = summary.count(outcome);
  }
  json["solve_rate"] = summary.solve_rate;
}

Json instance_row(const InstanceKey& key, const Summary& summary) {
  Json row;
  add_instance_key(row, key);
  add_counts(row, summary);
  // The reference must be finished with before `row` gets its next key: ordered_json keeps members
  // in a vector, and an insertion may move them.
  Json& fuel = row["fuel_used"];
  set_with_text(fuel, "median", summary.fuel_used_exact.median);
  set_with_text(fuel, "p95", summary.fuel_used_exact.p95);
  set_total(fuel, summary.fuel_total);
  // The double braces make an object, since a list made up of pairs that start with a string is
  // read as keys and values.
  row["seconds_per_call"] = {{"median", real_or_null(summary.seconds_per_call.median)}};
  row["par2"] = real_or_null(summary.par2);
  return row;
}

std::string whole_text(const std::optional<double>& value) {
  return value ? std::to_string(static_cast<int64_t>(*value)) : "-";
}

// `format` must hold exactly one conversion for a double; text beyond 63 characters is cut.
std::string formatted(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string real_text(const std::optional<double>& value, const char* format) {
  return value ? formatted(format, *value) : "-";
}

// One row: a label and right-aligned cells.
void row(std::ostream& out, const std::string& label, const std::array<std::string, 4>& cells) {
  // An ordinary line takes 2 + 18 + 4 * 13 + 1 = 73 characters. The widths are minimums, so a
  // longer label or cell pushes the rest to the right.
  char line[160];
  std::snprintf(line, sizeof line, "  %-18s %12s %12s %12s %12s\n", label.c_str(), cells[0].c_str(),
                cells[1].c_str(), cells[2].c_str(), cells[3].c_str());
  out << line;
}

void count_row(std::ostream& out, const std::string& label, uint64_t count) {
  char line[80];
  std::snprintf(line, sizeof line, "  %-18s %12llu\n", label.c_str(),
                static_cast<unsigned long long>(count));
  out << line;
}

} // namespace

Json summary_json(const Summary& summary, const std::vector<InstanceKey>& instances,
                  const std::vector<Summary>& per_instance) {
  Json json;
  add_counts(json, summary);
  // As in instance_row, `fuel` is used only until the next key is added to `json`.
  Json& fuel = json["fuel_used"];
  fuel["mean"] = real_or_null(summary.fuel_used.mean);
  set_with_text(fuel, "median", summary.fuel_used_exact.median);
  set_with_text(fuel, "p95", summary.fuel_used_exact.p95);
  set_with_text(fuel, "max", summary.fuel_used_exact.max);
  set_total(fuel, summary.fuel_total);
  json["peak_memory"] = {{"median", whole_or_null(summary.peak_memory.median)},
                         {"max", whole_or_null(summary.peak_memory.max)}};
  json["seconds_per_call"] = {{"median", real_or_null(summary.seconds_per_call.median)},
                              {"p95", real_or_null(summary.seconds_per_call.p95)}};
  json["resources"] = {{"cpu_seconds",
                        {{"median", real_or_null(summary.cpu_seconds.median)},
                         {"max", real_or_null(summary.cpu_seconds.max)}}},
                       {"max_rss",
                        {{"median", whole_or_null(summary.max_rss.median)},
                         {"max", whole_or_null(summary.max_rss.max)}}}};
  json["par2"] = real_or_null(summary.par2);
  json["calls_per_second"] = summary.calls_per_second;
  // Set before the loop so that a run without instances still gives an empty array.
  json["instances"] = Json::array();
  for (size_t i = 0; i < instances.size(); ++i) {
    // at() throws std::out_of_range when there are fewer summaries than instances.
    json["instances"].push_back(instance_row(instances[i], per_instance.at(i)));
  }
  return json;
}

void print_summary_table(std::ostream& out, const std::string& title, const Summary& summary) {
  out << title << '\n';
  count_row(out, "calls", summary.calls);
  for (const Outcome outcome : kAllOutcomes) {
    count_row(out, std::string(outcome_name(outcome)), summary.count(outcome));
  }
  // The rate is a fraction, so 0.25 prints as 25.0%.
  out << "  solve rate " << formatted("%.1f%%", 100 * summary.solve_rate) << ", "
      << formatted("%.1f", summary.calls_per_second) << " calls per second\n";
  // These headings fix the column order for the rows below. A blank cell is a column that the row
  // does not fill, a dash a figure that has no value.
  row(out, "", {"mean", "median", "p95", "max"});
  const Spread& fuel = summary.fuel_used;
  row(out, "fuel used",
      {real_text(fuel.mean, "%.0f"), whole_text(fuel.median), whole_text(fuel.p95),
       whole_text(fuel.max)});
  const Spread& memory = summary.peak_memory;
  row(out, "peak memory (B)", {"", whole_text(memory.median), "", whole_text(memory.max)});
  const Spread& seconds = summary.seconds_per_call;
  row(out, "seconds per call",
      {"", real_text(seconds.median, "%.6f"), real_text(seconds.p95, "%.6f"), ""});
  row(out, "cpu seconds",
      {"", real_text(summary.cpu_seconds.median, "%.6f"), "",
       real_text(summary.cpu_seconds.max, "%.6f")});
  row(out, "max rss (B)",
      {"", whole_text(summary.max_rss.median), "", whole_text(summary.max_rss.max)});
  if (summary.par2) {
    out << "  PAR-2 " << formatted("%.6f", *summary.par2) << " seconds\n";
  }
}

void print_instance_table(std::ostream& out, const std::vector<std::string>& labels,
                          const std::vector<Summary>& per_instance) {
  // The label column is as wide as the longest label, and at least 8.
  size_t width = 8;
  for (const std::string& label : labels) {
    width = std::max(width, label.size());
  }
  // The sizes are unsigned, so std::min keeps the subtraction from wrapping: a cell of 15
  // characters gets no padding and shifts the rest of its line by 3.
  const auto line = [&](const std::string& label, const std::vector<std::string>& cells) {
    std::string text = "  " + label + std::string(width - std::min(width, label.size()), ' ');
    for (const std::string& cell : cells) {
      text += " " + std::string(12 - std::min<size_t>(12, cell.size()), ' ') + cell;
    }
    out << text << '\n';
  };
  // The cells built below must follow this order; both lists end with the same walk over
  // kAllOutcomes.
  std::vector<std::string> head = {"solve rate", "fuel median", "fuel p95", "secs median", "PAR-2"};
  for (const Outcome outcome : kAllOutcomes) {
    head.emplace_back(outcome_name(outcome));
  }
  line("", head);
  for (size_t i = 0; i < labels.size(); ++i) {
    const Summary& summary = per_instance.at(i);
    std::vector<std::string> cells = {
        formatted("%.3f", summary.solve_rate), whole_text(summary.fuel_used.median),
        whole_text(summary.fuel_used.p95), real_text(summary.seconds_per_call.median, "%.6f"),
        real_text(summary.par2, "%.4f")};
    for (const Outcome outcome : kAllOutcomes) {
      cells.push_back(std::to_string(summary.count(outcome)));
    }
    line(labels[i], cells);
  }
}

} // namespace zelk::host::bench
