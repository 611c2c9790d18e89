#include "comparison.h"

#include "statistics.h"

#include <cstdio>

namespace zelk::host::bench {
namespace {

using Json = nlohmann::ordered_json;

bool returned(const SeedFigures& call) {
  return call.outcome != Outcome::kOutOfFuel && call.outcome != Outcome::kCrashed;
}

} // namespace

Comparison compare_calls(const std::vector<CallResult>& results) {
  Comparison comparison;
  std::vector<double> ratios;
  for (size_t i = 0; i + 1 < results.size(); ++i) {
    const CallResult& first = results[i];
    const CallResult& second = results[i + 1];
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
      comparison.mismatched_seeds.push_back(first.seed);
    }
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
  json["stopped"] = Json::array();
  for (const StoppedSeed& stopped : comparison.stopped_seeds) {
    json["stopped"].push_back({{"seed", stopped.seed},
                               {"first", outcome_name(stopped.first)},
                               {"second", outcome_name(stopped.second)}});
  }
  return json;
}

} // namespace zelk::host::bench
