#include "help_command.h"

#include "arguments.h"
#include "host/lib/child_process.h"
#include "host/lib/isolated_call.h"
#include "solve_command.h"

#include "host/lib/written_output.h"

#include <iostream>

namespace zelk::host {

int run_help(const std::string& plugin_path) {
  const PluginLibrary plugin = plugin_argument(plugin_path);
  const ChildRun run = run_in_child(
      [&](int) {
        plugin.set_fuel(kDefaultFuel);
        plugin.help();
      },
      [](std::string_view) {});
  std::cout << without_signature_lines(run.output);
  check_written(std::cout, kStdoutName);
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

HelpCommand::HelpCommand(CLI::App& app) {
  command_ = app.add_subcommand("help", "print the plug-in's own help text");
  add_plugin_option(*command_, plugin_);
}

std::optional<int> HelpCommand::run() const {
  if (!command_->parsed()) {
    return std::nullopt;
  }
  return run_help(plugin_);
}

} // namespace zelk::host
