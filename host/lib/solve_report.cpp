/*
 * Condenses one isolated plug-in call into a SolveReport. The summarize overload that takes a
 * challenge checks the last reported assignment and passes the answer to the other overload, which
 * copies the call's figures and has classify choose the outcome. That outcome then decides the
 * error text and which fuel and memory figures are filled in.
 */
#include "solve_report.h"

namespace zelk::host {
namespace {

Outcome classify(const IsolatedCall& call, bool verified) {
  // Both conditions matter: a process that ends with status 0 before the call has returned is not
  // a result, and goes on to the status test below.
  if (call.returned && call.exit.exited_with(0)) {
    // An error outranks a verified assignment: the outcome is kError even when report.verified is
    // true.
    if (call.error) {
      return Outcome::kError;
    }
    return verified ? Outcome::kSolved : Outcome::kUnsolved;
  }
  return call.exit.exited_with(ZELK_OUT_OF_FUEL_STATUS) ? Outcome::kOutOfFuel : Outcome::kCrashed;
}

// Per-call figures from the globals around the call. The child has never
// called the plug-in before, so the peak it reports belongs to this call.
MemoryFigures memory_figures(const Globals& before, const Globals& after) {
  // The peak counts from what was in use before the call: with 100 bytes held then and a peak of
  // 350, the call's own peak is 250.
  return MemoryFigures{after.total_memory - before.total_memory,
                       after.peak_memory - before.current_memory,
                       after.current_memory - before.current_memory};
}

void add_fuel_and_memory(SolveReport& report, const IsolatedCall& call) {
  switch (report.outcome) {
  case Outcome::kSolved:
  case Outcome::kUnsolved:
  case Outcome::kError:
    // These three outcomes come from a call that returned, so this relies on both sets of globals
    // being there.
    report.fuel_used = call.before->fuel_remaining - call.after->fuel_remaining;
    report.fuel_remaining = call.after->fuel_remaining;
    report.signature = call.after->signature;
    report.memory = memory_figures(*call.before, *call.after);
    break;
  case Outcome::kOutOfFuel:
    // The globals after the call are not read here: the whole budget counts as used, and the
    // signature is the printed one.
    report.fuel_used = report.fuel_budget;
    report.fuel_remaining = 0;
    report.signature = call.printed_signature;
    break;
  case Outcome::kCrashed:
    break;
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
  // With no report, satisfies is not called and verified is false.
  return summarize(call, call.last_report && satisfies(challenge, *call.last_report), fuel_budget);
}

SolveReport summarize(const IsolatedCall& call, bool verified, int64_t fuel_budget) {
  SolveReport report;
  report.reports = call.reports;
  report.assignment = call.last_report;
  report.verified = verified;
  report.fuel_budget = fuel_budget;
  report.seconds = call.seconds;
  report.outcome = classify(call, report.verified);
  if (report.outcome == Outcome::kError) {
    report.error = call.error;
  } else if (report.outcome == Outcome::kCrashed) {
    report.error = "the plug-in's process " + call.exit.describe();
  }
  // Reads the outcome and fuel_budget, so both must be set by now.
  add_fuel_and_memory(report, call);
  return report;
}

} // namespace zelk::host
