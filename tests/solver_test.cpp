// The solver's stages on small formulas whose traces are known: the
// simplification, the search state's build and set operations, and the
// first iterations of the local search.
#include "host/lib/challenge_data.h"
#include "support/fault.h"
#include "zelk-algorithms/satisfiability/mt_sat/local_search.h"
#include "zelk-algorithms/satisfiability/mt_sat/search_state.h"
#include "zelk-algorithms/satisfiability/mt_sat/simplify.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace mt_sat = zelk_algorithms::satisfiability::mt_sat;
using Clauses = std::vector<std::vector<int32_t>>;
using mt_sat::ClauseList;
using mt_sat::Flags;

Clauses to_vectors(const ClauseList& clauses) {
  Clauses result;
  for (const mt_sat::Clause& clause : clauses) {
    result.emplace_back(clause.begin(), clause.end());
  }
  return result;
}

std::vector<int> to_vector(const Flags& flags) {
  return {flags.begin(), flags.end()};
}

template <class T>
std::vector<uint64_t> to_vector(const zelk::support::Array<T>& array) {
  return {array.begin(), array.end()};
}

mt_sat::Simplification simplify(uint64_t n, const Clauses& clauses) {
  const zelk::host::ChallengeData data{clauses, {}, n};
  const zelk::host::ChallengeRecord record(data);
  return mt_sat::simplify(*record.get());
}

struct SimplifyCase {
  const char* name;
  uint64_t n;
  Clauses clauses;
  bool contradiction;
  Clauses simplified;
  std::vector<int> forced_true;
  std::vector<int> forced_false;
};

TEST(Simplify, Traces) {
  const SimplifyCase cases[] = {
      {"no variables, no clauses", 0, {}, false, {}, {}, {}},
      {"an empty clause", 1, {{}}, true, {}, {0}, {0}},
      {"a unit and its negation", 2, {{1}, {-1}}, true, {}, {1, 0}, {0, 0}},
      {"complementary pair discards the clause", 3, {{1, -1, 2}}, false, {}, {0, 0, 0}, {0, 0, 0}},
      {"repeated literal keeps the last copy",
       3,
       {{2, 2, 3}},
       false,
       {{2, 3}},
       {0, 0, 0},
       {0, 0, 0}},
      {"order of kept literals", 5, {{3, 5, 3}}, false, {{5, 3}}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
      {"units chain within one pass", 3, {{1}, {-1, 2}, {-2, 3}}, false, {}, {1, 1, 1}, {0, 0, 0}},
      {"a forced literal discards the clause before a bad literal",
       1,
       {{1}, {1, 0}},
       false,
       {},
       {1},
       {0}},
      {"false literals are dropped", 3, {{-1}, {1, 2, 3}}, false, {{2, 3}}, {0, 0, 0}, {1, 0, 0}},
      {"a flag set later takes effect in the next pass",
       3,
       {{1, 2}, {-2}},
       false,
       {},
       {1, 0, 0},
       {0, 1, 0}},
  };
  for (const SimplifyCase& c : cases) {
    const mt_sat::Simplification result = simplify(c.n, c.clauses);
    EXPECT_EQ(result.contradiction, c.contradiction) << c.name;
    if (c.contradiction) {
      continue;
    }
    EXPECT_EQ(to_vectors(result.clauses), c.simplified) << c.name;
    EXPECT_EQ(to_vector(result.forced_true), c.forced_true) << c.name;
    EXPECT_EQ(to_vector(result.forced_false), c.forced_false) << c.name;
  }
}

TEST(Simplify, ExaminedBadLiteralsFault) {
  const std::pair<uint64_t, Clauses> cases[] = {
      {1, {{0}}},
      {2, {{1, 2, 5}}},
      {3, {{INT32_MIN}}},
      {3, {{-4, 1}}},
  };
  for (const auto& [n, clauses] : cases) {
    testing::internal::CaptureStderr();
    EXPECT_THROW(simplify(n, clauses), zelk::support::Fault);
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("index out of bounds"), std::string::npos) << report;
  }
}

TEST(Simplify, MostNegativeLiteralIsItsOwnNegation) {
  EXPECT_EQ(mt_sat::negated(INT32_MIN), INT32_MIN);
  EXPECT_EQ(mt_sat::variable_index(INT32_MIN), uint64_t{2147483647});
  EXPECT_EQ(mt_sat::variable_index(0), UINT64_MAX);
  EXPECT_EQ(mt_sat::variable_index(-7), 6u);
}

// A search state over `clauses` whose assignment is fixed through the forced
// flags (forced variables draw nothing).
struct FixedState {
  FixedState(uint64_t n, const Clauses& clauses, const std::vector<int>& assignment)
      : clauses(copy(clauses)), forced_true(Flags::filled(n, 0)), forced_false(Flags::filled(n, 0)),
        rng(mt_sat::MtRng::from_seed_word(0)) {
    for (uint64_t v = 0; v < n; ++v) {
      (assignment[v] ? forced_true : forced_false)[v] = 1;
    }
  }

  static ClauseList copy(const Clauses& clauses) {
    ClauseList list;
    for (const auto& clause : clauses) {
      list.push(mt_sat::Clause::copy_of(clause));
    }
    return list;
  }

  ClauseList clauses;
  Flags forced_true;
  Flags forced_false;
  mt_sat::MtRng rng;
};

