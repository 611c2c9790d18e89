/*
 * Carries one plug-in call from the child process that makes it to the parent that records it. In
 * the child, load_in_child opens the library and send_call runs the call, each sending messages as
 * it goes; in the parent, fold applies those messages one at a time to an IsolatedCall. Because
 * every step is sent when it happens, a child that dies midway still leaves a record of how far it
 * got. Both sides depend on the same byte offsets within the payloads.
 */
#include "call_messages.h"

#include "profile/profile_sender.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <type_traits>

namespace zelk::host {
namespace {

// append_raw and read_raw copy object bytes, which is only valid for trivially copyable types.
static_assert(std::is_trivially_copyable_v<Globals>);
static_assert(std::is_trivially_copyable_v<ChildUsage>);

// Both ends are this same program, so values travel as raw bytes.
template <typename T>
void append_raw(std::string& bytes, const T& value) {
  bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// A short payload fills only the leading bytes of the value and leaves the rest zero; one that
// ends before the offset gives a zero value. The size test also keeps the subtraction from
// wrapping. memcpy is needed because packed fields may be unaligned.
template <typename T>
T read_raw(const std::string& payload, size_t at) {
  T value{};
  if (payload.size() >= at) {
    std::memcpy(&value, payload.data() + at, std::min(payload.size() - at, sizeof value));
  }
  return value;
}

ChildUsage own_usage() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage_of(usage);
}

// From here the peak resident size is the call's (the kernel's "5" to
// clear_refs: the high-water mark back to what is resident now).
void reset_peak(int peak_reset) {
  // A negative descriptor means there is nothing to write to, and the reset is skipped.
  if (peak_reset >= 0 && ::write(peak_reset, "5", 1) != 1) {
    // The peak then covers the process's life so far: larger, not wrong.
  }
}

// Forwards the call's events to the parent as they occur, and keeps a copy of the latest report
// for send_call to hand back within the child.
class Sender final : public CallObserver {
public:
  explicit Sender(int fd) : fd_(fd) {}

  void started(const Globals& before) override {
    std::string payload;
    // The order of these three fields must match kCpuAtStartAt and kStartedAtAt.
    append_raw(payload, before);
    append_raw(payload, own_usage().cpu_seconds);
    append_raw(payload, Clock::now().time_since_epoch().count());
    send_message(fd_, kCallStarted, payload);
  }
  void reported(const uint8_t* assignment, size_t length) override {
    send_message(fd_, kCallReport, assignment, length);
    last_report_.emplace(assignment, assignment + length);
  }

