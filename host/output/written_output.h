// Results are only results once written: a write that failed (a full disk,
// a closed pipe) is an error naming the output, never a success.
#pragma once

#include <ostream>
#include <stdexcept>
#include <string>

namespace zelk::host {

// The name standard output goes by in messages.
inline constexpr const char* kStdoutName = "standard output";

// The command line prints what() and exits with status 1.
class OutputError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Flushes `out` and throws OutputError naming `name` (with the system's
// reason) if anything written to it has failed.
void check_written(std::ostream& out, const std::string& name);

} // namespace zelk::host
