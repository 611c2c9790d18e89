// Bad input read by the host: what was wrong, in which file, on which line
// (and column, where the reader knows it).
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
      : InputError(std::move(file), line, 0, message) {}
  // `column` counts bytes from 1; 0 means the whole line.
  InputError(std::string file, uint64_t line, uint64_t column, const std::string& message)
      : std::runtime_error(format(file, line, column, message)), file_(std::move(file)),
        line_(line) {}

  const std::string& file() const { return file_; }
  uint64_t line() const { return line_; }

private:
  static std::string format(const std::string& file, uint64_t line, uint64_t column,
                            const std::string& message) {
    if (line == 0) {
      return file + ": " + message;
    }
    const std::string at = column == 0 ? "" : ":" + std::to_string(column);
    return file + ":" + std::to_string(line) + at + ": " + message;
  }

  std::string file_;
  uint64_t line_;
};

} // namespace zelk::host
