/*
 * Writes a finished SolveReport out in either form without judging the call again.
 * print_competition streams the text line by line, while report_json builds an object that
 * print_json dumps. Both take the outcome's name from shown_outcome, so an interrupted call is
 * named alike in each. A figure the report lacks still gets its place: "unknown" in the text, null
 * in the JSON.
 */
#include "report_output.h"

#include "json_format.h"
#include "seed.h"
#include "untrusted_text.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <optional>

namespace zelk::host {
namespace {

template <class T>
std::string or_unknown(const std::optional<T>& value) {
  return value ? std::to_string(*value) : "unknown";
}

// `field` is a pointer to a member, deduced with auto because total is unsigned while peak and
// held are signed; held can print as a negative number.
std::string bytes(const std::optional<MemoryFigures>& memory, auto field) {
  return memory ? std::to_string((*memory).*field) + " bytes" : "unknown";
}

std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

void comment(std::ostream& out, std::string_view key, const std::string& value) {
  out << "c " << key << ": " << value << '\n';
}

// `v` lines of at most about 80 characters; the last one ends with 0.
void print_values(std::ostream& out, const std::vector<uint8_t>& assignment) {
  constexpr size_t kLineWidth = 78;
  std::string line = "v";
  for (size_t i = 0; i < assignment.size(); ++i) {
    // Variables count from 1 and any nonzero byte means true: the assignment {1, 0, 1} prints as
    // "v 1 -2 3 0". The leading space is part of the literal, so its size counts toward the width.
    const std::string literal = (assignment[i] != 0 ? " " : " -") + std::to_string(i + 1);
    // The line is ended before a literal that would take it past 78 characters, so no literal is
    // ever split; the next line starts again from a bare "v".
    if (line.size() + literal.size() > kLineWidth) {
      out << line << '\n';
      line = "v";
    }
    line += literal;
  }
  // The closing " 0" needs two characters: after a line of 76 it still fits, after one of 77 the
  // line is ended and "v 0" follows alone. An empty assignment also gives "v 0".
  if (line.size() + 2 > kLineWidth) {
    out << line << '\n';
    line = "v";
  }
  out << line << " 0\n";
}

template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

} // namespace

void print_competition(std::ostream& out, const SolveContext& context, const SolveReport& report) {
  comment(out, "input",
          context.input + " (" + std::to_string(context.num_variables) + " variables, " +
              std::to_string(context.num_clauses) + " clauses)");
  comment(out, "seed", format_seed(context.seed));
  comment(out, "plug-in", context.plugin);
  comment(out, "containment", context.containment);
  comment(out, "outcome", std::string(shown_outcome(report)));
  if (report.error) {
    // The plug-in's text: escaped, so it cannot start a line (a forged
    // `s SATISFIABLE`) of its own.
    comment(out, "error", escaped(*report.error));
  }
  comment(out, "reports", std::to_string(report.reports));
  comment(out, "verified", report.verified ? "yes" : "no");
  comment(out, "fuel budget", std::to_string(report.fuel_budget));
  comment(out, "fuel used", or_unknown(report.fuel_used));
  comment(out, "fuel remaining", or_unknown(report.fuel_remaining));
  comment(out, "signature", or_unknown(report.signature));
  comment(out, "memory total", bytes(report.memory, &MemoryFigures::total));
  comment(out, "memory peak", bytes(report.memory, &MemoryFigures::peak));
  comment(out, "memory held", bytes(report.memory, &MemoryFigures::held));
  comment(out, "cpu seconds", seconds_text(report.resources.cpu_seconds));
  comment(out, "max rss", std::to_string(report.resources.max_rss) + " bytes");
  comment(out, "seconds", seconds_text(report.seconds));
  // summarize sets kSolved only when the last report is present and satisfies the challenge, so
  // the assignment can be dereferenced here. A report built any other way must keep that rule.
  if (report.outcome == Outcome::kSolved) {
    out << "s SATISFIABLE\n";
    print_values(out, *report.assignment);
  } else {
    out << "s UNKNOWN\n";
  }
}

// One character per variable, with no separators; any nonzero byte becomes '1', so {1, 0, 2} gives
// "101".
std::string assignment_bits(const std::vector<uint8_t>& assignment) {
  std::string bits(assignment.size(), '0');
  for (size_t i = 0; i < assignment.size(); ++i) {
    bits[i] = assignment[i] != 0 ? '1' : '0';
  }
  return bits;
}

nlohmann::ordered_json report_json(const SolveReport& report) {
  nlohmann::ordered_json json;
  json["outcome"] = shown_outcome(report);
  json["error"] = or_null(report.error);
  json["reports"] = report.reports;
  json["assignment"] = report.assignment
                           ? nlohmann::ordered_json(assignment_bits(*report.assignment))
                           : nlohmann::ordered_json(nullptr);
  json["verified"] = report.verified;
  // These four can be too large for a reader that keeps numbers as doubles, so each also gets its
  // text key; an absent optional makes both keys null.
  set_with_text(json, "fuel_budget", report.fuel_budget);
  set_with_text(json, "fuel_used", report.fuel_used);
  set_with_text(json, "fuel_remaining", report.fuel_remaining);
  set_with_text(json, "signature", report.signature);
  if (report.memory) {
    json["memory"] = {{"total", report.memory->total},
                      {"peak", report.memory->peak},
                      {"held", report.memory->held}};
  } else {
    // The three keys stay, each null, so a reader can look up memory.peak without first testing
    // whether memory is an object.
    json["memory"] = {{"total", nullptr}, {"peak", nullptr}, {"held", nullptr}};
  }
  json["resources"] = {{"cpu_seconds", report.resources.cpu_seconds},
                       {"max_rss", report.resources.max_rss}};
  json["seconds"] = report.seconds;
  // Keys keep the order they were inserted in, so the format and version come last in the object.
  add_format(json);
  return json;
}

void print_json(std::ostream& out, const SolveReport& report) {
  // Replacement keeps the output valid JSON even if a message is not UTF-8.
  out << report_json(report).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
      << '\n';
}

} // namespace zelk::host
