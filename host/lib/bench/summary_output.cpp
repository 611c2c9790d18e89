/*
 * Renders a Summary as JSON or as a text table, and reads two figures back from the JSON. Both
 * renderings list the outcomes in the order of kAllOutcomes and pass optional figures through
 * small helpers, which turn an absent one into null in the JSON and a dash in the table. The fuel
 * figures of the JSON, apart from the mean, come from fuel_used_exact, while the table uses the
 * doubles of fuel_used.
 */
#include "summary_output.h"

#include "host/lib/json_format.h"

#include <array>
#include <cstdio>
#include <stdexcept>

namespace zelk::host::bench {
namespace {

using Json = nlohmann::ordered_json;

// Fuel and bytes are whole numbers; only a mean can fall between two.
Json whole_or_null(const std::optional<double>& value) {
  // The cast drops any fraction: 10.5 becomes 10. A double holds every whole number exactly only
  // up to 2^53.
  return value ? Json(static_cast<int64_t>(*value)) : Json(nullptr);
}

Json real_or_null(const std::optional<double>& value) {
  return value ? Json(*value) : Json(nullptr);
}

std::string whole_text(const std::optional<double>& value) {
  return value ? std::to_string(static_cast<int64_t>(*value)) : "-";
}

// The format must consume exactly one double. Text past 63 characters is cut, not overrun.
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
  // The widths are minimums: a full row takes 2 + 18 + 4 * 13 + 1 = 73 characters, and longer
  // cells push the line wider. Past 159 characters the end is cut, newline included.
  char line[160];
  std::snprintf(line, sizeof line, "  %-18s %12s %12s %12s %12s\n", label.c_str(), cells[0].c_str(),
                cells[1].c_str(), cells[2].c_str(), cells[3].c_str());
  out << line;
}

void count_row(std::ostream& out, const std::string& label, uint64_t count) {
  char line[80];
  // The cast matches %llu on platforms where uint64_t is unsigned long. A 20-digit count still
  // fits the buffer.
  std::snprintf(line, sizeof line, "  %-18s %12llu\n", label.c_str(),
                static_cast<unsigned long long>(count));
  out << line;
}

} // namespace

Json summary_json(const Summary& summary) {
  Json json;
  json["calls"] = summary.calls;
  for (const Outcome outcome : kAllOutcomes) {
    json[std::string(outcome_name(outcome))] = summary.count(outcome);
  }
  json["solve_rate"] = summary.solve_rate;
  // ordered_json keeps its members in a vector, so adding another key to json may move them and
  // leave this reference dangling. Finish with fuel before the next key is added.
  Json& fuel = json["fuel_used"];
  fuel["mean"] = real_or_null(summary.fuel_used.mean);
  set_with_text(fuel, "median", summary.fuel_used_exact.median);
  set_with_text(fuel, "p95", summary.fuel_used_exact.p95);
  set_with_text(fuel, "max", summary.fuel_used_exact.max);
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
  json["calls_per_second"] = summary.calls_per_second;
  return json;
}

SummaryHead read_summary_head(const Json& summary) {
  if (!summary.is_object()) {
    throw std::invalid_argument("\"summary\" is not an object");
  }
  // Looked up with find because operator[] on a const object must not be given a missing key.
  const auto calls = summary.find("calls");
  const auto rate = summary.find("calls_per_second");
  if (calls == summary.end() || !calls->is_number_unsigned()) {
    throw std::invalid_argument("the summary has no count of \"calls\"");
  }
  // Any kind of number will do, so a rate written as 12 reads as 12.0.
  if (rate == summary.end() || !rate->is_number()) {
    throw std::invalid_argument("the summary has no \"calls_per_second\"");
  }
  return SummaryHead{calls->get<uint64_t>(), rate->get<double>()};
}

void print_summary_table(std::ostream& out, const std::string& title, const Summary& summary) {
  out << title << '\n';
  count_row(out, "calls", summary.calls);
  for (const Outcome outcome : kAllOutcomes) {
    count_row(out, std::string(outcome_name(outcome)), summary.count(outcome));
  }
  // The rate is a fraction: 0.375 prints as 37.5%.
  out << "  solve rate " << formatted("%.1f%%", 100 * summary.solve_rate) << ", "
      << formatted("%.1f", summary.calls_per_second) << " calls per second\n";
  row(out, "", {"mean", "median", "p95", "max"});
  const Spread& fuel = summary.fuel_used;
  row(out, "fuel used",
      {real_text(fuel.mean, "%.0f"), whole_text(fuel.median), whole_text(fuel.p95),
       whole_text(fuel.max)});
  const Spread& memory = summary.peak_memory;
  // An empty cell holds the place of a column this row does not fill, so the others stay under
  // their headings; a dash is a figure that has no value.
  row(out, "peak memory (B)", {"", whole_text(memory.median), "", whole_text(memory.max)});
  const Spread& seconds = summary.seconds_per_call;
  row(out, "seconds per call",
      {"", real_text(seconds.median, "%.6f"), real_text(seconds.p95, "%.6f"), ""});
  row(out, "cpu seconds",
      {"", real_text(summary.cpu_seconds.median, "%.6f"), "",
       real_text(summary.cpu_seconds.max, "%.6f")});
  row(out, "max rss (B)",
      {"", whole_text(summary.max_rss.median), "", whole_text(summary.max_rss.max)});
}

} // namespace zelk::host::bench
