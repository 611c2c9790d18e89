/*
 * Runs a plug-in's help in a child process, prints its output without the signature lines, and
 * turns the child's exit status into 0 or 1. The library is opened in the parent first, so one
 * that cannot be loaded becomes a UsageError, not a failed child.
 */
#include "help_command.h"

#include "child_process.h"
#include "isolated_call.h"
#include "plugin_library.h"
#include "plugin_path.h"
#include "solve_command.h"
#include "usage_error.h"

#include <iostream>

namespace zelk::host {

int run_help(const std::string& plugin_path) {
  const std::string path = plugin_path.empty() ? default_plugin_path() : plugin_path;
  // The optional lets the library be opened inside the try block and still outlive it for the
  // child.
  std::optional<PluginLibrary> plugin;
  try {
    plugin.emplace(PluginLibrary::open(path));
  } catch (const std::runtime_error& error) {
    throw UsageError(error.what());
  }
  const ChildRun run = run_in_child(
      [&](int) {
        plugin->set_fuel(kDefaultFuel);
        plugin->help();
      },
      [](std::string_view) {});
  std::cout << without_signature_lines(run.output);
  if (run.status.exited_with(0)) {
    return 0;
  }
  if (run.status.exited_with(ZELK_OUT_OF_FUEL_STATUS)) {
    std::cerr << "zelk: the plug-in's help ran out of fuel (signature "
              << find_printed_signature(run.output).value_or(0) << ")\n";
  } else {
    std::cerr << "zelk: the plug-in's help process " << run.status.describe() << '\n';
  }
  return 1;
}

} // namespace zelk::host
