// `zelk solve`: read or build one challenge, solve it in an isolated call,
// verify the last report and print what came of it.
#pragma once

#include "arguments.h"
#include "call.h"
#include "report_output.h"
#include "solve_report.h"
#include "stop_signals.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace zelk::host {

struct SolveArguments {
  std::string dimacs;         // a DIMACS file, "-" for standard input, or empty
  std::string challenge_json; // a JSON challenge file, or empty
  std::string track;          // a Track text to generate from, or empty
  std::optional<std::string> seed;
  int64_t fuel = kDefaultFuel;
  std::optional<std::string> hyperparameters;
  std::string hyperparameters_file;
  std::string plugin; // empty: the product beside the executable
  LimitArguments limits;
  std::optional<std::string> max_input; // SIZE of an input's text
  bool json = false;
};

// Returns the exit status: 10 solved, 0 unsolved, 1 error value, out of
// fuel or crash. Throws UsageError or InputError (status 2) for a command
// line or input that cannot be used.
int run_solve(const SolveArguments& arguments);

// One call as `zelk solve` makes it, with the plug-in's fuel profile sent
// too when `profile` (zelk profile): what came of it, not yet printed. A
// signal that `stop` (the caller's, alive until it has printed) receives
// ends the call, which is then marked interrupted.
struct SolveRun {
  SolveContext context;
  IsolatedCall call;
  SolveReport report;
};
SolveRun run_solve_call(const SolveArguments& arguments, bool profile,
                        const bench::StopSignals& stop);

// The options of a call that `zelk solve` and `zelk profile` share (all but
// --json), into `arguments`; --hyperparameters goes to `hyperparameters`
// and, once parsed, take_hyperparameters moves it in when it was given.
void add_call_options(CLI::App& command, SolveArguments& arguments, std::string& hyperparameters);
void take_hyperparameters(const CLI::App& command, SolveArguments& arguments,
                          const std::string& hyperparameters);

} // namespace zelk::host
