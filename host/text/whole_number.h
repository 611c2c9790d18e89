// A whole field of decimal digits as an unsigned number: no sign, no blanks,
// nothing after the digits, no value past the type's range.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>

namespace zelk::host {

template <class Unsigned>
std::optional<Unsigned> parse_whole_number(std::string_view text) {
  Unsigned value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end) {
    return std::nullopt;
  }
  return value;
}

} // namespace zelk::host
