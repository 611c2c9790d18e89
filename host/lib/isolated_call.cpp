/*
 * Runs one plug-in call in a child process and turns what comes back into an IsolatedCall. The
 * child loads the library and sends the call over a descriptor; the parent decodes those bytes
 * into the record and feeds the plug-in's printed output to a separate sink. Once the run returns,
 * its exit status, printed signature and elapsed time are filled in. The text helpers find or
 * strip signature lines in such output.
 */
#include "isolated_call.h"

#include "call_messages.h"
#include "message_stream.h"
#include "plugin_output.h"
#include "profile/profile_sender.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>

namespace zelk::host {
namespace {

constexpr std::string_view kSignaturePrefix = ZELK_SIGNATURE_PREFIX;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

} // namespace

// The last valid line wins. The prefix must open a line, and the number must run to a newline or
// the end of the output; one too large for 64 bits is skipped, leaving an earlier find in place.
std::optional<uint64_t> find_printed_signature(std::string_view output) {
  std::optional<uint64_t> found;
  for (size_t at = output.find(kSignaturePrefix); at != std::string_view::npos;
       at = output.find(kSignaturePrefix, at + 1)) {
    if (at != 0 && output[at - 1] != '\n') {
      continue;
    }
    const char* digits = output.data() + at + kSignaturePrefix.size();
    const char* end = output.data() + output.size();
    uint64_t value = 0;
    const auto [stop, error] = std::from_chars(digits, end, value);
    if (error == std::errc() && (stop == end || *stop == '\n')) {
      found = value;
    }
  }
  return found;
}

// Looser than find_printed_signature: the prefix and one digit are enough to drop a line, whatever
// follows.
std::string without_signature_lines(std::string_view output) {
  std::string kept;
  while (!output.empty()) {
    const size_t newline = output.find('\n');
    const size_t length = newline == std::string_view::npos ? output.size() : newline + 1;
    const std::string_view line = output.substr(0, length);
    const bool signature = line.substr(0, kSignaturePrefix.size()) == kSignaturePrefix &&
                           line.size() > kSignaturePrefix.size() &&
                           is_digit(line[kSignaturePrefix.size()]);
    if (!signature) {
      kept.append(line);
    } else if (!kept.empty() && kept.back() == '\n') {
      // So "a", a break, the signature line and "b" give "ab".
      kept.pop_back(); // the plug-in opens its signature line with a break of its own
    }
    output.remove_prefix(length);
  }
  return kept;
}

// With no reported start this is `asked`. The inner max keeps the clamp's bounds in order.
Clock::time_point call_start(const IsolatedCall& call, Clock::time_point asked) {
  return std::clamp(call.started_at.value_or(asked), asked, std::max(asked, Clock::now()));
}

// Asked at 10 s, started at 12 s and ended at 15 s gives 3 s; without a start, 5 s. The clamp
// keeps the result from going negative.
void conclude(IsolatedCall& call, const ExitStatus& exit, std::optional<uint64_t> printed_signature,
              Clock::time_point asked, Clock::time_point now) {
  call.exit = exit;
  call.printed_signature = printed_signature;
  const Clock::time_point end = std::max(asked, now);
  const Clock::time_point from = std::clamp(call.started_at.value_or(asked), asked, end);
  call.seconds = std::chrono::duration<double>(end - from).count();
}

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
          // Counts the limit afresh from the call's start, so loading does not use it up. A
          // deadline already expired or never set stays unset.
          child.restart_timeout(limits.timeout_seconds, call_start(call, asked));
        }
      },
      [&](std::string_view bytes) { output.feed(bytes); }, containment);
  output.finish();
  conclude(call, run.status, output.printed_signature(), asked, Clock::now());
  return call;
}

} // namespace zelk::host
