// What one solve call came to, in the terms the user sees: the outcome, the
// last reported assignment and whether it verifies, fuel, signature, memory
// and time. Figures that a call which ended its process could not deliver
// are absent.
#pragma once

#include "challenge_data.h"
#include "isolated_call.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::host {

enum class Outcome {
  kSolved,      // the last report satisfies every clause
  kUnsolved,    // the call succeeded without a satisfying last report
  kError,       // the call returned a nonzero error value
  kOutOfFuel,   // the budget ran out: the process ended with status 87
  kTimeout,     // killed at its wall-clock limit
  kMemoryLimit, // a request for memory failed at its memory limit: the call died of it or erred
  kSandbox,     // the sandbox stopped a system call, or could not be applied
  kCrashed,     // the process ended any other way, or zelk ended it for what it sent
};
inline constexpr size_t kOutcomeCount = 8;

std::string_view outcome_name(Outcome outcome);

// Exit status of `zelk solve`: 10 solved, 0 unsolved, 1 otherwise.
int exit_status(Outcome outcome);

struct MemoryFigures {
  uint64_t total; // bytes requested during the call
  int64_t peak;   // the most bytes held at once, above those held before
  int64_t held;   // held after minus held before (negative: freed more than taken)
};

// What the call's process used during the call, by the kernel's count.
struct Resources {
  double cpu_seconds = 0; // user + system
  uint64_t max_rss = 0;   // bytes: its peak resident size
};

struct SolveReport {
  Outcome outcome = Outcome::kCrashed;
  std::optional<std::string> error; // the error value's message, or how the process ended
  uint64_t reports = 0;
  std::optional<std::vector<uint8_t>> assignment; // the last report
  bool verified = false;
  int64_t fuel_budget = 0;
  // Out of fuel: what was charged, the budget and what the last charge
  // overdrew it by, so fuel_remaining is then 0 or below.
  std::optional<int64_t> fuel_used;
  std::optional<int64_t> fuel_remaining;
  std::optional<uint64_t> signature; // out of fuel: the printed one
  std::optional<MemoryFigures> memory;
  Resources resources;
  double seconds = 0;
  // The signal that made zelk end the call before it ended on its own, or 0.
  // Such a report is shown with the outcome "interrupted".
  int interrupted_by = 0;
};

// `challenge` is what the plug-in was given; the last report is verified
// against it here, so whether a call is solved is zelk's finding alone.
SolveReport summarize(const zelk_challenge& challenge, const IsolatedCall& call,
                      int64_t fuel_budget);

// `report` as what is known of a call that `signal` made zelk end.
void mark_interrupted(SolveReport& report, int signal);

// "interrupted" for such a report, else the outcome's name.
std::string_view shown_outcome(const SolveReport& report);

} // namespace zelk::host
