// zelk: the command-line host of zelk solver plug-ins. Parses the command
// line, runs the subcommand, and maps every failure to an exit status: 2 for
// a command line or input that cannot be used, 1 for anything else.
#include "command_list.h"
#include "help_texts.h"
#include "input_error.h"
#include "suggestion.h"
#include "usage_error.h"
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

  const std::vector<std::unique_ptr<zelk::host::Command>> commands = zelk::host::commands(app);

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
  for (const std::unique_ptr<zelk::host::Command>& command : commands) {
    if (const std::optional<int> status = command->run()) {
      return *status;
    }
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
