/*
 * Pairs the calls two plug-ins made on the same seed, and reports how their wall times and report
 * digests compare. compare_calls gathers the figures once, and the text and JSON writers both
 * render that result. Pairs with a call that did not return are listed apart and count in neither
 * the median nor the mismatches.
 */
#include "comparison.h"

#include "host/lib/json_format.h"

#include "statistics.h"

#include <cstdio>

namespace zelk::host::bench {
namespace {

using Json = nlohmann::ordered_json;

// Whether the call came back from the plug-in on its own: a call stopped by
// its budget, a limit or the sandbox, or one that crashed, says nothing of
// the plug-in's reports.
bool returned(const SeedFigures& call) {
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

} // namespace

// Needs the results in position order: tasks are numbered by call and then plug-in, so the two
// calls of a seed are neighbours, plug-in 0 first.
Comparison compare_calls(const std::vector<CallResult>& results) {
  Comparison comparison;
  std::vector<double> ratios;
  for (size_t i = 0; i + 1 < results.size(); ++i) {
    const CallResult& first = results[i];
    const CallResult& second = results[i + 1];
    // Moves on by one entry only, as the second may itself open a pair: with seed 5 missing its
    // second call, the next step still pairs up seed 6.
    if (first.plugin != 0 || second.plugin != 1 || first.seed != second.seed) {
      continue; // not a pair: the other call of this seed never ended
    }
    ++i;
    if (!returned(first.figures) || !returned(second.figures)) {
      comparison.stopped_seeds.push_back(
          StoppedSeed{first.seed, first.figures.outcome, second.figures.outcome});
      continue;
    }
    if (first.reports_digest != second.reports_digest) {
      // No continue here: a pair whose reports differ is still timed.
      comparison.mismatched_seeds.push_back(first.seed);
    }
    // Avoids dividing by zero, so timed_seeds can be lower than the number of pairs that returned.
    // 3 s against 2 s gives 1.5: above 1, the first plug-in was slower.
    if (second.figures.seconds > 0) {
      ratios.push_back(first.figures.seconds / second.figures.seconds);
    }
  }
  comparison.timed_seeds = ratios.size();
  comparison.wall_time_ratio = spread_of(std::move(ratios)).median;
  return comparison;
}

void print_comparison(std::ostream& out, const Comparison& comparison, const std::string& first,
                      const std::string& second) {
  out << "comparison: " << first << " / " << second << '\n';
  out << "  wall-time ratio per seed, median: ";
  if (comparison.wall_time_ratio) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", *comparison.wall_time_ratio);
    out << text << " (over " << comparison.timed_seeds << " seeds)\n";
  } else {
    out << "- (no seed where both calls returned)\n";
  }
  if (!comparison.stopped_seeds.empty()) {
    out << "  not compared, a call did not return, on " << comparison.stopped_seeds.size()
        << " seeds:";
    for (const StoppedSeed& stopped : comparison.stopped_seeds) {
      out << ' ' << stopped.seed << " (" << outcome_name(stopped.first) << '/'
          << outcome_name(stopped.second) << ')';
    }
    out << '\n';
  }
  if (comparison.mismatched_seeds.empty()) {
    out << "  reports: the same on every seed where both returned\n";
    return;
  }
  out << "  reports differ on " << comparison.mismatched_seeds.size() << " seeds:";
  for (const uint64_t seed : comparison.mismatched_seeds) {
    out << ' ' << seed;
  }
  out << '\n';
}

Json comparison_json(const Comparison& comparison) {
  Json json;
  json["wall_time_ratio_median"] =
      comparison.wall_time_ratio ? Json(*comparison.wall_time_ratio) : Json(nullptr);
  json["report_mismatches"] = comparison.mismatched_seeds;
  // Seeds are repeated as strings because a JSON reader that holds numbers as doubles loses
  // exactness above 2^53. The reference must be done with before another key is added to json,
  // since ordered_json keeps its members in a vector that may reallocate.
  Json& mismatch_texts = json["report_mismatches_text"] = Json::array();
  for (const uint64_t seed : comparison.mismatched_seeds) {
    mismatch_texts.push_back(std::to_string(seed));
  }
  json["stopped"] = Json::array();
  for (const StoppedSeed& stopped : comparison.stopped_seeds) {
    Json entry;
    set_with_text(entry, "seed", stopped.seed);
    entry["first"] = outcome_name(stopped.first);
    entry["second"] = outcome_name(stopped.second);
    json["stopped"].push_back(std::move(entry));
  }
  return json;
}

} // namespace zelk::host::bench
