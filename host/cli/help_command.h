// `zelk help`: the plug-in's own help text, printed by the plug-in in an
// isolated call (its help is metered code like the rest of it).
#pragma once

#include <CLI/CLI.hpp>

#include <optional>

#include <string>

namespace zelk::host {

// Returns 0, or 1 when the plug-in's process ended abnormally. Throws
// UsageError when the plug-in cannot be loaded.
int run_help(const std::string& plugin_path);

// `zelk help` on the command line.
class HelpCommand {
public:
  explicit HelpCommand(CLI::App& app);
  HelpCommand(const HelpCommand&) = delete;
  HelpCommand& operator=(const HelpCommand&) = delete;

  // After parsing: the exit status, or nothing when another command was given.
  std::optional<int> run() const;

private:
  std::string plugin_;
  CLI::App* command_ = nullptr;
};

} // namespace zelk::host
