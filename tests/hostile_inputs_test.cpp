// Inputs a host should never send, through the real plug-in's entry_point:
// each must end in the panic error value or its stated outcome, without a
// crash, a read outside the records, or a leak. Placeholders of capacity 0
// point at memory that cannot be read, and records that claim more elements
// than they hold end right before such memory, so any read that the ABI
// forbids faults the test process.
#include "challenge_data.h"
#include "plugin_library.h"
#include "raw_call.h"
#include "verification.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using zelk::host::ChallengeData;
using zelk::host::PluginLibrary;
using zelk::test::RawOutcome;

const char kPanic[] = "Panic occurred calling solve_challenge";

// `bytes` readable bytes that end right where an unreadable page begins.
class GuardedBytes {
public:
  explicit GuardedBytes(size_t bytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    readable_ = (bytes + page - 1) / page * page;
    size_ = readable_ + page;
    void* mapping =
        mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
      std::abort();
    }
    mapping_ = static_cast<uint8_t*>(mapping);
    mprotect(mapping_ + readable_, page, PROT_NONE);
    start_ = mapping_ + readable_ - bytes;
  }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;
  ~GuardedBytes() { munmap(mapping_, size_); }

  uint8_t* start() const { return start_; }
  // Where the unreadable page begins: a placeholder that must not be read.
  uint8_t* guard() const { return mapping_ + readable_; }

private:
  uint8_t* mapping_ = nullptr;
  size_t readable_ = 0;
  size_t size_ = 0;
  uint8_t* start_ = nullptr;
};

// The records a row hands over, built from host vectors and then bent by
// the row: every array's elements end right before an unreadable page.
class HostileChallenge {
public:
  explicit HostileChallenge(const ChallengeData& data) : data_(data) {
    for (const auto& clause : data.clauses) {
      clause_records_.push_back(guarded_record<zelk_clause>(clause.data(), clause.size()));
    }
    record_.clauses =
        guarded_record<zelk_clause_list>(clause_records_.data(), clause_records_.size());
    std::memcpy(record_.seed, data.seed.data(), sizeof record_.seed);
    record_.num_variables = data.num_variables;
  }
  HostileChallenge(const HostileChallenge&) = delete;
  HostileChallenge& operator=(const HostileChallenge&) = delete;

  zelk_challenge& record() { return record_; }
  // The clause records as the list record points at them.
  zelk_clause* clauses() { return record_.clauses.data; }
  // An unreadable placeholder pointer.
  template <class T>
  T* placeholder() {
    return reinterpret_cast<T*>(unreadable_.guard());
  }
  const ChallengeData& data() const { return data_; }

private:
  // A record holding copies of `elements` in guarded storage; capacity and
  // length are the element count, and an empty record gets a placeholder.
  template <class Record, class T>
  Record guarded_record(const T* elements, size_t count) {
    const size_t bytes = count * sizeof(T);
    auto& storage = storage_.emplace_back(std::make_unique<GuardedBytes>(bytes));
    auto* copy = reinterpret_cast<T*>(storage->start());
    if (count > 0) {
      std::memcpy(static_cast<void*>(copy), elements, bytes);
    }
    return Record{count, count == 0 ? reinterpret_cast<T*>(storage->guard()) : copy, count};
  }

  ChallengeData data_;
  std::vector<std::unique_ptr<GuardedBytes>> storage_;
  std::vector<zelk_clause> clause_records_;
  zelk_challenge record_{};
  GuardedBytes unreadable_{0};
};

// The hyperparameter record a row hands over. The plug-in frees the buffer
// of a nonzero capacity, so that buffer comes from malloc; `capacity` and
// `length` may disagree with the bytes, but never beyond the buffer.
struct TextPlan {
  std::string bytes;
  std::optional<uint64_t> length; // the record's length word, if not the size
};

