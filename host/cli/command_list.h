// zelk's commands, in the order its help lists them. A command is a Command
// in a file of its own (NAME_cli.cpp) that makes it; adding one is that file
// and its line in commands().
#pragma once

#include "command.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <vector>

namespace zelk::host {

std::unique_ptr<Command> make_solve_command(CLI::App& app);
std::unique_ptr<Command> make_profile_command(CLI::App& app);
std::unique_ptr<Command> make_generate_command(CLI::App& app);
std::unique_ptr<Command> make_help_command(CLI::App& app);
std::unique_ptr<Command> make_bench_command(CLI::App& app);
std::unique_ptr<Command> make_bench_merge_command(CLI::App& app);
std::unique_ptr<Command> make_sweep_command(CLI::App& app);
std::unique_ptr<Command> make_sweep_merge_command(CLI::App& app);
std::unique_ptr<Command> make_report_command(CLI::App& app);
std::unique_ptr<Command> make_version_command(CLI::App& app);

// Every command, each added to `app`.
std::vector<std::unique_ptr<Command>> commands(CLI::App& app);

} // namespace zelk::host
