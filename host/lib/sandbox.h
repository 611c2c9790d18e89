// The sandbox a plug-in call runs in: a seccomp filter (libseccomp) that a
// child applies to itself once its plug-ins are loaded and before any of
// their calls. It allows what a solver call needs: memory (brk, mmap and
// their kin), time, reading, and writing to the descriptors the child holds
// (it was given them: ChildSpec closes all others, and none can be opened),
// signals to itself and exiting. Opening files, sockets, pipes, starting
// programs or threads fail with EPERM, so a careful plug-in can go on
// without them; any other system call ends the process with SIGSYS.
//
// Building the filter is most of what it costs, so the process that starts
// the children builds it once, before the first fork (no plug-in code runs
// there), and each child only hands the built program to the kernel.
#pragma once

#include <linux/filter.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zelk::host {

// The filter could not be applied: the kernel or an emulator refused it,
// or this build has no sandbox.
class SandboxUnavailable : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class SandboxFilter {
public:
  // Builds the filter for the children this process will start. A filter
  // that cannot be built is kept with the reason, which enter() throws in
  // the child, so the plug-in is loaded (or fails to load) first, as with a
  // filter the kernel refuses.
  static SandboxFilter build();
  // build() when `wanted` (the sandbox is on), else nothing.
  static std::optional<SandboxFilter> build_if(bool wanted);

  // In the child: applies the filter to this process, for good. Throws
  // SandboxUnavailable.
  void enter() const;

private:
  std::vector<sock_filter> program_;
  std::string unavailable_; // why there is no program
};

} // namespace zelk::host
