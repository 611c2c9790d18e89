// The command-line face of `zelk bench` and `zelk bench-merge`: their
// options on the zelk command line, and running whichever was given.
#pragma once

#include "bench_command.h"

#include <CLI/CLI.hpp>

#include <optional>

namespace zelk::host::bench {

class BenchCommands {
public:
  // Adds both subcommands to `app`; they fill this object when parsed.
  explicit BenchCommands(CLI::App& app);
  BenchCommands(const BenchCommands&) = delete;
  BenchCommands& operator=(const BenchCommands&) = delete;

  // After parsing: the exit status of the bench command given, or nothing
  // when the command line named another one.
  std::optional<int> run() const;

private:
  BenchArguments bench_arguments_;
  MergeArguments merge_arguments_;
  CLI::App* bench_ = nullptr;
  CLI::App* merge_ = nullptr;
};

} // namespace zelk::host::bench
