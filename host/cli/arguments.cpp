#include "arguments.h"

#include "host/lib/bench/seed_selection.h"
#include "host/lib/plugin_path.h"
#include "host/lib/seed.h"
#include "host/lib/usage_error.h"

#include <stdexcept>

namespace zelk::host {

Seed seed_argument(const std::optional<std::string>& text) {
  if (!text) {
    return Seed{};
  }
  const std::optional<Seed> seed = parse_seed(*text);
  if (!seed) {
    throw UsageError("--seed: expected 64 hex digits or a decimal integer below 2^64, got '" +
                     *text + "'");
  }
  return *seed;
}

std::string plugin_path_argument(const std::string& path) {
  return path.empty() ? default_plugin_path() : path;
}

PluginLibrary plugin_argument(const std::string& path) {
  try {
    return PluginLibrary::open(plugin_path_argument(path));
  } catch (const std::runtime_error& error) {
    throw UsageError(error.what());
  }
}

void add_plugin_option(CLI::App& command, std::string& plugin) {
  command.add_option("--plugin", plugin,
                     "the plug-in to load (default: the metered product, ../lib/libzelk_mt_sat.so "
                     "from the folder of the zelk executable)");
}

std::vector<std::unique_ptr<PluginLibrary>> plugins_argument(const std::string& plugin,
                                                             const std::string& compare) {
  std::vector<std::unique_ptr<PluginLibrary>> plugins;
  plugins.push_back(std::make_unique<PluginLibrary>(plugin_argument(plugin)));
  if (!compare.empty()) {
    plugins.push_back(std::make_unique<PluginLibrary>(plugin_argument(compare)));
  }
  return plugins;
}

std::vector<uint64_t> seeds_argument(uint64_t first, uint64_t count, const std::string& shard) {
  bench::Shard part;
  if (!shard.empty()) {
    const std::optional<bench::Shard> parsed = bench::parse_shard(shard);
    if (!parsed) {
      throw UsageError("--shard: expected I/M with 0 <= I < M, got '" + shard + "'");
    }
    part = *parsed;
  }
  try {
    return bench::select_seeds(first, count, part);
  } catch (const std::invalid_argument& error) {
    throw UsageError(std::string("--first-seed, --seeds: ") + error.what());
  }
}

} // namespace zelk::host
