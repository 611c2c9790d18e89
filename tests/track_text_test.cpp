// The Track text form: what it accepts, how it says no, and that formatting
// reads back to the same Track.
#include "challenges/satisfiability/challenge.h"
#include "challenges/satisfiability/track_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace {

using zelk_challenges::satisfiability::format_track;
using zelk_challenges::satisfiability::kTrackExpectation;
using zelk_challenges::satisfiability::parse_track;
using zelk_challenges::satisfiability::Track;

// Runs parse_track and format_track over tables of texts. An accepted text must give the exact
// Track and an empty error; a refused one must give a message holding both the particular reason
// and the general description of the expected form. The last tests bound the length of a message
// that quotes long input, and feed formatted tracks back through the parser.
struct Accepted {
  std::string_view text;
  Track track;
};

// Each row of the table instantiated below runs as a test of its own, which reads the row through
// GetParam().
class TrackTextAccepted : public testing::TestWithParam<Accepted> {};

TEST_P(TrackTextAccepted, ParsesToTheTrack) {
  const auto result = parse_track(GetParam().text);
  // An assertion that stops the test, because the track is read next and a refused text has none
  // to compare.
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.track(), GetParam().track);
  EXPECT_TRUE(result.error().empty());
}

// The keys may come in either order. Leading zeros are allowed and the digits stay decimal: 0300
// is 300, not the octal 192. The last row holds the largest 64-bit and 32-bit values, which still
// fit.
INSTANTIATE_TEST_SUITE_P(
    Texts, TrackTextAccepted,
    testing::Values(Accepted{"num_variables=100,clause_ratio_permille=4267", {100, 4267}},
                    Accepted{"clause_ratio_permille=4267,num_variables=100", {100, 4267}},
                    Accepted{"num_variables=0,clause_ratio_permille=0", {0, 0}},
                    Accepted{"num_variables=007,clause_ratio_permille=0300", {7, 300}},
                    Accepted{"num_variables=18446744073709551615,clause_ratio_permille=4294967295",
                             {UINT64_MAX, UINT32_MAX}}));

struct Rejected {
  std::string_view text;
  std::string_view reason; // a part of the message that says what is wrong
};

class TrackTextRejected : public testing::TestWithParam<Rejected> {};

TEST_P(TrackTextRejected, SaysWhyAndWhatIsExpected) {
  const auto result = parse_track(GetParam().text);
  // Stops here if the text was accepted, as there would be no message to search.
  ASSERT_FALSE(result.ok()) << GetParam().text;
  const std::string message(result.error());
  EXPECT_NE(message.find(GetParam().reason), std::string::npos) << message;
  EXPECT_NE(message.find(kTrackExpectation), std::string::npos) << message;
}

// Repeated keys are refused even when their values agree, and spaces are not trimmed. A pair
// splits at its first '=', so "1=2" is a value, and ';' does not separate pairs, so the rest of
// that text becomes the value. An unknown key or a bad value is reported ahead of a missing key,
// as with "num_variables=1,ratio=2". The last two rows are 2^64 and 2^32, one past each limit.
INSTANTIATE_TEST_SUITE_P(
    Texts, TrackTextRejected,
    testing::Values(
        Rejected{"", "empty track"},
        Rejected{"num_variables=100", "missing key clause_ratio_permille"},
        Rejected{"clause_ratio_permille=4267", "missing key num_variables"},
        Rejected{"num_variables=1,num_variables=2,clause_ratio_permille=3",
                 "num_variables appears more than once"},
        Rejected{"num_variables=1,clause_ratio_permille=2,clause_ratio_permille=2",
                 "clause_ratio_permille appears more than once"},
        Rejected{"num_variables=1,clause_ratio_permille=2,seed=3", "unknown key 'seed'"},
        Rejected{"num_variables=1,ratio=2", "unknown key 'ratio'"},
        Rejected{" num_variables=1,clause_ratio_permille=2", "unknown key ' num_variables'"},
        Rejected{"NUM_VARIABLES=1,clause_ratio_permille=2", "unknown key 'NUM_VARIABLES'"},
        Rejected{"num_variables=1,clause_ratio_permille=2,", "empty key=value pair"},
        Rejected{",num_variables=1,clause_ratio_permille=2", "empty key=value pair"},
        Rejected{"num_variables,clause_ratio_permille=2", "'num_variables' is not a key=value"},
        Rejected{"num_variables=,clause_ratio_permille=2", "the value '' of num_variables"},
        Rejected{"num_variables=-1,clause_ratio_permille=2", "the value '-1' of num_variables"},
        Rejected{"num_variables=+1,clause_ratio_permille=2", "the value '+1' of num_variables"},
        Rejected{"num_variables=1 ,clause_ratio_permille=2", "the value '1 ' of num_variables"},
        Rejected{"num_variables=0x10,clause_ratio_permille=2", "the value '0x10'"},
        Rejected{"num_variables=1=2,clause_ratio_permille=2", "the value '1=2'"},
        Rejected{"num_variables=1;clause_ratio_permille=2",
                 "the value '1;clause_ratio_permille=2'"},
        Rejected{"num_variables=18446744073709551616,clause_ratio_permille=2",
                 "from 0 to 18446744073709551615"},
        Rejected{"num_variables=1,clause_ratio_permille=4294967296",
                 "of clause_ratio_permille is not a decimal number from 0 to 4294967295"}));

TEST(TrackText, LongInputIsQuotedShortened) {
  const std::string key(500, 'k');
  const auto result = parse_track(key + "=1,clause_ratio_permille=2");
  ASSERT_FALSE(result.ok());
  const std::string message(result.error());
  // Of the 500 characters, 40 are quoted, followed by three dots inside the quotes.
  EXPECT_NE(message.find("unknown key '" + key.substr(0, 40) + "...'"), std::string::npos)
      << message;
  EXPECT_NE(message.find(kTrackExpectation), std::string::npos) << message;
  // Quoting the key in full would take at least 500 bytes, so this bound fails if the shortening
  // is lost, while leaving room for the expectation text.
  EXPECT_LT(message.size(), 300u);
}

TEST(TrackText, FormatReadsBackToTheSameTrack) {
  // Zero and the largest values mark the ends of both ranges; the largest pair also gives the
  // longest text, with 20 and 10 digits.
  const Track tracks[] = {{100, 4267}, {0, 0}, {UINT64_MAX, UINT32_MAX}};
  for (const Track& track : tracks) {
    const auto text = format_track(track);
    const auto result = parse_track(text.view());
    ASSERT_TRUE(result.ok()) << text.view() << ": " << result.error();
    EXPECT_EQ(result.track(), track) << text.view();
  }
  // Reading back would accept either key order, so the exact text is fixed here: num_variables
  // first, and no padding or digit grouping.
  EXPECT_EQ(format_track({1000000, 4267}).view(),
            "num_variables=1000000,clause_ratio_permille=4267");
}

} // namespace
