/*
 * Turns option text into numbers, or throws a UsageError that names the option, the accepted range
 * and the quoted text. Both readers describe the range first, then test form and bounds, and share
 * one function for the refusal.
 */
#include "number_options.h"

#include "untrusted_text.h"
#include "usage_error.h"
#include "whole_number.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace zelk::host {
namespace {

// Empty text is refused explicitly, since a search for a non-digit finds none in it.
bool all_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string seconds_text(double seconds) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

// Marked as never returning, so callers may use the parsed value right after the test.
[[noreturn]] void refuse(std::string_view option, std::string_view text,
                         const std::string& wanted) {
  throw UsageError(std::string(option) + ": expected " + wanted + ", got " + in_quotes(text));
}

} // namespace

uint64_t whole_number_argument(std::string_view option, std::string_view text, uint64_t low,
                               uint64_t high) {
  const std::string wanted =
      "a whole number from " + std::to_string(low) + " to " + std::to_string(high);
  const std::optional<uint64_t> value = parse_whole_number<uint64_t>(text);
  // Both bounds are inclusive. With 1 to 8, "8" is accepted and "9" is refused, not lowered to 8.
  if (!value || *value < low || *value > high) {
    refuse(option, text, wanted);
  }
  return *value;
}

double seconds_argument(std::string_view option, std::string_view text, double low, double high) {
  const std::string wanted =
      "a number of seconds from " + seconds_text(low) + " to " + seconds_text(high);
  const size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  // Without a point the fraction counts as "0", so "90" passes. "5." and ".5" each leave an empty
  // part and are refused, and "1.2.3" leaves "2.3", which is not all digits.
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view("0") : text.substr(point + 1);
  if (!all_digits(whole) || !all_digits(fraction)) {
    refuse(option, text, wanted);
  }
  double value = 0;
  // The digit test has already ruled out "inf", "nan" and "1e3", which from_chars would read, so
  // the stop position needs no test.
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || !std::isfinite(value) || value < low || value > high) {
    refuse(option, text, wanted);
  }
  return value;
}

} // namespace zelk::host
