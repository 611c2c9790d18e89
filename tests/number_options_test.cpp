// Numbers on the command line: plain decimal within the range, or a usage
// error that names the option, the range and the text.
#include "number_options.h"
#include "usage_error.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using zelk::host::seconds_argument;
using zelk::host::UsageError;
using zelk::host::whole_number_argument;

// Turns the outcome into text, so an argument wrongly let through shows up as "accepted" in the
// mismatch. Exceptions other than UsageError pass through and fail the test.
std::string refusal(const auto& parse) {
  try {
    parse();
  } catch (const UsageError& error) {
    return error.what();
  }
  return "accepted";
}

// Both ends of the range are inclusive, and leading zeros do not change the base. The refused
// texts mix values just outside 1 to 8 with forms strtoull would take, such as " 1" and "+1"; both
// kinds get the same message.
TEST(NumberOptions, WholeNumbers) {
  EXPECT_EQ(whole_number_argument("--jobs", "1", 1, 8), 1u);
  EXPECT_EQ(whole_number_argument("--jobs", "0008", 1, 8), 8u) << "decimal, not octal";
  EXPECT_EQ(whole_number_argument("--seeds", "18446744073709551615", 0, UINT64_MAX), UINT64_MAX);
  for (const char* text :
       {"0", "9", "", "-1", "+1", "0x1", "1e0", " 1", "1 ", "1.0", "18446744073709551616"}) {
    EXPECT_EQ(refusal([&] { whole_number_argument("--jobs", text, 1, 8); }),
              "--jobs: expected a whole number from 1 to 8, got '" + std::string(text) + "'")
        << text;
  }
}

// A decimal point needs digits on both sides: "1.5" passes, "1." and ".5" do not. Exponents,
// "inf", "nan" and hex floats are refused although strtod reads them. The limit 1e6 appears as
// 1e+06 in the message, yet "1e3" is not valid input.
TEST(NumberOptions, Seconds) {
  EXPECT_DOUBLE_EQ(seconds_argument("--timeout", "90", 0, 1e6), 90);
  EXPECT_DOUBLE_EQ(seconds_argument("--timeout", "1.5", 0, 1e6), 1.5);
  EXPECT_DOUBLE_EQ(seconds_argument("--timeout", "0.001", 0.001, 1e6), 0.001);
  for (const char* text :
       {"", ".", "1.", ".5", "-1", "1e3", "inf", "nan", "0x1p3", "1,5", "2000000", "0.0001"}) {
    EXPECT_EQ(refusal([&] { seconds_argument("--timeout", text, 0.001, 1e6); }),
              "--timeout: expected a number of seconds from 0.001 to 1e+06, got '" +
                  std::string(text) + "'")
        << text;
  }
}

} // namespace
