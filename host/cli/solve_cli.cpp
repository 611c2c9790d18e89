// `zelk solve` on the command line: its options and help, and running it.
#include "command_list.h"
#include "help_texts.h"
#include "solve_command.h"

namespace zelk::host {
namespace {

// Parsing and running are two steps: the constructor only binds options to fields, the parser
// fills them, and run() uses them, so the object has to outlive the parse and must not be moved in
// between.
class SolveCommand final : public Command {
public:
  // Adds the subcommand to `app`; it fills this object when parsed.
  explicit SolveCommand(CLI::App& app);

  std::optional<int> run() override;

private:
  SolveArguments arguments_;
  // Held apart from arguments_, where the field is an optional: a plain string cannot tell an
  // option left out from one that was given, so run() decides that by the option's count.
  std::string hyperparameters_; // --hyperparameters, when given
  CLI::App* command_ = nullptr;
};

SolveCommand::SolveCommand(CLI::App& app) {
  // References to members, not local copies: the parser writes through them after this constructor
  // has returned.
  SolveArguments& arguments = arguments_;
  std::string& hyperparameters = hyperparameters_;
  CLI::App* solve = app.add_subcommand("solve", "solve one challenge in an isolated, metered call");
  add_call_options(*solve, arguments, hyperparameters);
  solve->add_flag("--json", arguments.json,
                  "print one JSON object: outcome, error, reports, assignment, verified, "
                  "fuel_budget, fuel_used, fuel_remaining, signature (each with a twin KEY_text "
                  "holding its digits as a string, exact in readers that round numbers past "
                  "2^53), memory {total, peak, held}, resources {cpu_seconds, max_rss}, "
                  "seconds, format (of these keys) and zelk_version");
  // The first operand is made a std::string so that the shared help texts and the literals between
  // them can be joined with +.
  solve->footer(std::string(kOutcomesHelp) +
                "\nMemory figures are bytes: total requested, peak held, held after the call "
                "minus held before. Resources are the call's process's: CPU seconds (user + "
                "system) and peak resident bytes. Seconds are the call's wall time, from its "
                "start (the plug-in loaded, the sandbox entered) until it returned, or its "
                "process ended. The c containment line says what contained the call.\n\n"
                "SIGINT (Ctrl-C), SIGTERM, SIGHUP or SIGQUIT during the call ends it: what it "
                "did until then is printed, with outcome interrupted (s UNKNOWN), and zelk exits "
                "with 128 + the signal.\n\n" +
                kExitStatuses);
  command_ = solve;
}

std::optional<int> SolveCommand::run() {
  if (!command_->parsed()) {
    return std::nullopt;
  }
  // Has to come after parsing, when the option's count is known, and before run_solve, which looks
  // only at arguments_; without it a text given by --hyperparameters would be dropped.
  take_hyperparameters(*command_, arguments_, hyperparameters_);
  return run_solve(arguments_);
}

} // namespace

std::unique_ptr<Command> make_solve_command(CLI::App& app) {
  return std::make_unique<SolveCommand>(app);
}

} // namespace zelk::host
