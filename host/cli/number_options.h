// Numbers on the command line, read strictly: plain decimal digits within
// the option's range, nothing else (no sign, no hex or octal, no exponent,
// no silent clamping). A bad value is a usage error (status 2) that names
// the option and the range.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace zelk::host {

// More workers than this (--jobs) would be a typo, whatever the machine.
inline constexpr uint64_t kMaxJobs = 1 << 20;

// `text` as a whole number from `low` to `high`. Throws UsageError.
uint64_t whole_number_argument(std::string_view option, std::string_view text, uint64_t low,
                               uint64_t high);

// `text` as a number of seconds from `low` to `high`: digits with an
// optional fraction ("90", "1.5"). Throws UsageError. For time limits.
double seconds_argument(std::string_view option, std::string_view text, double low, double high);

// Adds `name` to `command`, stored in `target` through whole_number_argument.
template <class Int>
CLI::Option* add_whole_number_option(CLI::App& command, const std::string& name, Int& target,
                                     const std::string& description, uint64_t low, uint64_t high) {
  return command.add_option_function<std::string>(
      name,
      [&target, name, low, high](const std::string& text) {
        target = static_cast<Int>(whole_number_argument(name, text, low, high));
      },
      description);
}

} // namespace zelk::host