struct Row {
  const char* name;
  ChallengeData challenge;
  std::function<void(HostileChallenge&)> bend; // may be empty
  std::optional<TextPlan> text;
  bool refuse = false;
  bool panics = false;
  size_t reports = 0;
};

void PrintTo(const Row& row, std::ostream* out) {
  *out << row.name;
}

ChallengeData with_clauses(uint64_t n, std::vector<std::vector<int32_t>> clauses) {
  ChallengeData data;
  data.num_variables = n;
  data.clauses = std::move(clauses);
  return data;
}

// One clause naming every variable of 1..n twice, in the given signs.
ChallengeData repeated_variables(uint64_t n, int second_sign) {
  std::vector<int32_t> clause;
  for (int round = 0; round < 2; ++round) {
    for (uint64_t v = 1; v <= n; ++v) {
      clause.push_back(static_cast<int32_t>(v) * (round == 0 ? 1 : second_sign));
    }
  }
  return with_clauses(n, {clause});
}

std::string nested_arrays(size_t depth) {
  return R"({"a":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

const ChallengeData kSmall = with_clauses(3, {{1, 2}, {-1, 3}, {2, -3}});

std::vector<Row> rows() {
  return {
      {"literal_zero", with_clauses(1, {{0}}), {}, {}, false, true, 1},
      {"literal_beyond_num_variables", with_clauses(2, {{1, 2, 5}}), {}, {}, false, true, 1},
      {"most_negative_literal", with_clauses(3, {{1, INT32_MIN}}), {}, {}, false, true, 1},
      {"num_variables_two_to_the_63", with_clauses(uint64_t{1} << 63, {}), {}, {}, false, true, 0},
      {"num_variables_largest_unsigned", with_clauses(UINT64_MAX, {{1}}), {}, {}, false, true, 0},
      {"empty_clause", with_clauses(2, {{1, 2}, {}}), {}, {}, false, false, 1},
      {"only_empty_clauses", with_clauses(1, {{}, {}}), {}, {}, false, false, 1},
      {"no_clauses", with_clauses(4, {}), {}, {}, false, false, 2},
      {"huge_clause_every_variable_repeated", repeated_variables(5000, 1), {}, {}, false, false, 2},
      {"huge_clause_every_variable_in_both_signs",
       repeated_variables(5000, -1),
       {},
       {},
       false,
       false,
       2},
      {"clause_list_placeholder",
       kSmall,
       [](HostileChallenge& c) {
         c.record().clauses = {0, c.placeholder<zelk_clause>(), 0};
       },
       {},
       false,
       false,
       2},
      {"clause_placeholder",
       kSmall,
       [](HostileChallenge& c) {
         c.clauses()[1] = {0, c.placeholder<int32_t>(), 0};
       },
       {},
       false,
       false,
       1},
      {"clause_list_length_beyond_capacity",
       kSmall,
       [](HostileChallenge& c) { c.record().clauses.length = 4; },
       {},
       false,
       true,
       1},
      {"clause_list_placeholder_with_length",
       kSmall,
       [](HostileChallenge& c) {
         c.record().clauses = {0, c.placeholder<zelk_clause>(), 1};
       },
       {},
       false,
       true,
       1},
      {"clause_length_beyond_capacity",
       kSmall,
       [](HostileChallenge& c) { c.clauses()[2].length = 3; },
       {},
       false,
       true,
       1},
      {"clause_lengths_adding_up_past_any_size",
       kSmall,
       [](HostileChallenge& c) {
         const uint64_t huge = INT64_MAX / 4 - 1;
         c.clauses()[1].capacity = huge;
         c.clauses()[1].length = huge;
       },
       {},
       false,
       true,
       1},
      {"clause_placeholder_with_length",
       kSmall,
       [](HostileChallenge& c) {
         c.clauses()[0] = {0, c.placeholder<int32_t>(), 2};
       },
       {},
       false,
       true,
       1},
      {"million_nested_arrays", kSmall, {}, TextPlan{nested_arrays(1'000'000), {}}, false, true, 0},
      {"nested_arrays_at_the_limit", kSmall, {}, TextPlan{nested_arrays(126), {}}, false, false, 2},
      {"invalid_utf8_in_a_value", kSmall, {}, TextPlan{"{\"a\":\"\xff\"}", {}}, false, true, 0},
      {"invalid_utf8_in_a_key", kSmall, {}, TextPlan{"{\"\xc0\xaf\":1}", {}}, false, true, 0},
      {"encoded_surrogate", kSmall, {}, TextPlan{"{\"a\":\"\xed\xa0\x80\"}", {}}, false, true, 0},
      {"truncated_sequence", kSmall, {}, TextPlan{"{\"a\":\"\xe2\x82\"}", {}}, false, true, 0},
      {"empty_text_placeholder", kSmall, {}, TextPlan{"", {}}, false, true, 0},
      {"text_length_beyond_capacity", kSmall, {}, TextPlan{"{}", 64}, false, true, 0},
      {"every_report_refused", kSmall, {}, {}, true, false, 2},
      {"every_report_refused_after_a_fault", with_clauses(1, {{0}}), {}, {}, true, true, 1},
  };
}

class HostileInputs : public ::testing::TestWithParam<Row> {
protected:
  static void SetUpTestSuite() {
    plugin_ = new PluginLibrary(PluginLibrary::open(ZELK_PLUGIN_PATH));
  }
  static void TearDownTestSuite() { delete plugin_; }

  static PluginLibrary* plugin_;
};

PluginLibrary* HostileInputs::plugin_ = nullptr;

// The text record for `plan`: a malloc'd buffer that the plug-in frees, or
// for no bytes capacity 0 and an unreadable placeholder.
zelk_optional_text text_record(const TextPlan& plan, HostileChallenge& challenge) {
  if (plan.bytes.empty()) {
    return {0, challenge.placeholder<uint8_t>(), plan.length.value_or(0)};
  }
  auto* buffer = static_cast<uint8_t*>(std::malloc(plan.bytes.size()));
  std::memcpy(buffer, plan.bytes.data(), plan.bytes.size());
  return {plan.bytes.size(), buffer, plan.length.value_or(plan.bytes.size())};
}

TEST_P(HostileInputs, EndsInItsOutcomeWithoutLeaking) {
  const Row& row = GetParam();
  HostileChallenge challenge(row.challenge);
  if (row.bend) {
    row.bend(challenge);
  }
  const zelk_optional_text text =
      row.text ? text_record(*row.text, challenge) : zelk_optional_text{ZELK_NO_TEXT, nullptr, 0};
  const int64_t capacity = row.text ? static_cast<int64_t>(text.capacity) : 0;

  plugin_->set_fuel(int64_t{1} << 60); // ample: no row may end the process
  const int64_t before = plugin_->read_globals().current_memory;
  testing::internal::CaptureStderr(); // fault reports
  const RawOutcome outcome = zelk::test::call_raw(*plugin_, challenge.record(), text, row.refuse);
  const std::string faults = testing::internal::GetCapturedStderr();
  EXPECT_EQ(plugin_->read_globals().current_memory, before - capacity)
      << "the call releases the text buffer and everything it allocated";

  EXPECT_EQ(outcome.error.value_or("no error"), row.panics ? kPanic : "no error");
  EXPECT_EQ(faults.find("faulted at") != std::string::npos, row.panics) << faults;
  ASSERT_EQ(outcome.reports.size(), row.reports);
  if (row.reports > 0) {
    EXPECT_EQ(outcome.reports[0], std::vector<uint8_t>(row.challenge.num_variables, 0));
  }
  if (row.reports == 2) {
    EXPECT_TRUE(zelk::host::satisfies(row.challenge, outcome.reports[1]));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, HostileInputs, ::testing::ValuesIn(rows()),
                         [](const testing::TestParamInfo<Row>& info) { return info.param.name; });

} // namespace