  std::optional<std::vector<uint8_t>>& last_report() { return last_report_; }

private:
  int fd_;
  std::optional<std::vector<uint8_t>> last_report_;
};

// Fields are packed without padding, so each offset is the sum of the sizes before it. A start
// message holds Globals, CPU seconds and a clock count; a return message holds Globals,
// ChildUsage, a bool and then any error text. Change these together with the append_raw calls.
constexpr size_t kCpuAtStartAt = sizeof(Globals);
constexpr size_t kStartedAtAt = kCpuAtStartAt + sizeof(double);
constexpr size_t kUsageAt = sizeof(Globals);
constexpr size_t kOutOfMemoryAt = kUsageAt + sizeof(ChildUsage);
constexpr size_t kErrorAt = kOutOfMemoryAt + sizeof(bool);

// The loader's words for an address space too small for the plug-in's
// segments (it keeps no errno for them).
bool failed_for_memory(std::string_view why) {
  for (const std::string_view words :
       {"failed to map segment", "cannot map zero-fill pages", "Cannot allocate memory"}) {
    if (why.find(words) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// The plug-in's process sends the profile: one whole message, within the
// cap the decoder holds it to (the rest is the codec's to check). A process
// sends one; the first counts.
void fold_profile(IsolatedCall& call, const Message& message) {
  if (call.profile) {
    return;
  }
  if (message.dropped != 0) {
    call.profile_missing = "the plug-in's process sent a profile of " +
                           std::to_string(message.dropped) + " bytes, more than the " +
                           std::to_string(kProfileMaxBytes) + " zelk reads";
    return;
  }
  call.profile = message.payload;
}

// Sends before throwing, so that the parent learns the specific kind of failure and not just that
// the child ended.
[[noreturn]] void fail_after_sending(int fd, uint8_t kind, const std::string& why) {
  send_message(fd, kind, why);
  throw std::runtime_error(why);
}

} // namespace

PluginLibrary load_in_child(int fd, const std::string& path, const Containment& containment,
                            const ChildStart& start) {
  // Sent before the open, so if loading kills the process the parent still holds the path in
  // call.loading.
  send_message(fd, kPluginLoading, path);
  // The optional lets the library be built inside the try block and outlive it.
  std::optional<PluginLibrary> plugin;
  try {
    plugin.emplace(PluginLibrary::open(path));
  } catch (const std::runtime_error& error) {
    // The loader's memory wording counts as out of memory only when a limit was set; otherwise it
    // is an ordinary load failure.
    const bool out_of_memory = containment.limits.memory_limit && failed_for_memory(error.what());
    fail_after_sending(fd, out_of_memory ? kPluginLoadOutOfMemory : kPluginLoadFailed,
                       error.what());
  }
  bound_call_memory(containment, start);
  if (containment.sandbox) {
    try {
      containment.sandbox->enter_call();
    } catch (const SandboxUnavailable& error) {
      fail_after_sending(fd, kSandboxFailed, error.what());
    }
  }
  // Sent last: it tells the parent that loading, the memory bound and any sandbox entry are all
  // behind the child.
  send_message(fd, kPluginsReady, "");
  return std::move(*plugin);
}

SentCall send_call(int fd, const PluginLibrary& plugin, const zelk_challenge& challenge,
                   const CallOptions& options, int peak_reset) {
  Sender sender(fd);
  ProfileSender profile(fd, plugin, options.profile);
  reset_peak(peak_reset);
  // Usage counts from the start of the process, so the CPU time spent before the call is
  // subtracted: 0.30 s here and 0.75 s afterwards give 0.45 s.
  const ChildUsage start = own_usage();
  SentCall sent{call_observed(plugin, challenge, options, sender), std::nullopt};
  ChildUsage used = own_usage();
  used.cpu_seconds -= start.cpu_seconds;
  std::string payload;
  append_raw(payload, sent.end.after);
  append_raw(payload, used);
  append_raw(payload, sent.end.out_of_memory);
  if (sent.end.error) {
    // The error text has no length prefix and runs to the end of the payload, so it must stay
    // last.
    send_message(fd, kCallReturnedWithError, payload + *sent.end.error);
  } else {
    send_message(fd, kCallReturned, payload);
  }
  // The profile follows the return message, so the call's result is already sent if sending the
  // profile fails.
  profile.send();
  sent.last_report = std::move(sender.last_report());
  return sent;
}

// Expects messages in the order sent. call.loading stays set from kPluginLoading until
// kPluginsReady or kCallStarted clears it, so a value left at the end names the library whose
// loading did not complete.
void fold(IsolatedCall& call, const Message& message) {
  switch (message.kind) {
  case kPluginLoading:
    call.loading = message.payload;
    break;
  case kPluginLoadFailed:
    call.load_error = message.payload;
    break;
  case kInNamespace:
    // Only the child's own word, before any plug-in code ran, and only
    // the names it uses: a plug-in may write to this pipe too.
    if (!call.loading && !call.load_error && !call.before &&
        (message.payload == kPidNamespace || message.payload == kPidAndNetworkNamespaces)) {
      call.namespaces = message.payload;
    }
    break;
  case kPluginLoadOutOfMemory:
    call.load_out_of_memory = message.payload;
    break;
  case kSandboxFailed:
    call.sandbox_error = message.payload;
    break;
  case kPluginsReady:
    call.loading.reset();
    break;
  case kCallStarted:
    call.loading.reset();
    call.before = read_raw<Globals>(message.payload, 0);
    call.cpu_at_start = read_raw<double>(message.payload, kCpuAtStartAt);
    call.started_at =
        Clock::time_point(Clock::duration(read_raw<Clock::rep>(message.payload, kStartedAtAt)));
    break;
  case kCallReport:
    // Every report is counted, but only the newest is kept.
    ++call.reports;
    call.last_report.emplace(message.payload.begin(), message.payload.end());
    break;
  case kCallProfile:
    fold_profile(call, message);
    break;
  case kCallProfileMissing:
    call.profile_missing = message.payload;
    break;
  case kCallReturnedWithError:
    // substr throws when its start lies past the end, so the offset is clamped and a short payload
    // gives an empty error. The fields before the text are laid out as in kCallReturned, hence the
    // fall through.
    call.error = message.payload.substr(std::min(kErrorAt, message.payload.size()));
    [[fallthrough]];
  case kCallReturned:
    call.returned = true;
    // This is the parent's time on folding the message, whereas started_at was taken in the child.
    call.returned_at = Clock::now();
    call.after = read_raw<Globals>(message.payload, 0);
    call.returned_usage = read_raw<ChildUsage>(message.payload, kUsageAt);
    call.returned_out_of_memory = read_raw<bool>(message.payload, kOutOfMemoryAt);
    break;
  default:
    break;
  }
}

} // namespace zelk::host