TEST(SearchState, BuildsOccurrencesCountsAndTheUnsatisfiedList) {
  FixedState fixed(3, {{1, -2}, {2, 3}}, {0, 1, 0});
  mt_sat::SearchState state(fixed.clauses, fixed.forced_true, fixed.forced_false, 3, fixed.rng);
  EXPECT_EQ(to_vector(state.true_counts()), (std::vector<uint64_t>{0, 1}));
  EXPECT_EQ(to_vector(state.unsatisfied()), (std::vector<uint64_t>{0}));
  EXPECT_EQ(to_vector(state.positive_occurrences()[0]), (std::vector<uint64_t>{0}));
  EXPECT_EQ(to_vector(state.positive_occurrences()[1]), (std::vector<uint64_t>{1}));
  EXPECT_EQ(to_vector(state.positive_occurrences()[2]), (std::vector<uint64_t>{1}));
  EXPECT_EQ(to_vector(state.negative_occurrences()[1]), (std::vector<uint64_t>{0}));
  EXPECT_TRUE(state.negative_occurrences()[0].empty());
  EXPECT_TRUE(state.negative_occurrences()[2].empty());
}

TEST(SearchState, InitialDrawsSkipForcedVariables) {
  // n = 4 with variable 2 forced true and 4 forced false: the draws go to
  // variables 1 and 3, in that order.
  Flags forced_true = Flags::filled(4, 0);
  Flags forced_false = Flags::filled(4, 0);
  forced_true[1] = 1;
  forced_false[3] = 1;
  ClauseList none;
  mt_sat::MtRng rng = mt_sat::MtRng::from_seed_word(7);
  mt_sat::MtRng reference = mt_sat::MtRng::from_seed_word(7);
  mt_sat::SearchState state(none, forced_true, forced_false, 4, rng);
  const int first = reference.draw_coin();
  const int second = reference.draw_coin();
  EXPECT_EQ(to_vector(state.assignment()), (std::vector<int>{first, 1, second, 0}));
  EXPECT_EQ(rng.draw_u64(), reference.draw_u64()) << "exactly two draws";
}

TEST(SearchState, RemovalMovesTheLastEntryIntoTheGap) {
  // Ten clauses, all satisfied by the all-true assignment: the set starts
  // empty and is filled by hand.
  Clauses clauses(10, std::vector<int32_t>{1, 2});
  FixedState fixed(2, clauses, {1, 1});
  mt_sat::SearchState state(fixed.clauses, fixed.forced_true, fixed.forced_false, 2, fixed.rng);
  ASSERT_TRUE(state.unsatisfied().empty());
  auto fill = [&state] {
    for (uint64_t k : {4, 7, 9}) {
      state.add_unsatisfied(k);
    }
  };
  fill();
  state.remove_unsatisfied(4);
  EXPECT_EQ(to_vector(state.unsatisfied()), (std::vector<uint64_t>{9, 7}));
  state.remove_unsatisfied(7); // 7 sits at position 1: the recorded position must be right
  EXPECT_EQ(to_vector(state.unsatisfied()), (std::vector<uint64_t>{9}));
  state.remove_unsatisfied(9);
  fill();
  state.remove_unsatisfied(9);
  EXPECT_EQ(to_vector(state.unsatisfied()), (std::vector<uint64_t>{4, 7}));
  testing::internal::CaptureStderr();
  EXPECT_THROW(state.remove_unsatisfied(9), zelk::support::Fault) << "not in the set";
  EXPECT_NE(testing::internal::GetCapturedStderr().find("not in the unsatisfied set"),
            std::string::npos);
}

struct Reports {
  std::vector<std::vector<uint8_t>> assignments;
  static zelk_error_value save(void* context, const zelk_solution* solution) {
    const zelk_assignment& a = solution->assignment;
    static_cast<Reports*>(context)->assignments.emplace_back(a.data, a.data + a.length);
    return 0;
  }
};

TEST(LocalSearch, ZeroBreakVariableIsFlippedWithoutADraw) {
  FixedState fixed(3, {{1, 2}, {-2, 3}, {-1, -3}}, {0, 0, 0});
  mt_sat::SearchState state(fixed.clauses, fixed.forced_true, fixed.forced_false, 3, fixed.rng);
  Reports reports;
  mt_sat::local_search(fixed.clauses, state, 3, fixed.rng, {&reports, &Reports::save});
  ASSERT_EQ(reports.assignments.size(), 1u);
  EXPECT_EQ(reports.assignments[0], (std::vector<uint8_t>{1, 0, 0}));
  EXPECT_EQ(fixed.rng.draw_u64(), mt_sat::MtRng::from_seed_word(0).draw_u64()) << "no draw made";
}

TEST(LocalSearch, SatisfiedFormulaReportsBeforeAnyFlipAndNZeroNever) {
  FixedState fixed(2, {{1, 2}}, {1, 0});
  mt_sat::SearchState state(fixed.clauses, fixed.forced_true, fixed.forced_false, 2, fixed.rng);
  Reports reports;
  mt_sat::local_search(fixed.clauses, state, 0, fixed.rng, {&reports, &Reports::save});
  EXPECT_TRUE(reports.assignments.empty()) << "flip limit 0: no iteration";
  mt_sat::local_search(fixed.clauses, state, 2, fixed.rng, {&reports, &Reports::save});
  ASSERT_EQ(reports.assignments.size(), 1u);
  EXPECT_EQ(reports.assignments[0], (std::vector<uint8_t>{1, 0}));
}

} // namespace
