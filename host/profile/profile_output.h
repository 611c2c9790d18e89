// What `zelk profile` prints: the call's outcome and fuel, then the
// profile's table of functions by self units (or the same as JSON). Every
// profile figure is the plug-in's own, and both forms say so.
#pragma once

#include "profile_view.h"
#include "solve_report.h"

#include <optional>
#include <ostream>
#include <string>

namespace zelk::host {

// The profile of one call, or why there is none.
struct CallProfile {
  std::optional<Profile> profile;
  std::string missing; // when there is no profile
};

// How the profile's units stand to the call's fuel used, in words: equal
// (as they must be for a call that returned), or the units up to the stop.
std::string units_against_fuel(const SolveReport& report, uint64_t units);

// `heading` names the plug-in and the challenge.
void print_profile_table(std::ostream& out, const std::string& heading, const SolveReport& report,
                         const CallProfile& profile);

// keys: outcome, error, fuel_budget, fuel_used, signature, profile (null
// when there is none) {reported_by, total_units, equals_fuel_used,
// merged_entries, cut, functions [{name, source, self_units, share,
// inclusive_units, entries}]}, profile_missing.
void print_profile_json(std::ostream& out, const SolveReport& report, const CallProfile& profile);

} // namespace zelk::host
