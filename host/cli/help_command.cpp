#include "help_command.h"

#include "arguments.h"
#include "host/lib/call_messages.h"
#include "host/lib/child_process.h"
#include "host/lib/isolated_call.h"
#include "host/lib/plugin_output.h"

#include <unistd.h>

#include "solve_command.h"
#include <algorithm>

#include "host/lib/written_output.h"

#include <iostream>

namespace zelk::host {

int run_help(const std::string& plugin_path, bool sandbox) {
  const std::string path = plugin_path_argument(plugin_path);
  IsolatedCall call; // what loading the plug-in came to
  MessageDecoder decoder;
  std::string output;
  const std::optional<SandboxFilter> filter = SandboxFilter::build_if(sandbox);
  const ChildRun run = run_in_child(
      [&](int fd) {
        const ChildPlugins loaded = load_in_child(fd, {path}, filter);
        loaded.plugins[0].set_fuel(kDefaultFuel);
        loaded.plugins[0].help();
      },
      [&](std::string_view bytes) {
        decoder.feed(bytes);
        while (std::optional<Message> message = decoder.next()) {
          fold(call, *message);
        }
      },
      [&](std::string_view bytes) {
        output.append(
            bytes.substr(0, kPluginOutputCap - std::min(kPluginOutputCap, output.size())));
      });
  check_loaded(call);
  std::cout << without_signature_lines(output);
  check_written(std::cout, kStdoutName);
  if (run.status.exited_with(0)) {
    return 0;
  }
  if (call.sandbox_error) {
    std::cerr << "zelk: the sandbox could not be applied (" << *call.sandbox_error
              << "); --no-sandbox runs the plug-in's help without it\n";
  } else if (run.status.exited_with(ZELK_OUT_OF_FUEL_STATUS)) {
    std::cerr << "zelk: the plug-in's help ran out of fuel (signature "
              << find_printed_signature(output).value_or(0) << ")\n";
  } else {
    std::cerr << "zelk: the plug-in's help process " << run.status.describe() << '\n';
  }
  return 1;
}

HelpCommand::HelpCommand(CLI::App& app) {
  command_ = app.add_subcommand("help", "print the plug-in's own help text");
  add_plugin_option(*command_, plugin_);
  command_->add_flag("--no-sandbox", no_sandbox_, "run the plug-in's help without the sandbox");
}

std::optional<int> HelpCommand::run() const {
  if (!command_->parsed()) {
    return std::nullopt;
  }
  return run_help(plugin_, !no_sandbox_);
}

} // namespace zelk::host
