/*
 * Runs the plug-in's help in a child process and relays what it prints. Two streams come back:
 * protocol messages are decoded into the call record, and printed bytes go through PluginOutput to
 * standard output. Once the child is done, the output is finished and checked, then loading is
 * checked, and only then is the way the process ended turned into a status and a message.
 */
#include "help_command.h"

#include "arguments.h"
#include "call_messages.h"
#include "child_process.h"
#include "isolated_call.h"
#include "plugin_output.h"
#include "solve_command.h"
#include "untrusted_text.h"
#include "written_output.h"

#include <iostream>

namespace zelk::host {

int run_help(const std::string& plugin_path, bool sandbox) {
  const std::string path = plugin_path_argument(plugin_path);
  IsolatedCall call; // what loading the plug-in came to
  call.plugin = path;
  MessageDecoder decoder(call_message_bounds(0));
  // Its text as it says it, but escaped, cut at the cap and without the
  // line of an exhausted budget, like all it prints.
  PluginOutput output(std::cout, "");
  CallLimits limits;
  limits.sandbox = sandbox;
  // Prepared in the parent, before the child exists, and used by both the loading in the child and
  // run_in_child.
  const Containment containment = Containment::prepare(limits);
  const ChildRun run = run_in_child(
      [&](int fd, const ChildStart& start) {
        const PluginLibrary plugin = load_in_child(fd, path, containment, start);
        // The budget must be set before help() runs, since that is metered code too.
        plugin.set_fuel(kDefaultFuel);
        plugin.help();
      },
      [&](std::string_view bytes, ForkedChild& child) {
        read_call_messages(call, decoder, bytes, child);
      },
      [&](std::string_view bytes) { output.feed(bytes); }, containment);
  // Finished before the check, so the check also covers what finishing writes.
  output.finish();
  check_written(std::cout, kStdoutName);
  check_loaded(call);
  // An exit status of 0 is not enough: a process that broke the call protocol counts as failed
  // however it exited.
  if (run.status.exited_with(0) && !run.status.violation) {
    return 0;
  }
  // The most specific cause is tested first. A sandbox that failed also ends the process
  // abnormally, and the last branch would then hide the reason and the way round it.
  if (call.sandbox_error) {
    std::cerr << "zelk: the sandbox could not be applied (" << escaped(*call.sandbox_error)
              << "); --no-sandbox runs the plug-in's help without it\n";
  } else if (run.status.violation) {
    std::cerr << "zelk: the plug-in's help process broke the call protocol ("
              << escaped(*run.status.violation) << "); zelk ended it\n";
  } else if (run.status.exited_with(ZELK_OUT_OF_FUEL_STATUS)) {
    std::cerr << "zelk: the plug-in's help ran out of fuel (signature "
              << output.printed_signature().value_or(0) << ")\n";
  } else {
    std::cerr << "zelk: the plug-in's help process " << run.status.describe() << '\n';
  }
  return 1;
}

} // namespace zelk::host
