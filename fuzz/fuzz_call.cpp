// The whole call with a challenge built from the fuzzer's bytes: any clause
// lists, literals including 0 and the extremes, variable counts from 0 to a
// few million and past the largest signed 64-bit value, records whose
// length exceeds their capacity, and a callback that refuses some reports.
//
// Invariants: no crash and no read outside the records (slack past each
// record's length and every capacity-0 placeholder are unreadable); every
// report has num_variables values, the first all false; the call fails
// exactly where the input breaks the ABI, with the panic error value;
// a second report satisfies every clause; the held bytes end where they
// started.
#include "challenge_data.h"
#include "fuzz_support.h"
#include "verification.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <sanitizer/asan_interface.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using zelk::fuzz::check;

constexpr uint64_t kFirstOverflowingCount = uint64_t{1} << 63;

// Variable counts stay small enough that one call allocates at most a few
// hundred megabytes and its search ends in well under a second; counts from
// 2^63 on fail before any allocation.
uint64_t consume_num_variables(FuzzedDataProvider& input) {
  const auto kind = input.ConsumeIntegralInRange<uint8_t>(0, 99);
  if (kind < 75) {
    return input.ConsumeIntegralInRange<uint64_t>(0, 40);
  }
  if (kind < 97) {
    return input.ConsumeIntegralInRange<uint64_t>(0, 5000);
  }
  if (kind < 98) {
    // Rare and spread by magnitude: a call with 2^21 variables takes a few
    // hundred milliseconds here.
    const auto bits = input.ConsumeIntegralInRange<unsigned>(13, 21);
    return input.ConsumeIntegralInRange<uint64_t>(uint64_t{1} << (bits - 1), uint64_t{1} << bits);
  }
  return input.ConsumeIntegralInRange<uint64_t>(kFirstOverflowingCount, UINT64_MAX);
}

// Mostly literals near the variable range (one past it included), some of
// the values that break the literal convention.
int32_t consume_literal(FuzzedDataProvider& input, uint64_t num_variables) {
  const auto kind = input.ConsumeIntegralInRange<uint8_t>(0, 15);
  if (kind < 12) {
    const uint64_t largest = (num_variables < 64 ? num_variables : 64) + 1;
    const auto magnitude = static_cast<int32_t>(input.ConsumeIntegralInRange<uint64_t>(1, largest));
    return input.ConsumeBool() ? magnitude : -magnitude;
  }
  switch (kind) {
  case 12:
    return 0;
  case 13:
    return INT32_MIN;
  case 14:
    return input.ConsumeBool() ? INT32_MAX : -INT32_MAX;
  default:
    return input.ConsumeIntegral<int32_t>();
  }
}

// Capacity for a record of `length` elements: usually some slack, rarely
// less than the length (a malformed record the plug-in must refuse).
uint64_t consume_capacity(FuzzedDataProvider& input, uint64_t length) {
  const auto kind = input.ConsumeIntegralInRange<uint8_t>(0, 31);
  if (kind == 0 && length > 0) {
    return input.ConsumeIntegralInRange<uint64_t>(0, length - 1);
  }
  return length + (kind < 24 ? 0 : input.ConsumeIntegralInRange<uint64_t>(1, 3));
}

// Elements past a record's length are poisoned, so reading them is an
// AddressSanitizer report.
template <class T>
class RecordStorage {
public:
  RecordStorage(uint64_t capacity, uint64_t length)
      : elements_(capacity), capacity_(capacity), length_(length) {}
  RecordStorage(RecordStorage&&) = default;
  ~RecordStorage() {
    if (poisoned_) {
      ASAN_UNPOISON_MEMORY_REGION(elements_.data(), elements_.size() * sizeof(T));
    }
  }

  std::vector<T>& elements() { return elements_; }
  T* data() { return capacity_ == 0 ? zelk::fuzz::unreadable<T>() : elements_.data(); }

  void poison_slack() {
    if (length_ < capacity_) {
      ASAN_POISON_MEMORY_REGION(elements_.data() + length_, (capacity_ - length_) * sizeof(T));
      poisoned_ = true;
    }
  }

private:
  std::vector<T> elements_;
  uint64_t capacity_;
  uint64_t length_;
  bool poisoned_ = false;
};

