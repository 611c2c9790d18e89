// Figures as the page prints them, the same in every table, and cells that
// hold them.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace zelk::host::report {

// `value` with `digits` after the point.
std::string fixed(double value, int digits);
std::string optional_fixed(const std::optional<double>& value, int digits);
// Empty when absent.
std::string optional_number(const std::optional<int64_t>& value);
// The shortest text that reads back as `value`.
std::string shortest(double value);
// `text` as a JSON string, any byte that is not UTF-8 replaced.
std::string json_string(const std::string& text);

// <td class="css_class">text</td>, the text escaped.
void td(std::ostream& out, const std::string& text, const char* css_class = nullptr);

} // namespace zelk::host::report
