// Bad input read by the host: what was wrong, in which file, on which line.
// Readers throw it; the command line prints what() and exits with status 2.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace zelk::host {

class InputError : public std::runtime_error {
public:
  // `line` 0 means the error belongs to the file as a whole.
  InputError(std::string file, uint64_t line, const std::string& message)
      : std::runtime_error(format(file, line, message)), file_(std::move(file)), line_(line) {}

  const std::string& file() const { return file_; }
  uint64_t line() const { return line_; }

private:
  static std::string format(const std::string& file, uint64_t line, const std::string& message) {
    return line == 0 ? file + ": " + message : file + ":" + std::to_string(line) + ": " + message;
  }

  std::string file_;
  uint64_t line_;
};

} // namespace zelk::host
