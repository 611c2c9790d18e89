/*
 * Works out when a call began and how long it took, bounding the start so that a duration is never
 * negative.
 */
#include "call_record.h"

#include <algorithm>
#include <chrono>

namespace zelk::host {

Clock::time_point call_start(const IsolatedCall& call, Clock::time_point asked) {
  return std::clamp(call.started_at.value_or(asked), asked, std::max(asked, Clock::now()));
}

void conclude(IsolatedCall& call, const ExitStatus& exit, std::optional<uint64_t> printed_signature,
              Clock::time_point asked, Clock::time_point now) {
  call.exit = exit;
  call.printed_signature = printed_signature;
  const Clock::time_point end = std::max(asked, now);
  // Asked at 10 s, started at 12 and ended at 15 gives 3 seconds; with no start heard, 5.
  const Clock::time_point from = std::clamp(call.started_at.value_or(asked), asked, end);
  call.seconds = std::chrono::duration<double>(end - from).count();
}

} // namespace zelk::host
