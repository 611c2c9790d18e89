// The lines of a text file that carry something, numbered as in the file,
// for messages that name the line at fault.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace zelk::host {

struct NumberedLine {
  uint64_t number = 0; // from 1
  std::string_view text;
};

// `text`'s lines that are not blank (spaces, tabs, a carriage return).
inline std::vector<NumberedLine> numbered_lines(std::string_view text) {
  std::vector<NumberedLine> lines;
  uint64_t number = 0;
  while (!text.empty()) {
    const size_t newline = text.find('\n');
    const std::string_view line = text.substr(0, newline);
    ++number;
    if (line.find_first_not_of(" \t\r") != std::string_view::npos) {
      lines.push_back(NumberedLine{number, line});
    }
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
  }
  return lines;
}

} // namespace zelk::host
