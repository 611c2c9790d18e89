#include "arguments.h"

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

} // namespace zelk::host
