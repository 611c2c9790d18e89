/*
 * Writes a sweep's track names and its heading, and rebuilds its settings from a bench's run
 * record by parsing the instance names.
 */
#include "sweep_settings.h"

#include "challenges/satisfiability/track_text.h"

namespace zelk::host::sweep {

std::string track_text(uint64_t variables, uint32_t ratio) {
  return "num_variables=" + std::to_string(variables) +
         ",clause_ratio_permille=" + std::to_string(ratio);
}

std::string settings_text(const SweepSettings& settings) {
  const std::vector<uint32_t>& ratios = settings.ratios;
  // The step is the gap between the first two ratios, 200 for 3000 and 3200; a lone ratio has no
  // gap and shows 1.
  const uint32_t step = ratios.size() > 1 ? ratios[1] - ratios[0] : 1;
  std::string text =
      "num_variables=" + std::to_string(settings.variables) + ", clause_ratio_permille " +
      (ratios.empty() ? std::string("none")
                      : std::to_string(ratios.front()) + ".." + std::to_string(ratios.back()) +
                            " step " + std::to_string(step)) +
      ", ";
  // The last seed is included, so 60 seeds from 0 read 0..59; zero seeds have no last one, and the
  // subtraction would wrap at 0.
  text += settings.seeds == 0 ? "no seeds"
                              : "seeds " + std::to_string(settings.first_seed) + ".." +
                                    std::to_string(settings.first_seed + settings.seeds - 1);
  if (!settings.shard.empty()) {
    text += " (shard " + settings.shard + ")";
  }
  return text;
}

std::optional<SweepSettings> sweep_of(const bench::RunRecord& run) {
  SweepSettings settings;
  for (const bench::InstanceKey& key : run.instances) {
    // The first instance sets the size, as ratios is still empty then, and each later one must
    // match it. A record without instances gives settings with no ratios.
    const auto parsed = zelk_challenges::satisfiability::parse_track(key.name);
    if (key.is_file() || !parsed.ok() ||
        (!settings.ratios.empty() && parsed.track().num_variables != settings.variables)) {
      return std::nullopt;
    }
    settings.variables = parsed.track().num_variables;
    settings.ratios.push_back(parsed.track().clause_ratio_permille);
  }
  settings.first_seed = run.first_seed;
  settings.seeds = run.seeds;
  if (run.shard.count > 1) {
    settings.shard = std::to_string(run.shard.index) + "/" + std::to_string(run.shard.count);
  }
  settings.plugins = {run.plugin};
  settings.interrupted = run.interrupted;
  return settings;
}

} // namespace zelk::host::sweep
