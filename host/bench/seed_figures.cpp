/*
 * Reduces a call's report to the figures that summaries use, and finds an outcome by its name by
 * trying outcome_name on each one, so the names are spelled in one place only.
 */
#include "seed_figures.h"

namespace zelk::host::bench {

std::optional<Outcome> outcome_named(std::string_view name) {
  for (const Outcome outcome : kAllOutcomes) {
    if (outcome_name(outcome) == name) {
      return outcome;
    }
  }
  return std::nullopt;
}

SeedFigures figures_of(const SolveReport& report, uint64_t seed, uint64_t instance) {
  SeedFigures figures;
  figures.seed = seed;
  figures.instance = instance;
  figures.outcome = report.outcome;
  figures.fuel_used = report.fuel_used;
  // Without a memory report peak_memory stays absent, which keeps the call out of that spread
  // instead of counting it as 0.
  if (report.memory) {
    figures.peak_memory = report.memory->peak;
  }
  figures.seconds = report.seconds;
  figures.cpu_seconds = report.resources.cpu_seconds;
  figures.max_rss = static_cast<int64_t>(report.resources.max_rss);
  return figures;
}

} // namespace zelk::host::bench
