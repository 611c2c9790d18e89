/*
 * Runs one plug-in call in a child process and gathers the outcome in one IsolatedCall.
 * run_in_child gets three callbacks: the first loads the plug-in and sends the call, the second
 * decodes message bytes into the record and may restart the timeout, the third feeds printed text
 * to PluginOutput. conclude then completes the record from the exit status.
 */
#include "isolated_call.h"

#include "call_messages.h"
#include "message_stream.h"
#include "plugin_output.h"
#include "profile_sender.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace zelk::host {

IsolatedCall run_isolated_call(const std::string& plugin_path, const zelk_challenge& challenge,
                               const CallOptions& options, const Containment& containment,
                               std::ostream& plugin_output) {
  const CallLimits& limits = containment.limits;
  IsolatedCall call;
  call.plugin = plugin_path;
  call.memory_limited = limits.memory_limit.has_value();
  call.sandboxed = limits.sandbox;
  MessageDecoder decoder(call_message_bounds(challenge.num_variables));
  PluginOutput output(plugin_output, "[plug-in] ");
  const Clock::time_point asked = Clock::now();
  const ChildRun run = run_in_child(
      [&](int fd, const ChildStart& start) {
        const PluginLibrary plugin = load_in_child(fd, plugin_path, containment, start);
        send_call(fd, plugin, challenge, options);
      },
      [&](std::string_view bytes, ForkedChild& child) {
        if (read_call_messages(call, decoder, bytes, child)) {
          child.restart_timeout(limits.timeout_seconds, call_start(call, asked));
        }
      },
      [&](std::string_view bytes) { output.feed(bytes); }, containment);
  // Must come before conclude: a signature line printed without a final newline is only read here,
  // and printed_signature() would miss it.
  output.finish();
  conclude(call, run.status, output.printed_signature(), asked,
           call.returned_at.value_or(Clock::now()));
  return call;
}

} // namespace zelk::host
