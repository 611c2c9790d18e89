/*
 * Prints one call's report and profile, as a text table or as a single line of JSON. Both forms
 * build a ProfileView over the profile for totals and sorted rows, and both still print the
 * outcome when there is no profile, with the reason in its place. Units are compared with the
 * report's fuel by one shared helper, so the two forms agree on whether they are equal. Text from
 * the report and the profile goes through escaped() in the table, while the JSON form leaves
 * quoting to the library.
 */
#include "profile_output.h"

#include "untrusted_text.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace zelk::host {
namespace {

// A fraction from 0 to 1, not a percentage; a total of 0 gives 0 instead of dividing by zero.
double share_of(uint64_t units, uint64_t total) {
  return total == 0 ? 0 : static_cast<double>(units) / static_cast<double>(total);
}

std::string table_row(const std::string& self, const std::string& share,
                      const std::string& inclusive, const std::string& entries,
                      const std::string& name) {
  // Three counts of 20 digits, the longest a uint64_t can have, and the share still fit: 20 + 1 +
  // 7 + 1 + 20 + 1 + 20 + 2 = 72 characters. The name is appended outside the buffer, so its
  // length does not matter.
  char row[96];
  std::snprintf(row, sizeof row, "%14s %7s %16s %11s  ", self.c_str(), share.c_str(),
                inclusive.c_str(), entries.c_str());
  return row + name + "\n";
}

std::string percent(double share) {
  char text[16];
  std::snprintf(text, sizeof text, "%.1f%%", 100 * share);
  return text;
}

// False for a call that ran out of fuel, whatever the numbers say. The middle test asks whether a
// figure is present, so a reported 0 still matches 0 units.
bool equals_fuel_used(const SolveReport& report, uint64_t units) {
  return report.outcome != Outcome::kOutOfFuel && report.fuel_used &&
         static_cast<uint64_t>(*report.fuel_used) == units;
}

} // namespace

std::string units_against_fuel(const SolveReport& report, uint64_t units) {
  // Tested first because a stopped call's units are set against the budget: 1040 units with a
  // budget of 1000 are reported as the units up to the stop, not as a mismatch.
  if (report.outcome == Outcome::kOutOfFuel) {
    return std::to_string(units) +
           " units up to the stop, the commit that overdrew the budget "
           "of " +
           std::to_string(report.fuel_budget) + " included";
  }
  if (!report.fuel_used) {
    return std::to_string(units) + " units; the call reported no fuel used";
  }
  return std::to_string(units) + " units, " +
         (equals_fuel_used(report, units)
              ? std::string("equal to the fuel used")
              : "NOT the fuel used (" + std::to_string(*report.fuel_used) + ")");
}

void print_profile_table(std::ostream& out, const std::string& heading, const SolveReport& report,
                         const CallProfile& profile) {
  out << "zelk profile: " << heading << "\n";
  out << "outcome " << shown_outcome(report);
  if (report.fuel_used) {
    out << ", fuel used " << *report.fuel_used;
  }
  out << "\n";
  if (report.error) {
    out << "error: " << escaped(*report.error) << "\n";
  }
  if (!profile.profile) {
    out << "no profile: " << escaped(profile.missing) << "\n";
    return;
  }
  // The view keeps a reference to the profile, which must outlive it; here the caller's
  // CallProfile holds it.
  const ProfileView view(*profile.profile);
  out << "profile (the plug-in's own figures, as its process reported them): "
      << units_against_fuel(report, view.total_units()) << "\n";
  if (profile.profile->cut) {
    out << "(the plug-in's process sent less than its whole tree: its node count or a node "
           "was out of bounds, or a name was cut)\n";
  }
  if (profile.profile->merged_entries != 0) {
    out << "(" << profile.profile->merged_entries
        << " entries past the tree's bounds were merged into their callers, with their units)\n";
  }
  out << table_row("self units", "share", "inclusive units", "entered", "function");
  for (const FunctionRow& row : view.rows()) {
    out << table_row(std::to_string(row.self_units),
                     percent(share_of(row.self_units, view.total_units())),
                     std::to_string(row.inclusive_units), std::to_string(row.entries),
                     escaped(view.label(row.function)));
  }
  // The root belongs to no function, so no row above contains its units. This line accounts for
  // them in the self column; the inclusive and entered columns stay blank.
  if (profile.profile->nodes[0].self_units != 0) {
    out << table_row(std::to_string(profile.profile->nodes[0].self_units),
                     percent(share_of(profile.profile->nodes[0].self_units, view.total_units())),
                     "", "", "[outside any function]");
  }
  out << table_row(std::to_string(view.total_units()), percent(1), "", "", "total");
}

void print_profile_json(std::ostream& out, const SolveReport& report, const CallProfile& profile) {
  using Json = nlohmann::ordered_json;
  // An ordered_json keeps the keys in the order they are assigned below, so that order is part of
  // the output.
  Json json;
  json["outcome"] = shown_outcome(report);
  json["error"] = report.error ? Json(*report.error) : Json(nullptr);
  json["fuel_budget"] = report.fuel_budget;
  // Null means that no figure was reported, which stays distinct from a fuel use of 0.
  json["fuel_used"] = report.fuel_used ? Json(*report.fuel_used) : Json(nullptr);
  json["signature"] = report.signature ? Json(*report.signature) : Json(nullptr);
  if (profile.profile) {
    const ProfileView view(*profile.profile);
    // Started as an array so that a profile without functions prints [] and not null.
    Json functions = Json::array();
    for (const FunctionRow& row : view.rows()) {
      const ProfileFunction& function = profile.profile->functions[row.function];
      // The library reads a braced list of pairs that each begin with a string as an object. Name
      // and source are separate keys here, so the bracketed label of the table is not needed.
      functions.push_back({{"name", function.name},
                           {"source", function.source},
                           {"self_units", row.self_units},
                           {"share", share_of(row.self_units, view.total_units())},
                           {"inclusive_units", row.inclusive_units},
                           {"entries", row.entries}});
    }
    json["profile"] = {{"reported_by", "plug-in"},
                       {"total_units", view.total_units()},
                       {"equals_fuel_used", equals_fuel_used(report, view.total_units())},
                       {"outside_functions_units", profile.profile->nodes[0].self_units},
                       {"merged_entries", profile.profile->merged_entries},
                       {"cut", profile.profile->cut},
                       {"functions", std::move(functions)}};
    json["profile_missing"] = nullptr;
  } else {
    // Both keys are present in either case and exactly one is null, so a reader can test either.
    json["profile"] = nullptr;
    json["profile_missing"] = profile.missing;
  }
  // Replacement keeps the output valid JSON whatever bytes the names hold.
  out << json.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
}

} // namespace zelk::host
