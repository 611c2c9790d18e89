/*
 * Converts a Track to and from its key=value text. parse_track cuts the text at commas and hands
 * each piece to read_pair, which checks it and records it in a shared Fields; the first bad piece
 * ends the parse with its message. Only after the last piece can a missing key be noticed. Failure
 * messages are built in the result's own fixed buffer, so long ones are cut instead of allocated.
 */
#include "track_text.h"

#include <cstdarg>
#include <cstdio>

namespace zelk_challenges::satisfiability {
namespace {

constexpr std::string_view kNumVariables = "num_variables";
constexpr std::string_view kClauseRatio = "clause_ratio_permille";

constexpr const char* kExample = "num_variables=1000,clause_ratio_permille=4267";

// User text quoted in a message is cut to this many bytes.
constexpr int kQuoteLimit = 40;

// A string_view has no terminator, so messages print it with %.*s and this length as the
// precision. A 41-byte text prints 40 bytes followed by the ellipsis.
int quote_length(std::string_view text) {
  return text.size() > kQuoteLimit ? kQuoteLimit : static_cast<int>(text.size());
}

const char* quote_ellipsis(std::string_view text) {
  return text.size() > kQuoteLimit ? "..." : "";
}

// A decimal number of at most `largest`; no sign, no spaces, at least one
// digit. Returns false on anything else, overflow included.
bool parse_decimal(std::string_view digits, uint64_t largest, uint64_t& value) {
  if (digits.empty()) {
    return false;
  }
  value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') {
      return false;
    }
    const auto digit = static_cast<uint64_t>(c - '0');
    // Tests value * 10 + digit <= largest without computing a sum that could wrap. With largest
    // 4294967295 and value 429496729, digit 5 gives the limit 429496729 and passes, while digit 6
    // gives 429496728 and is refused. The subtraction needs largest to be at least 9.
    if (value > (largest - digit) / 10) {
      return false;
    }
    value = value * 10 + digit;
  }
  return true;
}

// What the pairs seen so far have set.
struct Fields {
  // Separate flags are needed because 0 is an accepted value, so a zero in the track can't tell
  // whether its key was given.
  bool has_num_variables = false;
  bool has_clause_ratio = false;
  Track track{};
};

// Reads one `key=value` pair into `fields`. Success carries no meaning
// beyond "go on"; a failure is the message for the whole text.
TrackTextResult read_pair(std::string_view pair, Fields& fields) {
  // Reached by a leading, trailing or doubled comma, since the split then yields an empty piece.
  if (pair.empty()) {
    return TrackTextResult::failure("empty key=value pair");
  }
  const size_t equals = pair.find('=');
  if (equals == std::string_view::npos) {
    return TrackTextResult::failure("'%.*s%s' is not a key=value pair", quote_length(pair),
                                    pair.data(), quote_ellipsis(pair));
  }
  const std::string_view key = pair.substr(0, equals);
  const std::string_view value = pair.substr(equals + 1);
  const bool is_num_variables = key == kNumVariables;
  if (!is_num_variables && key != kClauseRatio) {
    return TrackTextResult::failure(
        "unknown key '%.*s%s' (the keys are num_variables and clause_ratio_permille)",
        quote_length(key), key.data(), quote_ellipsis(key));
  }
  // Bound by reference, so setting it below marks the key in `fields` and a second occurrence is
  // caught even when its value is the same.
  bool& seen = is_num_variables ? fields.has_num_variables : fields.has_clause_ratio;
  if (seen) {
    // The key is printed uncut because it has already matched one of the two known names.
    return TrackTextResult::failure("key %.*s appears more than once", static_cast<int>(key.size()),
                                    key.data());
  }
  seen = true;
  const uint64_t largest = is_num_variables ? UINT64_MAX : UINT32_MAX;
  uint64_t number = 0;
  if (!parse_decimal(value, largest, number)) {
    return TrackTextResult::failure(
        "the value '%.*s%s' of %.*s is not a decimal number from 0 to %llu", quote_length(value),
        value.data(), quote_ellipsis(value), static_cast<int>(key.size()), key.data(),
        static_cast<unsigned long long>(largest));
  }
  if (is_num_variables) {
    fields.track.num_variables = number;
  } else {
    // The cast loses nothing: parse_decimal was held to UINT32_MAX for this key.
    fields.track.clause_ratio_permille = static_cast<uint32_t>(number);
  }
  return TrackTextResult::success(fields.track);
}

} // namespace

TrackTextResult TrackTextResult::success(const Track& track) {
  TrackTextResult result;
  result.ok_ = true;
  result.track_ = track;
  return result;
}

TrackTextResult TrackTextResult::failure(const char* format, ...) {
  TrackTextResult result;
  va_list arguments;
  va_start(arguments, format);
  const int written = std::vsnprintf(result.error_, sizeof result.error_, format, arguments);
  va_end(arguments);
  // vsnprintf returns the length the full message would have had, so it is clamped to the last
  // byte of the buffer. A message that fills the buffer leaves room for the terminator alone, and
  // the expectation text is then dropped.
  size_t length = written < 0 ? 0 : static_cast<size_t>(written);
  length = length < sizeof result.error_ ? length : sizeof result.error_ - 1;
  const int tail = std::snprintf(
      result.error_ + length, sizeof result.error_ - length, "; expected %.*s, such as %s",
      static_cast<int>(kTrackExpectation.size()), kTrackExpectation.data(), kExample);
  length += tail < 0 ? 0 : static_cast<size_t>(tail);
  result.error_length_ = length < sizeof result.error_ ? length : sizeof result.error_ - 1;
  return result;
}

TrackTextResult parse_track(std::string_view text) {
  if (text.empty()) {
    return TrackTextResult::failure("empty track");
  }
  Fields fields;
  for (std::string_view rest = text;;) {
    const size_t comma = rest.find(',');
    // Without a comma the count is npos, and substr then takes the whole remainder as the last
    // pair.
    TrackTextResult pair = read_pair(rest.substr(0, comma), fields);
    if (!pair.ok()) {
      return pair;
    }
    if (comma == std::string_view::npos) {
      break;
    }
    rest.remove_prefix(comma + 1);
  }
  if (!fields.has_num_variables || !fields.has_clause_ratio) {
    // At least one pair has been accepted by now and each sets a flag, so no more than one key can
    // be missing.
    const std::string_view missing = fields.has_num_variables ? kClauseRatio : kNumVariables;
    return TrackTextResult::failure("missing key %.*s", static_cast<int>(missing.size()),
                                    missing.data());
  }
  return TrackTextResult::success(fields.track);
}

TrackText format_track(const Track& track) {
  TrackText text;
  const int written = std::snprintf(
      text.text_, sizeof text.text_, "%.*s=%llu,%.*s=%u", static_cast<int>(kNumVariables.size()),
      kNumVariables.data(), static_cast<unsigned long long>(track.num_variables),
      static_cast<int>(kClauseRatio.size()), kClauseRatio.data(), track.clause_ratio_permille);
  // The longest text is 13 + 1 + 20 + 1 + 21 + 1 + 10 = 67 characters, so the output is never cut
  // and the return value is the true length.
  text.length_ = static_cast<size_t>(written);
  return text;
}

} // namespace zelk_challenges::satisfiability
