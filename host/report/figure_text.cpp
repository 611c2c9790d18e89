/*
 * Turns numbers and strings into the text that the page's tables and JSON hold, with absent values
 * becoming empty text.
 */
#include "figure_text.h"

#include "html_text.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdio>

namespace zelk::host::report {

using Json = nlohmann::json;

std::string fixed(double value, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

std::string optional_number(const std::optional<int64_t>& value) {
  return value ? std::to_string(*value) : "";
}

std::string optional_fixed(const std::optional<double>& value, int digits) {
  return value ? fixed(*value, digits) : "";
}

std::string json_string(const std::string& text) {
  // The library's default handler throws on invalid UTF-8; with replace, a path or message with
  // stray bytes still gives a valid string.
  return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string shortest(double value) {
  // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308, so
  // 32 are enough.
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return error == std::errc() ? std::string(text, end) : "0";
}

void td(std::ostream& out, const std::string& text, const char* css_class) {
  out << "<td" << (css_class ? std::string(" class=\"") + css_class + "\"" : "") << '>'
      << html_escaped(text) << "</td>";
}

} // namespace zelk::host::report
