// The kernel's accounting of a live child process, read by its parent: CPU
// time from the process's CPU clock, the peak resident size from
// /proc/PID/status (VmHWM), which the parent resets through
// /proc/PID/clear_refs. Nothing here is the child's word, so a call in a
// process that lives on (a bench worker) is measured as surely as one whose
// process ends with it (wait4).
#pragma once

#include "unique_fd.h"

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <optional>

namespace zelk::host {

struct ChildUsage;

class ProcessMeter {
public:
  ProcessMeter() = default;
  // Opens what it reads while `pid` is a child not yet reaped.
  explicit ProcessMeter(pid_t pid);

  // The peak resident size back to what is resident now; false where the
  // kernel refused (the peak then covers the process's life).
  bool reset_peak() const;
  // User + system seconds of the process so far, or nothing if unreadable.
  std::optional<double> cpu_seconds() const;
  // The peak resident bytes since the last reset, or nothing if unreadable.
  std::optional<uint64_t> peak_rss() const;

private:
  std::optional<clockid_t> cpu_clock_;
  UniqueFd clear_refs_;
  UniqueFd status_;
};

// The one child of `parent` (/proc/PID/task/PID/children), or nothing
// when it has none, more, or the kernel does not say.
std::optional<pid_t> only_child(pid_t parent);

} // namespace zelk::host
