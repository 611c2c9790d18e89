// The messages a child sends about one plug-in call, and how the parent
// folds them into an IsolatedCall. The child streams each event the moment
// it happens, so a call that ends its process (an exhausted budget, a crash)
// has delivered everything up to that point: the parent's IsolatedCall then
// holds what it heard, and how the process ended is added by the caller.
#pragma once

#include "call.h"
#include "isolated_call.h"
#include "message_stream.h"
#include "plugin_library.h"
#include "zelk/plugin.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace zelk::host {

// The kinds a call's messages use; other users of the same stream pick
// kinds above kLastCallMessageKind.
enum CallMessageKind : uint8_t {
  kCallStarted = 1,
  kCallReport = 2, // the payload is the assignment's bytes
  kCallReturned = 3,
  kCallReturnedWithError = 4,
};
inline constexpr uint8_t kLastCallMessageKind = kCallReturnedWithError;

// What the child keeps of a call it has sent.
struct SentCall {
  CallEnd end;
  std::optional<std::vector<uint8_t>> last_report;
};

// In the child: makes the call, sending its messages to `fd` in this order:
// started (the globals once the budget is set), each report, returned (the
// globals after, the seconds entry_point took and the error message if any).
SentCall send_call(int fd, const PluginLibrary& plugin, const zelk_challenge& challenge,
                   const CallOptions& options);

// In the parent: adds one message to `call`. Messages of other kinds are
// ignored.
void fold(IsolatedCall& call, const Message& message);

} // namespace zelk::host
