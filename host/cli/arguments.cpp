#include "arguments.h"

#include "host/lib/bench/seed_selection.h"
#include "host/lib/bench/worker_pool.h"
#include "host/lib/plugin_path.h"
#include "host/lib/seed.h"
#include "host/lib/untrusted_text.h"
#include "host/lib/usage_error.h"

#include <iostream>
#include <stdexcept>

namespace zelk::host {

Seed seed_argument(const std::optional<std::string>& text) {
  if (!text) {
    return Seed{};
  }
  const std::optional<Seed> seed = parse_seed(*text);
  if (!seed) {
    throw UsageError("--seed: expected 64 hex digits or a decimal integer below 2^64, got " +
                     in_quotes(*text));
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

bench::Shard shard_argument(const std::string& text) {
  if (text.empty()) {
    return bench::Shard{};
  }
  const std::optional<bench::Shard> shard = bench::parse_shard(text);
  if (!shard) {
    throw UsageError("--shard: expected I/M with 0 <= I < M, got " + in_quotes(text));
  }
  return *shard;
}

bench::SeedRange seeds_argument(uint64_t first, uint64_t count, const std::string& shard,
                                uint64_t calls_per_seed) {
  const bench::Shard part = shard_argument(shard);
  try {
    const bench::SeedRange seeds(first, count, part);
    if (seeds.size() > UINT64_MAX / calls_per_seed) {
      throw UsageError("--seeds: at most " + std::to_string(UINT64_MAX / calls_per_seed) +
                       " seeds when each makes " + std::to_string(calls_per_seed) + " calls");
    }
    return seeds;
  } catch (const std::invalid_argument& error) {
    throw UsageError(std::string("--first-seed, --seeds: ") + error.what());
  }
}

size_t jobs_argument(size_t jobs) {
  const size_t wanted = jobs == 0 ? bench::available_processors() : jobs;
  const size_t allowed = bench::workers_within_open_files(wanted);
  if (allowed < wanted) {
    std::cerr << "zelk: running " << allowed << " workers, not " << wanted
              << ": more would pass the limit on open files (ulimit -n)\n";
  }
  return allowed;
}

} // namespace zelk::host
