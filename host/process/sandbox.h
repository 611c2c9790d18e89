// The sandbox a plug-in call runs in: seccomp filters (libseccomp) in two
// stages, so that no plug-in code, its constructors included, ever runs
// outside them.
//
// The loading stage is in force before the child touches the plug-in: it
// allows what a solver call needs (memory, time, reading, writing to the
// descriptors the child holds, signals to itself, exiting) and what the
// dynamic loader needs besides: opening files for reading only, looking
// them up, and mapping code. Opening a file for writing, sockets, pipes,
// starting programs or threads and shared writable mappings fail with
// EPERM, so a careful plug-in can go on without them; any other system call
// ends the process with SIGSYS.
//
// The call stage is added once the plug-ins are loaded, before any of
// their calls. Filters only ever tighten, so it refuses (EPERM) what the
// loader alone needed: opening or looking up files and executable memory,
// so that code already mapped cannot be rewritten and run.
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

  // In the child, before it loads a plug-in: applies the loading stage to
  // this process, for good. Throws SandboxUnavailable.
  void enter_loading() const;
  // In the child, once its plug-ins are loaded: adds the call stage.
  // Throws SandboxUnavailable.
  void enter_call() const;

private:
  std::vector<sock_filter> loading_;
  std::vector<sock_filter> call_;
  std::string unavailable_; // why there are no programs
};

} // namespace zelk::host
