/*
 * Pairs up the results of two plug-ins call by call, then renders the outcome as text or as JSON.
 * compare_calls sorts each complete pair: one with a stopped call goes to the stopped list, while
 * the others have their report digests compared and may yield a time ratio. print_comparison and
 * comparison_json only read the finished Comparison, so they can run in either order.
 */
#include "comparison.h"

#include "statistics.h"

#include "json_format.h"

#include <cstdio>

namespace zelk::host::bench {
namespace {

using Json = nlohmann::ordered_json;

// Whether the call came back from the plug-in on its own: a call stopped by
// its budget, a limit or the sandbox, or one that crashed, says nothing of
// the plug-in's reports.
bool returned(const SeedFigures& call) {
  // With no default case, a compiler that checks enum switches can point out a new Outcome that
  // has not been sorted here.
  switch (call.outcome) {
  case Outcome::kSolved:
  case Outcome::kUnsolved:
  case Outcome::kError:
    return true;
  case Outcome::kOutOfFuel:
  case Outcome::kTimeout:
  case Outcome::kMemoryLimit:
  case Outcome::kSandbox:
  case Outcome::kCrashed:
    return false;
  }
  return false;
}

// "7" for seed 7 of the first instance, "2:7" for seed 7 of instance 2.
std::string place_text(const CallPlace& place) {
  return (place.instance > 0 ? std::to_string(place.instance) + ":" : "") +
         std::to_string(place.seed);
}

} // namespace

Comparison compare_calls(const std::vector<CallResult>& results) {
  Comparison comparison;
  std::vector<double> ratios;
  // The bound is written i + 1 < size() because size() - 1 would wrap around on an empty vector.
  for (size_t i = 0; i + 1 < results.size(); ++i) {
    const CallResult& first = results[i];
    const CallResult& second = results[i + 1];
    // Moves on by one result only, so the second one can still open the next pair: with calls 4
    // (first plug-in only), 5 and 5, the lone 4 is passed over and both 5s are paired.
    if (first.plugin != 0 || second.plugin != 1 || first.call != second.call) {
      continue; // not a pair: the other call of this seed never ended
    }
    // Consumes the partner too, and must come before the stopped check, whose continue would
    // otherwise leave the partner to be looked at again.
    ++i;
    if (!returned(first.figures) || !returned(second.figures)) {
      comparison.stopped_seeds.push_back(
          StoppedSeed{first.place, first.figures.outcome, second.figures.outcome});
      continue;
    }
    if (first.reports_digest != second.reports_digest) {
      comparison.mismatched_seeds.push_back(first.place);
    }
    // Avoids dividing by a zero time; such a pair still has its reports compared but is not
    // counted in timed_seeds.
    if (second.figures.seconds > 0) {
      ratios.push_back(first.figures.seconds / second.figures.seconds);
    }
  }
  // Taken before the ratios are moved away on the next line.
  comparison.timed_seeds = ratios.size();
  comparison.wall_time_ratio = spread_of(std::move(ratios)).median;
  return comparison;
}

void print_comparison(std::ostream& out, const Comparison& comparison, const std::string& first,
                      const std::string& second) {
  out << "comparison: " << first << " / " << second << '\n';
  out << "  wall-time ratio per call, median: ";
  // Above 1 the first plug-in was slower: 3 s against 2 s prints 1.500.
  if (comparison.wall_time_ratio) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", *comparison.wall_time_ratio);
    out << text << " (over " << comparison.timed_seeds << " calls)\n";
  } else {
    out << "- (no call that both plug-ins returned)\n";
  }
  if (!comparison.stopped_seeds.empty()) {
    out << "  not compared, a call did not return, on " << comparison.stopped_seeds.size()
        << " seeds:";
    for (const StoppedSeed& stopped : comparison.stopped_seeds) {
      out << ' ' << place_text(stopped.place) << " (" << outcome_name(stopped.first) << '/'
          << outcome_name(stopped.second) << ')';
    }
    out << '\n';
  }
  if (comparison.mismatched_seeds.empty()) {
    out << "  reports: the same on every seed where both returned\n";
    return;
  }
  out << "  reports differ on " << comparison.mismatched_seeds.size() << " seeds:";
  for (const CallPlace& place : comparison.mismatched_seeds) {
    out << ' ' << place_text(place);
  }
  out << '\n';
}

Json comparison_json(const Comparison& comparison) {
  Json json;
  // The key is written even without a ratio, as null; both branches are Json so that the
  // conditional has one type.
  json["wall_time_ratio_median"] =
      comparison.wall_time_ratio ? Json(*comparison.wall_time_ratio) : Json(nullptr);
  // Set explicitly so that an empty list is written as [] and not null.
  json["report_mismatches"] = Json::array();
  for (const CallPlace& place : comparison.mismatched_seeds) {
    Json entry;
    entry["instance"] = place.instance;
    set_with_text(entry, "seed", place.seed);
    json["report_mismatches"].push_back(std::move(entry));
  }
  json["stopped"] = Json::array();
  for (const StoppedSeed& stopped : comparison.stopped_seeds) {
    Json entry;
    entry["instance"] = stopped.place.instance;
    set_with_text(entry, "seed", stopped.place.seed);
    entry["first"] = outcome_name(stopped.first);
    entry["second"] = outcome_name(stopped.second);
    json["stopped"].push_back(std::move(entry));
  }
  return json;
}

} // namespace zelk::host::bench
