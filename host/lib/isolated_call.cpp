#include "isolated_call.h"

#include "call_messages.h"
#include "message_stream.h"
#include "plugin_output.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>

namespace zelk::host {
namespace {

constexpr std::string_view kSignaturePrefix = "Runtime signature: ";

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

} // namespace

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
      kept.pop_back(); // the plug-in opens its signature line with a break of its own
    }
    output.remove_prefix(length);
  }
  return kept;
}

IsolatedCall run_isolated_call(const std::string& plugin_path, const zelk_challenge& challenge,
                               const CallOptions& options, const CallLimits& limits,
                               std::ostream& plugin_output) {
  IsolatedCall call;
  call.memory_limited = limits.memory_limit.has_value();
  call.sandboxed = limits.sandbox;
  MessageDecoder decoder;
  PluginOutput output(plugin_output, "[plug-in] ");
  ChildBounds bounds;
  bounds.timeout_seconds = limits.timeout_seconds;
  bounds.memory_limit = limits.memory_limit;
  bounds.capture_stderr = true;
  bounds.stop_fd = limits.stop_fd;
  const std::optional<SandboxFilter> sandbox = SandboxFilter::build_if(limits.sandbox);
  const Clock::time_point before_fork = Clock::now();
  const ChildRun run = run_in_child(
      [&](int fd) {
        const ChildPlugins loaded = load_in_child(fd, {plugin_path}, sandbox);
        send_call(fd, loaded.plugins[0], challenge, options, loaded.peak_reset.get());
      },
      [&](std::string_view bytes) {
        decoder.feed(bytes);
        while (std::optional<Message> message = decoder.next()) {
          fold(call, *message);
        }
      },
      [&](std::string_view bytes) { output.feed(bytes); }, bounds);
  output.finish();
  // What the user waited for from the call's start (the plug-in loaded, the
  // sandbox entered) to its end, the child's exit and reaping included; a
  // call that never started counts from the fork. (The child's word for its
  // start is kept within what the parent saw.)
  const Clock::time_point ended = Clock::now();
  const Clock::time_point from =
      std::clamp(call.started_at.value_or(before_fork), before_fork, ended);
  call.seconds = std::chrono::duration<double>(ended - from).count();
  call.exit = run.status;
  call.printed_signature = output.printed_signature();
  return call;
}

} // namespace zelk::host
