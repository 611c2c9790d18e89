/*
 * Builds the subcommands by calling a table of maker functions on one app, and hands their
 * ownership to the caller.
 */
#include "command_list.h"

namespace zelk::host {

std::vector<std::unique_ptr<Command>> commands(CLI::App& app) {
  using Maker = std::unique_ptr<Command> (*)(CLI::App&);
  // Makers run in this order, so it is also the order in which the app receives its subcommands.
  static constexpr Maker kMakers[] = {
      make_solve_command,   make_profile_command,     make_generate_command,
      make_help_command,    make_bench_command,       make_bench_merge_command,
      make_sweep_command,   make_sweep_merge_command, make_report_command,
      make_version_command,
  };
  std::vector<std::unique_ptr<Command>> made;
  for (const Maker make : kMakers) {
    made.push_back(make(app));
  }
  return made;
}

} // namespace zelk::host
