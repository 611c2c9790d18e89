// The messages a child sends about its plug-ins and one call, and how the
// parent folds them into an IsolatedCall. The child streams each event the
// moment it happens, so a call that ends its process (an exhausted budget,
// a crash, a limit) has delivered everything up to that point: the parent's
// IsolatedCall then holds what it heard, and how the process ended is added
// by the caller.
#pragma once

#include "call.h"
#include "isolated_call.h"
#include "message_stream.h"
#include "plugin_library.h"
#include "sandbox.h"
#include "unique_fd.h"
#include "zelk/plugin.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zelk::host {

// The kinds a call's messages use; other users of the same stream pick
// kinds above kLastCallMessageKind.
enum CallMessageKind : uint8_t {
  kCallStarted = 1,
  kCallReport = 2, // the payload is the assignment's bytes
  kCallReturned = 3,
  kCallReturnedWithError = 4,
  kPluginLoading = 5,               // the payload is the plug-in's path
  kPluginLoadFailed = 6,            // why it is not a plug-in
  kSandboxFailed = kSandboxRefused, // why the sandbox could not be applied
  kPluginsReady = 8,                // loaded, and sandboxed when asked
  kPluginLoadOutOfMemory = 9,       // loading failed for want of memory under a limit
  kInNamespace = kInPidNamespace,   // the call runs in namespaces of its own, named
};
inline constexpr uint8_t kLastCallMessageKind = kInNamespace;

// In the child, whose sandbox (when on) is in its loading stage: loads the
// plug-in at `path` and enters the call stage of `containment`'s sandbox,
// sending the messages above to `fd`. Throws, after sending why, when the
// plug-in cannot be loaded or the sandbox cannot be applied.
PluginLibrary load_in_child(int fd, const std::string& path, const Containment& containment,
                            const ChildStart& start);

// What the child keeps of a call it has sent.
struct SentCall {
  CallEnd end;
  std::optional<std::vector<uint8_t>> last_report;
};

// In the child: makes the call, sending its messages to `fd` in this order:
// started (the globals once the budget is set, the CPU time so far, the
// time on the clock every process shares), each
// report, returned (the globals after, the
// resources the call used and the error message if any).
// `peak_reset` is ChildStart::peak_reset, when there is one.
SentCall send_call(int fd, const PluginLibrary& plugin, const zelk_challenge& challenge,
                   const CallOptions& options, int peak_reset = -1);

// In the parent: adds one message to `call`. Messages of other kinds are
// ignored.
void fold(IsolatedCall& call, const Message& message);

} // namespace zelk::host
