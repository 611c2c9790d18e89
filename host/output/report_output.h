// The two faces of a solve report: SAT-competition text (`c` comment lines,
// an `s` status line, `v` value lines) and one JSON object.
#pragma once

#include "challenge_data.h"
#include "solve_report.h"

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>

namespace zelk::host {

// Where the challenge came from, for the comment lines.
struct SolveContext {
  std::string input;  // a file name, "<stdin>" or a track
  std::string plugin; // the plug-in's path
  uint64_t num_variables = 0;
  uint64_t num_clauses = 0;
  Seed seed{};
  std::string containment; // Containment::describe()
};

void print_competition(std::ostream& out, const SolveContext& context, const SolveReport& report);

// keys: outcome, error, reports, assignment, verified, fuel_budget, fuel_used,
// fuel_remaining, signature, memory {total, peak, held}, resources {cpu_seconds,
// max_rss}, seconds.
nlohmann::ordered_json report_json(const SolveReport& report);
// The same as one line.
void print_json(std::ostream& out, const SolveReport& report);
// The object print_json prints.
nlohmann::ordered_json report_json(const SolveReport& report);

// A report's assignment as a string of 0s and 1s, variable 1 first.
std::string assignment_bits(const std::vector<uint8_t>& assignment);

} // namespace zelk::host
