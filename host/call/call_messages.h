// The messages a child sends about its plug-ins and one call, and how the
// parent folds them into an IsolatedCall. The child streams each event the
// moment it happens, so a call that ends its process (an exhausted budget,
// a crash, a limit) has delivered everything up to that point: the parent's
// IsolatedCall then holds what it heard, and how the process ended is added
// by the caller.
//
// Every message is the child's word, and the child runs hostile code: each
// kind has a fixed size or a cap (call_message_bounds), comes only in its
// place in the exchange (fold throws ProtocolViolation otherwise), and
// carries nothing the parent can measure or decide itself: times and
// resources are the parent's readings as each message arrives, the path is
// the parent's own, and whether a report satisfies the challenge is the
// parent's check.
#pragma once

#include "call.h"
#include "call_record.h"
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
  kCallStarted = 1,                 // the globals once the budget is set
  kCallReport = 2,                  // the assignment: exactly num_variables bytes
  kCallReturned = 3,                // the globals after, whether errno was ENOMEM
  kCallReturnedWithError = 4,       // the same, then the error's message (capped)
  kPluginLoading = 5,               // empty: the parent knows which
  kPluginLoadFailed = 6,            // why it is not a plug-in (capped)
  kSandboxFailed = kSandboxRefused, // why the sandbox could not be applied (capped)
  kPluginsReady = 8,                // loaded, and sandboxed when asked
  kPluginLoadOutOfMemory = 9,       // loading failed for want of memory under a limit
  kInNamespace = kInPidNamespace,   // the call runs in namespaces of its own, named
  kCallReportOfLength = 11,         // a report of any other length: that length
  kCallExited = 12,                 // exit() during the call: the fuel left then
};
inline constexpr uint8_t kLastCallMessageKind = kCallExited;

// The largest report a parent holds: an assignment of up to 2^32
// variables. A call on a larger challenge cannot report.
inline constexpr uint64_t kLargestReport = uint64_t{1} << 32;

// The lengths each kind above may have, in a call on a challenge of
// `num_variables` (help: 0); nothing for other kinds.
std::optional<MessageBound> call_message_bound(uint8_t kind, uint64_t num_variables);
MessageBounds call_message_bounds(uint64_t num_variables);

// In the child, whose sandbox (when on) is in its loading stage: loads the
// plug-in at `path` and enters the call stage of `containment`'s sandbox,
// sending the messages above to `fd`. Throws, after sending why, when the
// plug-in cannot be loaded or the sandbox cannot be applied.
PluginLibrary load_in_child(int fd, const std::string& path, const Containment& containment,
                            const ChildStart& start);

// In the child: makes the call, sending its messages to `fd` in this order:
// started (the globals once the budget is set), each report, the profile
// when CallOptions::profile asks, then returned (the globals after and the
// error message if any); or, if the call ends the process with exit(),
// exited (the fuel left) as its last word. Standard output is flushed
// before the return.
void send_call(int fd, const PluginLibrary& plugin, const zelk_challenge& challenge,
               const CallOptions& options);

// In the parent: adds one message from the child that `meter` reads to
// `call`, taking the call's resources from the kernel (the meter) and its
// times from the parent's clock as the message arrives. Throws
// ProtocolViolation for a message out of its place; a kind without bounds
// here is ignored.
void fold(IsolatedCall& call, Message&& message, const ProcessMeter& meter);

// In the parent: feeds `bytes` from `child` to `decoder` and folds every
// message that completes into `call`. A child that breaks the protocol is
// ended at once (ForkedChild::end_for_violation), and nothing more it sends
// is read; so is a child whose call returned (ForkedChild::end_after_call):
// its return is the call's end. True when the call's start was among them.
bool read_call_messages(IsolatedCall& call, MessageDecoder& decoder, std::string_view bytes,
                        ForkedChild& child);

} // namespace zelk::host
