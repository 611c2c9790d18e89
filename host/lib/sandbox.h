// The sandbox a plug-in call runs in: a seccomp filter (libseccomp) that a
// child applies to itself once its plug-ins are loaded and before any of
// their calls. It allows what a solver call needs: memory (brk, mmap and
// their kin), time, reading, and writing to the descriptors the child holds
// (it was given them: ChildSpec closes all others, and none can be opened),
// signals to itself and exiting. Opening files, sockets, pipes, starting
// programs or threads fail with EPERM, so a careful plug-in can go on
// without them; any other system call ends the process with SIGSYS.
#pragma once

#include <stdexcept>

namespace zelk::host {

// The filter could not be applied: the kernel or an emulator refused it,
// or this build has no sandbox.
class SandboxUnavailable : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Applies the filter to this process, for good. Throws SandboxUnavailable.
void enter_sandbox();

} // namespace zelk::host
