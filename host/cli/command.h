// One subcommand of zelk. Made with the command line it joins, it adds its
// subcommand there with its options and help; once the command line is
// parsed, it runs when it was the one named.
#pragma once

#include <optional>

namespace zelk::host {

class Command {
public:
  Command() = default;
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;
  virtual ~Command() = default;

  // After parsing: the exit status, or nothing when another command was given.
  virtual std::optional<int> run() = 0;
};

} // namespace zelk::host
