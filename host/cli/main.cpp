// zelk: the command-line host of zelk solver plug-ins. Parses the command
// line, runs the subcommand, and maps every failure to an exit status: 2 for
// a command line or input that cannot be used, 1 for anything else.
#include "arguments.h"
#include "bench_cli.h"
#include "generate_command.h"
#include "help_command.h"
#include "input_error.h"
#include "profile_command.h"
#include "report_command.h"
#include "solve_command.h"
#include "suggestion.h"
#include "sweep_cli.h"
#include "usage_error.h"
#include "version_command.h"
#include "written_output.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <iostream>

namespace {

constexpr int kBadUsage = 2;

int run(int argc, char** argv) {
  CLI::App app("zelk: solve satisfiability challenges with a zelk plug-in, each call in a "
               "forked child with its fuel, signature and memory metered",
               "zelk");
  app.require_subcommand(1);
  app.footer(zelk::host::kExitStatuses);

  zelk::host::SolveCommand solve(app);
  zelk::host::ProfileCommand profile(app);
  zelk::host::GenerateCommand generate(app);
  zelk::host::HelpCommand help(app);
  zelk::host::bench::BenchCommands bench_commands(app);
  zelk::host::sweep::SweepCommands sweep_commands(app);
  zelk::host::ReportCommand report(app);
  zelk::host::VersionCommand version(app);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int status = app.exit(error);
    // Help that could not be written is no success either.
    zelk::host::check_written(std::cout, zelk::host::kStdoutName);
    if (status == 0) {
      return 0;
    }
    if (const std::optional<std::string> hint =
            zelk::host::suggestion_for(app, std::vector<std::string>(argv + 1, argv + argc))) {
      std::cerr << "zelk: " << *hint << '\n';
    }
    return kBadUsage;
  }
  if (const std::optional<int> status = solve.run()) {
    return *status;
  }
  if (const std::optional<int> status = profile.run()) {
    return *status;
  }
  if (const std::optional<int> status = generate.run()) {
    return *status;
  }
  if (const std::optional<int> status = help.run()) {
    return *status;
  }
  if (const std::optional<int> status = bench_commands.run()) {
    return *status;
  }
  if (const std::optional<int> status = sweep_commands.run()) {
    return *status;
  }
  if (const std::optional<int> status = report.run()) {
    return *status;
  }
  if (const std::optional<int> status = version.run()) {
    return *status;
  }
  return kBadUsage;
}

} // namespace

int main(int argc, char** argv) {
  // A closed output is a write error that names it (exit 1), not a silent
  // death by signal.
  ::signal(SIGPIPE, SIG_IGN);
  try {
    return run(argc, argv);
  } catch (const zelk::host::InputError& error) {
    std::cerr << "zelk: " << error.what() << '\n';
    return kBadUsage;
  } catch (const zelk::host::UsageError& error) {
    std::cerr << "zelk: " << error.what() << '\n';
    return kBadUsage;
  } catch (const std::exception& error) {
    std::cerr << "zelk: " << error.what() << '\n';
    return 1;
  }
}
