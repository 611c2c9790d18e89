// Arbitrary bytes as the Track's text form.
//
// Invariants: no crash and no storage (neither direction allocates); an
// accepted text is exactly two key=value pairs naming both keys, with
// decimal values, and formatting its Track reads back to the same Track; a
// rejection names the expected form.
#include "challenges/satisfiability/track_text.h"
#include "fuzz_support.h"

#include <cstdint>
#include <string_view>

namespace {

namespace sat = zelk_challenges::satisfiability;
using zelk::fuzz::check;

bool is_decimal(std::string_view digits) {
  return !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
}

// Independent of the parser: splits at the one comma and the equals signs.
bool has_the_form(std::string_view text) {
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos || text.find(',', comma + 1) != std::string_view::npos) {
    return false;
  }
  bool keys[2] = {false, false};
  for (const std::string_view pair : {text.substr(0, comma), text.substr(comma + 1)}) {
    const size_t equals = pair.find('=');
    if (equals == std::string_view::npos || !is_decimal(pair.substr(equals + 1))) {
      return false;
    }
    const std::string_view key = pair.substr(0, equals);
    keys[0] = keys[0] || key == "num_variables";
    keys[1] = keys[1] || key == "clause_ratio_permille";
  }
  return keys[0] && keys[1];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  const int64_t before = zelk::fuzz::held_bytes();
  const sat::TrackTextResult result = sat::parse_track(text);
  if (result.ok()) {
    check(has_the_form(text), "an accepted text has the key=value,key=value form");
    check(result.error().empty(), "success carries no message");
    const sat::TrackText formatted = sat::format_track(result.track());
    const sat::TrackTextResult again = sat::parse_track(formatted.view());
    check(again.ok() && again.track() == result.track(), "the formatted text reads back");
  } else {
    check(result.error().find(sat::kTrackExpectation) != std::string_view::npos,
          "a rejection names the expected form");
  }
  check(zelk::fuzz::held_bytes() == before, "reading a track allocates nothing");
  return 0;
}
