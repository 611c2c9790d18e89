// The command-line face of `zelk sweep` and `zelk sweep-merge`.
#pragma once

#include "sweep_command.h"

#include <CLI/CLI.hpp>

#include <optional>

namespace zelk::host::sweep {

class SweepCommands {
public:
  // Adds both subcommands to `app`; they fill this object when parsed.
  explicit SweepCommands(CLI::App& app);
  SweepCommands(const SweepCommands&) = delete;
  SweepCommands& operator=(const SweepCommands&) = delete;

  // After parsing: the exit status of the command given, or nothing when
  // the command line named another one.
  std::optional<int> run() const;

private:
  SweepArguments sweep_arguments_;
  SweepMergeArguments merge_arguments_;
  CLI::App* sweep_ = nullptr;
  CLI::App* merge_ = nullptr;
};

} // namespace zelk::host::sweep
