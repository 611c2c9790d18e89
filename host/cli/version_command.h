// `zelk version` and `zelk --version`: the version of zelk, the plug-in ABI
// it calls, the LLVM its metering pass is built for and its JSON format.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

namespace zelk::host {

// The lines both print; the first is "zelk VERSION".
std::string version_text();

class VersionCommand {
public:
  // Adds the subcommand and the --version (-V) flag to `app`.
  explicit VersionCommand(CLI::App& app);
  VersionCommand(const VersionCommand&) = delete;
  VersionCommand& operator=(const VersionCommand&) = delete;

  // After parsing: the exit status, or nothing when another command was given.
  std::optional<int> run() const;

private:
  CLI::App* command_ = nullptr;
};

} // namespace zelk::host