// A challenge record built from the input, with what the oracle needs.
class FuzzedChallenge {
public:
  explicit FuzzedChallenge(FuzzedDataProvider& input) {
    data_.num_variables = consume_num_variables(input);
    const uint64_t seed = input.ConsumeIntegral<uint64_t>();
    for (int i = 0; i < 8; ++i) {
      data_.seed[i] = static_cast<uint8_t>(seed >> (8 * i));
    }
    const uint64_t count = input.ConsumeIntegralInRange<uint64_t>(0, 48);
    const uint64_t list_capacity = consume_capacity(input, count);
    malformed_ = list_capacity < count;
    const bool long_clauses = input.ConsumeIntegralInRange<uint8_t>(0, 15) == 0;
    for (uint64_t i = 0; i < list_capacity && i < count; ++i) {
      add_clause(input, long_clauses ? 200 : 12);
    }
    RecordStorage<zelk_clause>& list = list_.emplace(list_capacity, count);
    for (uint64_t i = 0; i < clauses_.size(); ++i) {
      list.elements()[i] = clause_records_[i];
    }
    for (auto& clause : clauses_) {
      clause.poison_slack();
    }
    list.poison_slack();
    record_.clauses = zelk_clause_list{list_capacity, list.data(), count};
    for (int i = 0; i < 32; ++i) {
      record_.seed[i] = data_.seed[i];
    }
    record_.num_variables = data_.num_variables;
  }

  const zelk_challenge* record() const { return &record_; }
  const zelk::host::ChallengeData& data() const { return data_; }
  uint64_t num_variables() const { return data_.num_variables; }
  bool overflows() const { return data_.num_variables >= kFirstOverflowingCount; }
  // A record whose length exceeds its capacity.
  bool malformed() const { return malformed_; }
  // Every literal of a well-formed clause names a variable of the challenge.
  bool literals_in_range() const { return literals_in_range_; }

private:
  void add_clause(FuzzedDataProvider& input, uint64_t longest) {
    const uint64_t length = input.ConsumeIntegralInRange<uint64_t>(0, longest);
    const uint64_t capacity = consume_capacity(input, length);
    RecordStorage<int32_t> storage(capacity, length);
    std::vector<int32_t> literals;
    for (uint64_t i = 0; i < length && i < capacity; ++i) {
      const int32_t literal = consume_literal(input, data_.num_variables);
      storage.elements()[i] = literal;
      literals.push_back(literal);
      literals_in_range_ = literals_in_range_ && names_a_variable(literal);
    }
    malformed_ = malformed_ || capacity < length;
    clause_records_.push_back(zelk_clause{capacity, storage.data(), length});
    clauses_.push_back(std::move(storage));
    data_.clauses.push_back(std::move(literals));
  }

  bool names_a_variable(int32_t literal) const {
    const int64_t magnitude = literal < 0 ? -static_cast<int64_t>(literal) : literal;
    return magnitude >= 1 && static_cast<uint64_t>(magnitude) <= data_.num_variables;
  }

  zelk::host::ChallengeData data_;
  std::vector<RecordStorage<int32_t>> clauses_;
  std::vector<zelk_clause> clause_records_;
  std::optional<RecordStorage<zelk_clause>> list_;
  zelk_challenge record_{};
  bool malformed_ = false;
  bool literals_in_range_ = true;
};

void check_reports(const FuzzedChallenge& challenge, const zelk::fuzz::Recorder& recorder,
                   bool failed) {
  const auto& reports = recorder.reports();
  if (challenge.overflows()) {
    check(reports.empty(), "a count past 2^63 - 1 fails before the first report");
    return;
  }
  check(reports.size() == 1 || reports.size() == 2, "one or two reports");
  for (const auto& report : reports) {
    check(report.size() == challenge.num_variables(), "one value per variable");
  }
  check(reports[0] == std::vector<uint8_t>(challenge.num_variables(), 0),
        "the first report is all false");
  check(!failed || reports.size() == 1, "a failed call reports once");
  if (reports.size() == 2) {
    check(zelk::host::satisfies(challenge.data(), reports[1]),
          "the second report satisfies every clause");
  }
}

void check_outcome(const FuzzedChallenge& challenge, const std::string& error) {
  check(error.empty() || error == zelk::fuzz::kPanic, "the only error is the panic");
  if (challenge.overflows() || challenge.malformed()) {
    check(!error.empty(), "an impossible count or a malformed record fails the call");
  } else if (challenge.literals_in_range()) {
    check(error.empty(), "a well-formed challenge is solved without error");
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider input(bytes, size);
  const auto refusals = input.ConsumeIntegral<uint8_t>();
  const bool with_empty_map = input.ConsumeBool();
  const FuzzedChallenge challenge(input);

  zelk::fuzz::Recorder recorder(refusals);
  zelk_optional_text text =
      with_empty_map ? zelk::fuzz::text_record("{}")
                     : zelk_optional_text{ZELK_NO_TEXT, zelk::fuzz::unreadable<uint8_t>(), 0};
  const int64_t capacity = with_empty_map ? static_cast<int64_t>(text.capacity) : 0;
  const int64_t before = zelk::fuzz::held_bytes();
  const std::string error = zelk::fuzz::take_error(
      entry_point(challenge.record(), recorder.context(), recorder.table(), &text));
  check(zelk::fuzz::held_bytes() == before - capacity, "the call releases what it allocated");

  check_outcome(challenge, error);
  check_reports(challenge, recorder, !error.empty());
  return 0;
}
