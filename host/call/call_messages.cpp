#include "call_messages.h"

#include "profile_sender.h"

#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string_view>
#include <type_traits>

namespace zelk::host {
namespace {

static_assert(std::is_trivially_copyable_v<Globals>);

constexpr uint64_t kReturnedBytes = sizeof(Globals) + 1;

// Both ends are this same program, so values travel as raw bytes; the
// decoder has checked each payload's length against its kind.
template <typename T>
void append_raw(std::string& bytes, const T& value) {
  bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T>
T read_raw(const std::string& payload, size_t at) {
  T value{};
  std::memcpy(&value, payload.data() + at, sizeof value);
  return value;
}

// The call this process is making, for its exit handler: a call that ends
// the process with exit() (the metering's stop does) says how much fuel it
// had left, which is below zero by what it overdrew. Exit handlers take no
// context, so it is kept here; only a child process ever sets it.
struct CallAtExit {
  int fd = -1;
  const PluginLibrary* plugin = nullptr;
};

CallAtExit& call_at_exit() {
  static CallAtExit call;
  return call;
}

void send_fuel_at_exit() {
  const CallAtExit& call = call_at_exit();
  if (call.plugin != nullptr) {
    const int64_t left = call.plugin->read_globals().fuel_remaining;
    send_message(call.fd, kCallExited, &left, sizeof left);
  }
}

// Arms the exit handler for one call.
class ExitWatch {
public:
  ExitWatch(int fd, const PluginLibrary& plugin) {
    static const bool registered = std::atexit(send_fuel_at_exit) == 0;
    if (registered) {
      call_at_exit() = CallAtExit{fd, &plugin};
    }
  }
  ExitWatch(const ExitWatch&) = delete;
  ExitWatch& operator=(const ExitWatch&) = delete;
  ~ExitWatch() { call_at_exit() = CallAtExit{}; }
};

// The kernel brings a running process's CPU time up to date only now and
// then (a tick, a switch); a yield does it at once, so that what the parent
// reads as a message arrives is this moment's.
void settle_accounts() {
  ::sched_yield();
}

class Sender final : public CallObserver {
public:
  Sender(int fd, uint64_t num_variables) : fd_(fd), num_variables_(num_variables) {}

  void started(const Globals& before) override {
    settle_accounts();
    send_message(fd_, kCallStarted, &before, sizeof before);
  }
  void reported(const uint8_t* assignment, size_t length) override {
    if (length == num_variables_ && length <= kLargestReport) {
      send_message(fd_, kCallReport, assignment, length);
    } else {
      const uint64_t reported_length = length;
      send_message(fd_, kCallReportOfLength, &reported_length, sizeof reported_length);
    }
  }

private:
  int fd_;
  uint64_t num_variables_;
};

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

[[noreturn]] void fail_after_sending(int fd, uint8_t kind, const std::string& why) {
  send_message(fd, kind, capped_text(why));
  throw std::runtime_error(why);
}

[[noreturn]] void violation(const char* what) {
  throw ProtocolViolation(what);
}

void fold_started(IsolatedCall& call, const Message& message, const ProcessMeter& meter) {
  if (call.started_at) {
    violation("a second call start");
  }
  // From the parent's clock and the kernel's counts from here on, unless
  // the counts were read already as the call was handed over.
  call.started_at = Clock::now();
  if (!call.cpu_at_start) {
    meter.reset_peak();
    call.cpu_at_start = meter.cpu_seconds();
  }
  call.loading.reset();
  call.before = read_raw<Globals>(message.payload, 0);
}

void fold_returned(IsolatedCall& call, Message&& message) {
  call.returned = true;
  call.after = read_raw<Globals>(message.payload, 0);
  call.returned_out_of_memory = message.payload[sizeof(Globals)] != 0;
  if (message.kind == kCallReturnedWithError) {
    call.error = message.payload.substr(kReturnedBytes);
  }
}

bool in_call(const IsolatedCall& call) {
  return call.started_at && !call.returned;
}

} // namespace

std::optional<MessageBound> call_message_bound(uint8_t kind, uint64_t num_variables) {
  switch (kind) {
  case kCallStarted:
    return MessageBound::exactly(sizeof(Globals));
  case kCallReport:
    if (num_variables > kLargestReport) {
      return std::nullopt;
    }
    return MessageBound::exactly(num_variables);
  case kCallReturned:
    return MessageBound::exactly(kReturnedBytes);
  case kCallReturnedWithError:
    return MessageBound::text(kReturnedBytes);
  case kPluginLoading:
  case kPluginsReady:
    return MessageBound::exactly(0);
  case kPluginLoadFailed:
  case kSandboxFailed:
  case kPluginLoadOutOfMemory:
  case kInNamespace:
  case kCallProfileMissing:
    return MessageBound::text();
  case kCallProfile:
    // Its size is the plug-in's to choose: a longer one is dropped, and
    // the call goes on without it.
    return MessageBound::dropping_beyond(kProfileMaxBytes);
  case kCallReportOfLength:
  case kCallExited:
    return MessageBound::exactly(sizeof(uint64_t));
  default:
    return std::nullopt;
  }
}

MessageBounds call_message_bounds(uint64_t num_variables) {
  return [num_variables](uint8_t kind) { return call_message_bound(kind, num_variables); };
}

PluginLibrary load_in_child(int fd, const std::string& path, const Containment& containment,
                            const ChildStart& start) {
  send_message(fd, kPluginLoading, "");
  std::optional<PluginLibrary> plugin;
  try {
    plugin.emplace(PluginLibrary::open(path));
  } catch (const std::runtime_error& error) {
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
  send_message(fd, kPluginsReady, "");
  return std::move(*plugin);
}

void send_call(int fd, const PluginLibrary& plugin, const zelk_challenge& challenge,
               const CallOptions& options) {
  Sender sender(fd, challenge.num_variables);
  ProfileSender profile(fd, plugin, options.profile);
  CallEnd end;
  {
    const ExitWatch watch(fd, plugin);
    end = call_observed(plugin, challenge, options, sender);
  }
  // The return is the call's last word: zelk ends the process as it hears
  // it, so what the plug-in printed and the profile go out first.
  std::cout.flush();
  std::fflush(nullptr);
  profile.send();
  settle_accounts();
  std::string payload;
  append_raw(payload, end.after);
  append_raw(payload, static_cast<uint8_t>(end.out_of_memory));
  if (end.error) {
    send_message(fd, kCallReturnedWithError, payload + capped_text(*end.error));
  } else {
    send_message(fd, kCallReturned, payload);
  }
}

void fold(IsolatedCall& call, Message&& message, const ProcessMeter& meter) {
  const bool setup_message = message.kind >= kPluginLoading && message.kind <= kInNamespace;
  if (setup_message && call.started_at) {
    violation("a loading message during the call");
  }
  switch (message.kind) {
  case kPluginLoading:
    call.loading = call.plugin;
    break;
  case kPluginLoadFailed:
    call.load_error = std::move(message.payload);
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
    call.load_out_of_memory = std::move(message.payload);
    break;
  case kSandboxFailed:
    call.sandbox_error = std::move(message.payload);
    break;
  case kPluginsReady:
    call.loading.reset();
    break;
  case kCallStarted:
    fold_started(call, message, meter);
    break;
  case kCallReport:
  case kCallReportOfLength:
    if (!in_call(call)) {
      violation("a report outside the call");
    }
    ++call.reports;
    if (message.kind == kCallReport) {
      call.last_report.emplace(message.payload.begin(), message.payload.end());
    } else {
      call.last_report.reset(); // not an assignment of this challenge
    }
    break;
  case kCallProfile:
    if (!call.started_at) {
      violation("a profile before the call");
    }
    fold_profile(call, message);
    break;
  case kCallProfileMissing:
    call.profile_missing = std::move(message.payload);
    break;
  case kCallReturned:
  case kCallReturnedWithError:
    if (!in_call(call)) {
      violation("a return outside the call");
    }
    fold_returned(call, std::move(message));
    break;
  case kCallExited:
    if (!in_call(call)) {
      violation("an exit report outside the call");
    }
    call.fuel_at_exit = read_raw<int64_t>(message.payload, 0);
    break;
  default:
    break;
  }
}

bool read_call_messages(IsolatedCall& call, MessageDecoder& decoder, std::string_view bytes,
                        ForkedChild& child) {
  decoder.feed(bytes);
  bool started = false;
  try {
    while (std::optional<Message> message = decoder.next()) {
      const uint8_t kind = message->kind;
      started = started || kind == kCallStarted;
      const bool namespaced = !call.namespaces.empty();
      fold(call, std::move(*message), child.meter());
      if (kind == kInNamespace && !namespaced && !call.namespaces.empty()) {
        child.follow_into_namespace(); // the child's own word, before any plug-in code
      }
      if (call.returned) {
        // The call is over: its time ends here, and so does its process,
        // so nothing it does after saying so goes unmeasured or is read.
        // Its resources too are the kernel's figures as it returned (the
        // child brought them up to date), not those of its unloading.
        call.returned_at = Clock::now();
        const std::optional<double> cpu = child.meter().cpu_seconds();
        const std::optional<uint64_t> peak = child.meter().peak_rss();
        if (cpu && peak) {
          call.closed_usage = ChildUsage{*cpu, *peak};
        }
        decoder.refuse();
        child.end_after_call();
        break;
      }
    }
  } catch (const ProtocolViolation& violation) {
    decoder.refuse();
    child.end_for_violation(violation.what());
  }
  return started;
}

} // namespace zelk::host
