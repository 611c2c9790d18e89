#include "solve_report.h"

#include "verification.h"

#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace zelk::host {
namespace {

Outcome classify(const IsolatedCall& call, bool verified) {
  // Ended by zelk for what it sent: whatever it claimed is not believed.
  if (call.exit.violation) {
    return Outcome::kCrashed;
  }
  if (call.sandbox_error) {
    return Outcome::kSandbox;
  }
  if (call.load_out_of_memory) {
    return Outcome::kMemoryLimit;
  }
  if (call.exit.timed_out) {
    return Outcome::kTimeout;
  }
  if (call.returned && (call.exit.exited_with(0) || call.exit.ended_after_call)) {
    if (call.error) {
      // A plug-in that survives the refused request returns its own error.
      return call.memory_limited && call.returned_out_of_memory ? Outcome::kMemoryLimit
                                                                : Outcome::kError;
    }
    return verified ? Outcome::kSolved : Outcome::kUnsolved;
  }
  if (call.exit.exited_with(ZELK_OUT_OF_FUEL_STATUS)) {
    return Outcome::kOutOfFuel;
  }
  if (call.memory_limited && call.exit.exited_with(kChildOutOfMemory)) {
    return Outcome::kMemoryLimit;
  }
  if (call.sandboxed && call.exit.killed_by(SIGSYS)) {
    return Outcome::kSandbox;
  }
  return Outcome::kCrashed;
}

std::optional<std::string> error_of(const IsolatedCall& call, Outcome outcome) {
  switch (outcome) {
  case Outcome::kError:
    return call.error;
  case Outcome::kTimeout:
    return "killed at the time limit";
  case Outcome::kMemoryLimit:
    if (call.load_out_of_memory) {
      return "the plug-in cannot be loaded within --memory-limit (" + *call.load_out_of_memory +
             ")";
    }
    if (call.error) {
      return "a request for memory failed at the memory limit; the call returned: " + *call.error;
    }
    return "a request for memory failed at the memory limit";
  case Outcome::kSandbox:
    if (call.sandbox_error) {
      return "the sandbox could not be applied (" + *call.sandbox_error +
             "); --no-sandbox calls the plug-in without it";
    }
    return "the sandbox stopped a system call that a call may not make";
  case Outcome::kCrashed:
    if (call.exit.violation) {
      return "zelk ended the plug-in's process: it broke the call protocol (" +
             *call.exit.violation + ")";
    }
    if (call.loading) {
      return "the plug-in " + *call.loading + " failed while loading: its process " +
             call.exit.describe();
    }
    return "the plug-in's process " + call.exit.describe();
  default:
    return std::nullopt;
  }
}

// The kernel's figures, read by zelk: up to a worker's close of the call
// or a single call's return, else to the process's end (wait4), less what
// the process had used before the call began.
Resources resources_of(const IsolatedCall& call) {
  const double before = call.cpu_at_start.value_or(0);
  const ChildUsage& end = call.closed_usage ? *call.closed_usage : call.exit.usage;
  return Resources{std::max(0.0, end.cpu_seconds - before), end.max_rss};
}

// Per-call figures from the globals around the call. The child has never
// called the plug-in before, so the peak it reports belongs to this call.
MemoryFigures memory_figures(const Globals& before, const Globals& after) {
  return MemoryFigures{after.total_memory - before.total_memory,
                       after.peak_memory - before.current_memory,
                       after.current_memory - before.current_memory};
}

// What an exhausted budget was charged: the budget less what was left, a
// negative remainder when the last charge overdrew it (the plug-in's word,
// like all its fuel), else the whole budget.
void add_overdraw(SolveReport& report, const IsolatedCall& call) {
  const int64_t left = std::min<int64_t>(call.fuel_at_exit.value_or(0), 0);
  int64_t used = 0;
  if (__builtin_sub_overflow(report.fuel_budget, left, &used)) {
    used = INT64_MAX;
  }
  report.fuel_used = used;
  report.fuel_remaining = report.fuel_budget - used;
}

void add_fuel_and_memory(SolveReport& report, const IsolatedCall& call) {
  if (report.outcome == Outcome::kOutOfFuel) {
    add_overdraw(report, call);
    report.signature = call.printed_signature;
  } else if (!call.exit.violation && call.returned && call.before && call.after) {
    report.fuel_used = call.before->fuel_remaining - call.after->fuel_remaining;
    report.fuel_remaining = call.after->fuel_remaining;
    report.signature = call.after->signature;
    report.memory = memory_figures(*call.before, *call.after);
  }
}

} // namespace

std::string_view outcome_name(Outcome outcome) {
  switch (outcome) {
  case Outcome::kSolved:
    return "solved";
  case Outcome::kUnsolved:
    return "unsolved";
  case Outcome::kError:
    return "error";
  case Outcome::kOutOfFuel:
    return "out_of_fuel";
  case Outcome::kTimeout:
    return "timeout";
  case Outcome::kMemoryLimit:
    return "memory_limit";
  case Outcome::kSandbox:
    return "sandbox";
  case Outcome::kCrashed:
    return "crashed";
  }
  return "crashed";
}

int exit_status(Outcome outcome) {
  switch (outcome) {
  case Outcome::kSolved:
    return 10;
  case Outcome::kUnsolved:
    return 0;
  default:
    return 1;
  }
}

SolveReport summarize(const zelk_challenge& challenge, const IsolatedCall& call,
                      int64_t fuel_budget) {
  SolveReport report;
  report.reports = call.reports;
  report.assignment = call.last_report;
  report.verified = call.last_report && satisfies(challenge, *call.last_report);
  report.fuel_budget = fuel_budget;
  report.seconds = call.seconds;
  report.outcome = classify(call, report.verified);
  report.error = error_of(call, report.outcome);
  report.resources = resources_of(call);
  // In the sandbox a call has one thread, whose processor time cannot
  // exceed its wall time: where zelk heard a call's start late (it was not
  // scheduled in time), the kernel's count of that time is the floor.
  if (call.sandboxed) {
    report.seconds = std::max(report.seconds, report.resources.cpu_seconds);
  }
  add_fuel_and_memory(report, call);
  return report;
}

void mark_interrupted(SolveReport& report, int signal) {
  report.interrupted_by = signal;
  const char* name = ::strsignal(signal);
  report.error = "ended by zelk on signal " + std::to_string(signal) +
                 (name != nullptr ? std::string(" (") + name + ")" : "") +
                 ", before the call ended on its own";
}

std::string_view shown_outcome(const SolveReport& report) {
  return report.interrupted_by != 0 ? "interrupted" : outcome_name(report.outcome);
}

} // namespace zelk::host
