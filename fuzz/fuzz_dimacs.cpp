// Arbitrary bytes as a DIMACS file, read by the host and, when small
// enough, solved through the whole call.
//
// Invariants: the reader accepts the text or throws InputError, nothing
// else; an accepted formula has only literals within 1..V and reads back
// from its own DIMACS unchanged; solving it succeeds, every report has V
// values and a second report satisfies every clause; the call releases
// everything it allocated.
#include "challenge_data.h"
#include "dimacs.h"
#include "fuzz_support.h"
#include "input_error.h"
#include "verification.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>

namespace {

using zelk::fuzz::check;
using zelk::host::ChallengeRecord;

// Beyond this the search's flip limit and per-variable storage make one
// input too slow for fuzzing; reading is checked at any size.
constexpr uint64_t kLargestSolved = 5000;

std::span<const int32_t> literals(const zelk_clause& clause) {
  return {clause.data, clause.length};
}

std::span<const zelk_clause> clauses(const zelk_challenge& challenge) {
  return {challenge.clauses.data, challenge.clauses.length};
}

bool literals_in_range(const zelk_challenge& challenge) {
  for (const zelk_clause& clause : clauses(challenge)) {
    for (const int32_t literal : literals(clause)) {
      const int64_t magnitude = literal < 0 ? -static_cast<int64_t>(literal) : literal;
      if (magnitude < 1 || static_cast<uint64_t>(magnitude) > challenge.num_variables) {
        return false;
      }
    }
  }
  return true;
}

bool same_clauses(const zelk_challenge& a, const zelk_challenge& b) {
  return std::ranges::equal(clauses(a), clauses(b), [](const zelk_clause& x, const zelk_clause& y) {
    return std::ranges::equal(literals(x), literals(y));
  });
}

void check_round_trip(const zelk_challenge& challenge) {
  std::ostringstream written;
  zelk::host::write_dimacs(written, challenge, {"round trip"});
  const ChallengeRecord again = zelk::host::read_dimacs(written.str(), "written");
  check(again.get()->num_variables == challenge.num_variables &&
            same_clauses(*again.get(), challenge),
        "a formula reads back from its own DIMACS unchanged");
}

void check_solved(const ChallengeRecord& record) {
  const zelk_challenge& challenge = *record.get();
  zelk::fuzz::Recorder recorder;
  zelk_optional_text no_text{ZELK_NO_TEXT, zelk::fuzz::unreadable<uint8_t>(), 0};
  const int64_t before = zelk::fuzz::held_bytes();
  const std::string error = zelk::fuzz::take_error(
      entry_point(record.get(), recorder.context(), recorder.table(), &no_text));
  check(zelk::fuzz::held_bytes() == before, "the call releases what it allocated");
  check(error.empty(), "a formula the reader accepted is solved without error");
  const auto& reports = recorder.reports();
  check(reports.size() == 1 || reports.size() == 2, "one or two reports");
  for (const auto& report : reports) {
    check(report.size() == challenge.num_variables, "one value per variable");
  }
  check(reports.size() == 1 || zelk::host::satisfies(challenge, reports[1]),
        "the second report satisfies every clause");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  std::optional<ChallengeRecord> record;
  try {
    record.emplace(zelk::host::read_dimacs(text, "fuzzed.cnf"));
  } catch (const zelk::host::InputError& error) {
    check(error.file() == "fuzzed.cnf", "a rejection names the file");
    return 0;
  }
  const zelk_challenge& challenge = *record->get();
  check(literals_in_range(challenge), "accepted literals lie within 1..V");
  check_round_trip(challenge);
  if (challenge.num_variables <= kLargestSolved) {
    check_solved(*record);
  }
  return 0;
}
