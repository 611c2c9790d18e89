// The solver's stages on small formulas whose traces are known: the
// simplification, the search state's build and set operations, and the
// first iterations of the local search.
#include "challenge_data.h"
#include "random_formulas.h"
#include "support/array.h"
#include "support/fault.h"
#include "support/slice.h"
#include "zelk-algorithms/satisfiability/mt_sat/clause_store.h"
#include "zelk-algorithms/satisfiability/mt_sat/local_search.h"
#include "zelk-algorithms/satisfiability/mt_sat/search_state.h"
#include "zelk-algorithms/satisfiability/mt_sat/simplify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <span>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace mt_sat = zelk_algorithms::satisfiability::mt_sat;
using Clauses = std::vector<std::vector<int32_t>>;
using mt_sat::Flags;
using mt_sat::WorkingClauses;

// Copies each clause as its span gives it, so lengths are compared along with literals: a
// shortened or padded clause must report its own length, not that of its slot.
Clauses to_vectors(const WorkingClauses& clauses) {
  Clauses result;
  for (uint64_t k = 0; k < clauses.size(); ++k) {
    const std::span<const int32_t> clause = clauses.clause(k);
    result.emplace_back(clause.begin(), clause.end());
  }
  return result;
}

// The braces pick the range constructor, since iterators do not convert to int. The flags come out
// as numbers that compare with plain lists of 0 and 1.
std::vector<int> to_vector(const Flags& flags) {
  return {flags.begin(), flags.end()};
}

// Widens whatever index type a state uses to 64 bits, so one expected list serves the states of
// every width. T is deduced from the argument, which must therefore already be a span of const
// elements.
template <class T>
std::vector<uint64_t> to_vector(std::span<const T> elements) {
  return {elements.begin(), elements.end()};
}

// The challenge data and its record end with this function while the result is returned, so the
// result must hold its own clauses and flags and not point into the record.
mt_sat::Simplification simplify(uint64_t n, const Clauses& clauses) {
  const zelk::host::ChallengeData data{clauses, {}, n};
  const zelk::host::ChallengeRecord record(data);
  return mt_sat::simplify(*record.get());
}

// One formula over n variables and what must be left of it. Literals count variables from 1 and
// the flag lists from 0, so forced_true[1] belongs to variable 2.
struct SimplifyCase {
  const char* name;
  uint64_t n;
  Clauses clauses;
  // When this is set, the three fields after it are only fillers: the loop goes on to the next
  // case without comparing them.
  bool contradiction;
  Clauses simplified;
  std::vector<int> forced_true;
  std::vector<int> forced_false;
};

// Clauses are handled in order and a flag acts at once on the clauses after it. With {1}, {-1, 2},
// {-2, 3} each clause shrinks to a unit in turn, and one pass empties the list. With {1, 2}, {-2}
// the flag comes too late for the first clause, so only a second pass drops 2 and makes 1 a unit.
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
      {"a later negation discards the clause before a bad literal",
       1,
       {{1, 0, -1}},
       false,
       {},
       {0},
       {0}},
      {"variables alike in their low bits are kept",
       200,
       {{1, 65, -129}, {-2, 66, 130}},
       false,
       {{1, 65, -129}, {-2, 66, 130}},
       std::vector<int>(200, 0),
       std::vector<int>(200, 0)},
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

// Each of these literals is reached before anything discards its clause. With n = 2, literal 5 has
// index 4; with n = 3, -4 has index 3, just past the end; 0 and INT32_MIN map to indices far above
// any n used here.
TEST(Simplify, ExaminedBadLiteralsFault) {
  const std::pair<uint64_t, Clauses> cases[] = {
      {1, {{0}}},
      {2, {{1, 2, 5}}},
      {3, {{INT32_MIN}}},
      {3, {{-4, 1}}},
  };
  for (const auto& [n, clauses] : cases) {
    // The report goes to stderr before the exception is caught, so capturing starts ahead of the
    // call. Googletest allows one stderr capture at a time, so each must be collected before the
    // next case begins.
    testing::internal::CaptureStderr();
    EXPECT_THROW(simplify(n, clauses), zelk::support::Fault);
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("index out of bounds"), std::string::npos) << report;
  }
}

// The negation of INT32_MIN does not fit in 32 bits, so it must come back unchanged. The index is
// the magnitude less one: -7 gives 6, and 0 wraps round to UINT64_MAX, which lets the single test
// v >= n reject zero together with literals that are too large.
TEST(Simplify, MostNegativeLiteralIsItsOwnNegation) {
  EXPECT_EQ(mt_sat::negated(INT32_MIN), INT32_MIN);
  EXPECT_EQ(mt_sat::variable_index(INT32_MIN), uint64_t{2147483647});
  EXPECT_EQ(mt_sat::variable_index(0), UINT64_MAX);
  EXPECT_EQ(mt_sat::variable_index(-7), 6u);
}

// The memory counters after building something and after releasing it.
struct CountedBuild {
  // Set to -1 when the build faulted, so that a faulting run cannot compare equal to one that
  // finished.
  int64_t held_built;
  uint64_t total_built;
  int64_t peak_built;
  // Read once the built object is gone, or after the fault has unwound. It equals the starting
  // value when everything requested was released.
  int64_t held_after;
  bool operator==(const CountedBuild&) const = default;
};

// The simplification as plain growable arrays would make it: a copy of
// every clause, and per pass a new list of new clauses, each with room for
// its source's literals; the old list goes when the next takes its place.
// Its storage requests are the ones the flat simplification must count.
struct PlainSimplification {
  using Clause = zelk::support::Array<int32_t>;
  using List = zelk::support::Array<Clause>;

  // The order of the requests matters as much as their sizes, because the peak depends on what is
  // held at the same moment: both flag arrays come first, then the list, then the clause copies
  // one by one.
  PlainSimplification(uint64_t n, const zelk_challenge& challenge)
      : forced_true(Flags::filled(n, 0)), forced_false(Flags::filled(n, 0)) {
    const auto records = zelk::support::Slice<zelk_clause>::of(challenge.clauses);
    clauses = List::with_capacity(records.size());
    for (const zelk_clause& record : records) {
      // The record is checked here, just before its own copy, and not in a sweep over all records.
      // The copies already made are counted by the time a bad one faults.
      const auto literals = zelk::support::Slice<int32_t>::of(record);
      clauses.push(Clause::copy_of({literals.begin(), literals.size()}));
    }
    // Each turn is one pass. The loop ends when no clause is left, when a pass changes nothing, or
    // at a contradiction, and the flags carry over from pass to pass.
    while (!clauses.empty()) {
      List out = List::with_capacity(clauses.size());
      bool changed = false;
      for (const Clause& clause : clauses) {
        // The room is requested before any literal is looked at, so a clause that is then
        // discarded counts too. It follows the current length: {2, 2, 3} asks for three literals
        // in the first pass and, as {2, 3}, for two in the next.
        Clause kept = Clause::with_capacity(clause.size());
        bool discarded = false;
        // Stopping at the discard is part of the behaviour: in {1, 0, -1} the literal 1 already
        // meets its negation, so the 0 behind it is not examined and raises no fault.
        for (uint64_t i = 0; i < clause.size() && !discarded; ++i) {
          const int32_t l = clause.unchecked(i);
          const uint64_t v = mt_sat::variable_index(l);
          // This must come before the flags are read with v. Literal 0 fails here too, since its
          // index wraps to the largest 64-bit value.
          if (v >= n) {
            zelk::support::raise_index_out_of_bounds(zelk::support::Place::here(), n, v);
          }
          // Only the literals after this one are searched, so of equal literals the last stays:
          // {3, 5, 3} becomes {5, 3}. A complementary pair is noticed at its first member.
          const std::span<const int32_t> rest = clause.span().subspan(i + 1);
          const auto occurs = [&](int32_t x) { return std::ranges::find(rest, x) != rest.end(); };
          // The clause is already true if a forced value satisfies this literal, and true under
          // every assignment if the negation follows.
          if ((l > 0 && forced_true[v]) || (l < 0 && forced_false[v]) ||
              occurs(mt_sat::negated(l))) {
            // A literal whose variable is forced, but which did not satisfy the clause above, must
            // be false, so it is left out just as an earlier copy of a repeated literal is.
            discarded = true;
          } else if (!forced_true[v] && !forced_false[v] && !occurs(l)) {
            kept.push(l);
          }
        }
        // A unit counts as a change even if it was read as one, because it sets a flag that
        // earlier clauses have not seen. In {1, 2}, {-2} nothing gets shorter in the first pass,
        // yet the second is needed to turn {1, 2} into the unit 1.
        changed |= discarded || kept.size() != clause.size() || kept.size() == 1;
        if (discarded) {
          continue;
        }
        // Reached by a clause that was empty from the start and by one whose literals are all
        // false. After {1}, the clause {-1} loses its only literal and ends here.
        if (kept.size() == 0) {
          contradiction = true;
          return;
        }
        if (kept.size() == 1) {
          const int32_t unit = kept[0];
          Flags& opposite = unit > 0 ? forced_false : forced_true;
          if (opposite[mt_sat::variable_index(unit)]) {
            contradiction = true;
            return;
          }
          (unit > 0 ? forced_true : forced_false)[mt_sat::variable_index(unit)] = 1;
          // A unit lives on as a flag and not as a clause, so it does not enter the next list.
          continue;
        }
        out.push(std::move(kept));
      }
      // With no change the new list equals the old one, which stays in place while the new one is
      // released. The confirming pass still costs a full set of requests, and these must be
      // counted.
      if (!changed) {
        return;
      }
      clauses = std::move(out);
    }
  }

  // Members are set up in this order, so the list exists, still without clauses, before the flag
  // arrays are requested.
  List clauses;
  Flags forced_true;
  Flags forced_false;
  bool contradiction = false;
};

// The counters after the simplification and after its release, or after
// its fault.
template <class Simplify>
CountedBuild count_simplification(Simplify simplify) {
  __curr_memory_usage = 1000; // storage held before
  __total_memory_usage = 0;
  __max_memory_usage = 0;
  CountedBuild counted{};
  testing::internal::CaptureStderr();
  try {
    const auto result = simplify();
    // The counters are read while the result is still alive; it is destroyed at the end of the try
    // block, before held_after is taken.
    counted = {__curr_memory_usage, __total_memory_usage, __max_memory_usage, 0};
  } catch (const zelk::support::Fault&) {
    // Unwinding has already released the partial work here, so the held bytes would say little
    // about the build; the total and the peak still show how far it got.
    counted = {-1, __total_memory_usage, __max_memory_usage, 0};
  }
  testing::internal::GetCapturedStderr();
  counted.held_after = __curr_memory_usage;
  return counted;
}

TEST(Simplify, CountsTheRequestsOfThePlainArrays) {
  std::mt19937 random(29);
  Clauses mixed = zelk::test::random_3sat(40, 120, random).clauses;
  // The four literals shrink to {-9, 7}, as only the last 7 stays.
  mixed[3] = {7, 7, -9, 7};        // repeats: kept shorter than its room, twice over
  mixed[10] = {5, -12, 12};        // a complementary pair
  mixed[50] = {-17};               // a unit that shortens later clauses
  mixed[60] = {17, 3, 8, -17, 22}; // long, and discarded by the unit
  Clauses long_clauses;
  // Twenty clauses of 30 to 49 literals, with every third literal negative at a place that shifts
  // with c. Variable 1 is negative for c = 2, 5 and so on up to 17. The unit -1 comes last, so it
  // acts in the second pass, where it discards those six clauses and shortens the other fourteen
  // by one literal.
  for (int32_t c = 0; c < 20; ++c) {
    long_clauses.emplace_back();
    for (int32_t v = 1; v <= 30 + c; ++v) {
      long_clauses.back().push_back((v + c) % 3 == 0 ? -v : v);
    }
  }
  long_clauses.push_back({-1});
  // In the case with a contradiction in the second pass, the first pass forces 3 true and 1 false,
  // then reduces {-2, -3} to the unit -2. Only {1, 2} is left, and the second pass finds both of
  // its literals false.
  const std::pair<const char*, zelk::host::ChallengeData> cases[] = {
      {"no clauses", {{}, {}, 4}},
      {"random 3-SAT, nothing to do", zelk::test::random_3sat(60, 250, random)},
      {"units, repeats and pairs", {mixed, {}, 40}},
      {"long clauses and a unit", {long_clauses, {}, 60}},
      {"repeats alone, so the next pass keeps everything",
       {{{1, 1, 2}, {2, 3}, {-3, 1, -3}}, {}, 3}},
      {"units chain over passes", {{{1, 2}, {-2, 3, 3}, {-3}, {4, 4}, {-4, 1, 5}}, {}, 5}},
      {"contradiction in the second pass", {{{1, 2}, {3, 3}, {-1}, {-2, -3}}, {}, 3}},
      {"an empty clause among others", {{{1, 2}, {2, 2}, {}, {1, 3}}, {}, 3}},
      {"a bad literal after a pass", {{{1, 2}, {2, 2}, {-2, 3}, {1, 9}}, {}, 3}},
      {"a bad literal in the first pass", {{{1, 2, 3}, {4, 2, 3, 5}, {3, 1}}, {}, 4}},
  };
  for (const auto& [name, data] : cases) {
    const zelk::host::ChallengeRecord record(data);
    const CountedBuild reference = count_simplification(
        [&] { return PlainSimplification(data.num_variables, *record.get()); });
    const CountedBuild flat = count_simplification([&] { return mt_sat::simplify(*record.get()); });
    EXPECT_EQ(flat, reference) << name;
    // This holds for the faulting cases too, where unwinding must release every clause and list
    // built so far.
    EXPECT_EQ(flat.held_after, 1000) << name;
  }
}

// A malformed clause record ends the copy where it stands, after the
// requests of the clauses before it, wherever it stands.
TEST(Simplify, AMalformedRecordIsCountedAsThePlainCopyMeetsIt) {
  std::mt19937 random(31);
  const zelk::host::ChallengeData data = zelk::test::random_3sat(20, 60, random);
  const zelk::host::ChallengeRecord record(data);
  for (const uint64_t bad : {uint64_t{0}, uint64_t{1}, uint64_t{37}, uint64_t{59}}) {
    zelk_challenge challenge = *record.get();
    // Only the clause records are copied; their literals still lie in `record`. The length can
    // thus be altered without touching the original, and each round starts from well-formed
    // records.
    std::vector<zelk_clause> clauses(challenge.clauses.data,
                                     challenge.clauses.data + challenge.clauses.length);
    // A length above the capacity makes the record malformed, while the literals it points to are
    // unchanged.
    clauses[bad].length = clauses[bad].capacity + 1;
    challenge.clauses.data = clauses.data();
    const CountedBuild reference =
        count_simplification([&] { return PlainSimplification(data.num_variables, challenge); });
    const CountedBuild flat = count_simplification([&] { return mt_sat::simplify(challenge); });
    // Without this check the comparison below would also hold if neither side noticed the bad
    // record.
    EXPECT_EQ(reference.held_built, -1) << "clause " << bad << " should fault";
    EXPECT_EQ(flat, reference) << "clause " << bad;
  }
}

// A search state over `clauses` whose assignment is fixed through the forced
// flags (forced variables draw nothing).
struct FixedState {
  // Each variable gets exactly one of the two flags, so `assignment` needs n entries. The flags
  // fix only the starting value: the search may still flip these variables. The generator is
  // seeded with 0, which the local search test relies on to show that nothing was drawn.
  FixedState(uint64_t n, const Clauses& clauses, const std::vector<int>& assignment)
      : clauses(copy(clauses)), forced_true(Flags::filled(n, 0)), forced_false(Flags::filled(n, 0)),
        rng(mt_sat::MtRng::from_seed_word(0)) {
    for (uint64_t v = 0; v < n; ++v) {
      (assignment[v] ? forced_true : forced_false)[v] = 1;
    }
  }

  // Each clause in a slot of its own length, or of `slot` literals.
  static WorkingClauses copy(const Clauses& clauses, uint64_t slot = 0) {
    // The total must be the sum of the slots opened below, not of the literals written: three
    // clauses of two literals in slots of 5 need 15.
    uint64_t literals = 0;
    for (const auto& clause : clauses) {
      literals += slot != 0 ? slot : clause.size();
    }
    WorkingClauses list(clauses.size(), literals);
    {
      // The inner block ends the writer's life before the list is settled.
      WorkingClauses::Writer writer(list);
      for (const auto& clause : clauses) {
        std::copy(clause.begin(), clause.end(), writer.open(slot != 0 ? slot : clause.size()));
        // Closing with the clause's own length is what leaves a slot partly filled: a clause of
        // two literals in a slot of 3 still reads back as two.
        writer.close(clause.size());
      }
    }
    list.settle();
    return list;
  }

  WorkingClauses clauses;
  Flags forced_true;
  Flags forced_false;
  mt_sat::MtRng rng;
};

// Every layout gives back every clause exactly: the working clauses' own
// slots when they are all of one capacity (some holding shorter clauses
// padded), fixed slots of their own (lengths close enough that shorter
// clauses sit padded in longer slots) and packed literals (lengths too far
// apart).
TEST(ClauseStore, GivesBackEveryClauseInEveryLayout) {
  // Lengths 3, 2, 3, 2 serve two cases: with slots of 3 the list itself is padded, and with slots
  // of their own lengths the store has to do the padding.
  const Clauses padded = {{1, -2, 3}, {-1, 2}, {2, -3, 1}, {-3, 1}};
  const std::vector<std::tuple<const char*, Clauses, uint64_t>> cases = {
      {"one length", {{1, -2, 3}, {-1, 2, -3}, {3, 2, 1}}, 0},
      {"the working slots, some padded", padded, 3},
      {"shorter clauses padded", padded, 0},
      {"slots too wide to read in place", {{1, 2}, {-1, 2}, {1, -2}}, 5},
      {"packed", {{1, 2}, {-1, -2}, {1, -2}, {-1, 2}, {1, 2, 3, 4, 5, 6, 7, 8, 9, -10}}, 0},
  };
  for (const auto& [name, clauses, slot] : cases) {
    const WorkingClauses list = FixedState::copy(clauses, slot);
    const mt_sat::ClauseStore<uint32_t> store(list);
    for (uint64_t k = 0; k < clauses.size(); ++k) {
      const std::span<const int32_t> clause = store.clause(k);
      // Comparing whole vectors also checks the length, so padding that showed up in a clause
      // would fail.
      EXPECT_EQ(std::vector<int32_t>(clause.begin(), clause.end()), clauses[k])
          << name << ", clause " << k;
    }
  }
}

template <class State>
void expect_built_state() {
  // With only variable 2 true, both literals of {1, -2} are false, so clause 0 has count 0 and is
  // listed as unsatisfied. In {2, 3} the 2 is true, which gives count 1. Occurrence lists take the
  // variable's index from 0 and the polarity.
  FixedState fixed(3, {{1, -2}, {2, 3}}, {0, 1, 0});
  State state(fixed.clauses, fixed.forced_true, fixed.forced_false, 3, fixed.rng);
  EXPECT_EQ(state.true_count(0), 0u);
  EXPECT_EQ(state.true_count(1), 1u);
  EXPECT_EQ(to_vector(state.unsatisfied()), (std::vector<uint64_t>{0}));
  EXPECT_EQ(to_vector(state.occurrences(0, true)), (std::vector<uint64_t>{0}));
  EXPECT_EQ(to_vector(state.occurrences(1, true)), (std::vector<uint64_t>{1}));
  EXPECT_EQ(to_vector(state.occurrences(2, true)), (std::vector<uint64_t>{1}));
  EXPECT_EQ(to_vector(state.occurrences(1, false)), (std::vector<uint64_t>{0}));
  EXPECT_TRUE(state.occurrences(0, false).empty());
  EXPECT_TRUE(state.occurrences(2, false).empty());
}

TEST(SearchState, BuildsOccurrencesCountsAndTheUnsatisfiedList) {
  expect_built_state<mt_sat::SearchState>();
  expect_built_state<mt_sat::LargeSearchState>();
  expect_built_state<mt_sat::WideSearchState>();
}

// Builds the state from plain arrays: n lists per polarity,
// each grown by one append at a time, and three arrays of m 64-bit words.
// The flat state must count exactly these requests.
using Indices = zelk::support::Array<uint64_t>;

struct PlainState {
  // The count array is requested before the lists grow and the last two arrays after them, so a
  // literal out of range faults before those two are requested.
  PlainState(const WorkingClauses& clauses, uint64_t n, const Flags& values)
      : positive(zelk::support::Array<Indices>::defaulted(n)),
        negative(zelk::support::Array<Indices>::defaulted(n)),
        assignment(Flags::copy_of(values.span())), true_counts(Indices::filled(clauses.size(), 0)) {
    for (uint64_t i = 0; i < clauses.size(); ++i) {
      for (const int32_t literal : clauses.clause(i)) {
        (literal > 0 ? positive : negative)[mt_sat::variable_index(literal)].push(i);
      }
    }
    // Only the requests matter here, so the counts are not computed and this list stays empty,
    // though it has room for every clause.
    unsatisfied = Indices::with_capacity(clauses.size());
    positions = Indices::filled(clauses.size(), UINT64_MAX);
  }
  zelk::support::Array<Indices> positive;
  zelk::support::Array<Indices> negative;
  Flags assignment;
  Indices true_counts;
  Indices unsatisfied;
  Indices positions;
};

// The counters after the build and after its release, or after its fault.
template <class Build>
CountedBuild count_build(Build build) {
  __curr_memory_usage = 1000; // storage held before the build
  __total_memory_usage = 0;
  __max_memory_usage = 0;
  CountedBuild counted{};
  testing::internal::CaptureStderr();
  try {
    // The state must live in this block: the first reading needs it alive and the last one needs
    // it destroyed.
    const auto state = build();
    counted = {__curr_memory_usage, __total_memory_usage, __max_memory_usage, 0};
  } catch (const zelk::support::Fault&) {
    counted = {-1, __total_memory_usage, __max_memory_usage, 0};
  }
  testing::internal::GetCapturedStderr();
  counted.held_after = __curr_memory_usage;
  return counted;
}

TEST(SearchState, CountsTheRequestsOfThePlainArrays) {
  std::mt19937 random(11);
  Clauses long_clause;
  long_clause.emplace_back();
  for (int32_t v = 1; v <= 300; ++v) {
    long_clause.back().push_back(v % 2 == 0 ? v : -v);
  }
  struct Case {
    const char* name;
    uint64_t n;
    Clauses clauses;
  };
  // Lists of 1, 4, 5, 8, 9 and 17 entries cross every growth step.
  Clauses growth;
  // The clauses made for a given count put exactly that many entries in the positive list of
  // variable `count` and in the negative list of the one after it. Variable 5 thus has 5 positive
  // entries and 4 negative ones, and 17 + 1 gives the 18 variables.
  for (const int count : {1, 4, 5, 8, 9, 17}) {
    for (int i = 0; i < count; ++i) {
      growth.push_back({count, -(count + 1)});
    }
  }
  Clauses beyond = growth;
  // The literal 3 is recorded before -19 is met, whose index 18 is one past the last list.
  beyond.push_back({3, -19}); // a variable beyond the 18, after every growth step
  const Case cases[] = {
      {"no clauses", 3, {}},
      {"no variables", 0, {}},
      {"growth steps", 18, growth},
      {"a variable out of range", 18, beyond},
      {"random 3-SAT", 200, zelk::test::random_3sat(200, 850, random).clauses},
      {"a clause of 300 literals", 300, long_clause},
  };
  for (const Case& c : cases) {
    std::vector<int> values(c.n);
    for (uint64_t v = 0; v < c.n; ++v) {
      values[v] = static_cast<int>(random() & 1);
    }
    FixedState fixed(c.n, c.clauses, values);
    // Every variable is forced, so forced_true holds exactly the starting assignment and can stand
    // in for the values the real states work out.
    const CountedBuild reference =
        count_build([&] { return PlainState(fixed.clauses, c.n, fixed.forced_true); });
    const CountedBuild narrow = count_build([&] {
      return mt_sat::SearchState(fixed.clauses, fixed.forced_true, fixed.forced_false, c.n,
                                 fixed.rng);
    });
    const CountedBuild large = count_build([&] {
      return mt_sat::LargeSearchState(fixed.clauses, fixed.forced_true, fixed.forced_false, c.n,
                                      fixed.rng);
    });
    const CountedBuild wide = count_build([&] {
      return mt_sat::WideSearchState(fixed.clauses, fixed.forced_true, fixed.forced_false, c.n,
                                     fixed.rng);
    });
    EXPECT_EQ(narrow, reference) << c.name;
    EXPECT_EQ(large, reference) << c.name;
    EXPECT_EQ(wide, reference) << c.name;
    EXPECT_EQ(narrow.held_after, 1000) << c.name;
  }
}

// After every flip of a random walk, the counts, the set and the break
// counts equal what the clauses and the assignment say.
template <class State>
void expect_invariants_through_flips(uint64_t n, const Clauses& clauses, int steps = 400) {
  const WorkingClauses list = FixedState::copy(clauses);
  mt_sat::MtRng rng = mt_sat::MtRng::from_seed_word(5);
  const Flags none = Flags::filled(n, 0);
  State state(list, none, none, n, rng);
  std::mt19937 random(3);
  // The checks come before the flip, so step 0 tests the freshly drawn state.
  for (int step = 0; step < steps; ++step) {
    const Flags& values = state.assignment();
    std::vector<uint64_t> breaks(n, 0);
    std::vector<bool> listed(clauses.size(), false);
    for (const auto k : state.unsatisfied()) {
      listed[k] = true;
    }
    for (uint64_t k = 0; k < clauses.size(); ++k) {
      uint64_t true_literals = 0;
      uint64_t sole = 0;
      for (const int32_t literal : clauses[k]) {
        const uint64_t v = mt_sat::variable_index(literal);
        // A literal is true when its variable's value agrees with its sign.
        if ((values[v] != 0) == (literal > 0)) {
          ++true_literals;
          sole = v;
        }
      }
      ASSERT_EQ(state.true_count(k), true_literals) << "clause " << k << ", step " << step;
      // A clause with one true literal breaks when that variable flips. With no true literal or
      // several, `sole` means nothing and zero is added.
      breaks[sole] += true_literals == 1;
      ASSERT_EQ(listed[k], true_literals == 0) << "clause " << k << ", step " << step;
    }
    for (uint64_t v = 0; v < n; ++v) {
      ASSERT_EQ(state.break_count(v), breaks[v]) << "variable " << v << ", step " << step;
    }
    state.flip(random() % n);
  }
}

TEST(SearchState, CountsSetAndBreakCountsFollowEveryFlip) {
  std::mt19937 random(17);
  // Simplified first: the state's clauses name no variable twice.
  const mt_sat::Simplification simplified =
      simplify(30, zelk::test::random_3sat(30, 128, random).clauses);
  ASSERT_FALSE(simplified.contradiction);
  ASSERT_EQ(to_vector(simplified.forced_true), std::vector<int>(30, 0));
  ASSERT_EQ(to_vector(simplified.forced_false), std::vector<int>(30, 0));
  const Clauses formula = to_vectors(simplified.clauses);
  expect_invariants_through_flips<mt_sat::SearchState>(30, formula);
  expect_invariants_through_flips<mt_sat::LargeSearchState>(30, formula);
  expect_invariants_through_flips<mt_sat::WideSearchState>(30, formula);
}

// Large enough for the build to request its lists' memory ahead of use.
TEST(SearchState, ALargeFormulaIsBuiltAsASmallOneIs) {
  // The number of clauses must still reach 2^17 = 131072 after the simplification, which may
  // discard some of the 140000; the assertion guards that. Each step scans the whole formula, so
  // three are enough.
  std::mt19937 random(23);
  const uint64_t n = 40000;
  const mt_sat::Simplification simplified =
      simplify(n, zelk::test::random_3sat(n, 140000, random).clauses);
  ASSERT_FALSE(simplified.contradiction);
  ASSERT_GE(simplified.clauses.size(), uint64_t{1} << 17);
  expect_invariants_through_flips<mt_sat::SearchState>(n, to_vectors(simplified.clauses), 3);
}

TEST(SearchState, InitialDrawsSkipForcedVariables) {
  // n = 4 with variable 2 forced true and 4 forced false: the draws go to
  // variables 1 and 3, in that order.
  Flags forced_true = Flags::filled(4, 0);
  Flags forced_false = Flags::filled(4, 0);
  forced_true[1] = 1;
  forced_false[3] = 1;
  WorkingClauses none;
  mt_sat::MtRng rng = mt_sat::MtRng::from_seed_word(7);
  // Starts from the same seed and makes only the expected draws. If the state also drew for a
  // forced variable, the values or the next number of the stream would differ.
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
    // Entries are clause indices, so they must stay below 10. They can be added although their
    // clauses are satisfied, which keeps the test to the set alone.
    for (uint64_t k : {4, 7, 9}) {
      state.add_unsatisfied(k);
    }
  };
  fill();
  state.remove_unsatisfied(4);
  // From 4, 7, 9 the removal of 4 puts 9 in position 0 and leaves 7 where it was.
  EXPECT_EQ(to_vector(state.unsatisfied()), (std::vector<uint64_t>{9, 7}));
  state.remove_unsatisfied(7); // 7 sits at position 1: the recorded position must be right
  EXPECT_EQ(to_vector(state.unsatisfied()), (std::vector<uint64_t>{9}));
  // 9 was added at position 2 and moved to 0, so this works only if its recorded position moved
  // with it.
  state.remove_unsatisfied(9);
  fill();
  // Here the removed entry is itself the last one, so there is nothing to move and the order of
  // the others stays.
  state.remove_unsatisfied(9);
  EXPECT_EQ(to_vector(state.unsatisfied()), (std::vector<uint64_t>{4, 7}));
  testing::internal::CaptureStderr();
  EXPECT_THROW(state.remove_unsatisfied(9), zelk::support::Fault) << "not in the set";
  EXPECT_NE(testing::internal::GetCapturedStderr().find("not in the unsatisfied set"),
            std::string::npos);
}

struct Reports {
  std::vector<std::vector<uint8_t>> assignments;
  // The context is the pointer handed over beside this function. The bytes are copied, so the
  // checks do not depend on the solution after the call.
  static zelk_error_value save(void* context, const zelk_solution* solution) {
    const zelk_assignment& a = solution->assignment;
    static_cast<Reports*>(context)->assignments.emplace_back(a.data, a.data + a.length);
    return 0;
  }
};

// Only {1, 2} is false at the start. Flipping variable 2 would break {-2, 3}, where -2 is the only
// true literal, while {-1, -3} has two true literals and survives a flip of variable 1. Variable 1
// is the single choice with break count 0, and flipping it satisfies everything.
TEST(LocalSearch, ZeroBreakVariableIsFlippedWithoutADraw) {
  FixedState fixed(3, {{1, 2}, {-2, 3}, {-1, -3}}, {0, 0, 0});
  mt_sat::SearchState state(fixed.clauses, fixed.forced_true, fixed.forced_false, 3, fixed.rng);
  Reports reports;
  mt_sat::local_search(state, 3, fixed.rng, {&reports, &Reports::save});
  ASSERT_EQ(reports.assignments.size(), 1u);
  EXPECT_EQ(reports.assignments[0], (std::vector<uint8_t>{1, 0, 0}));
  EXPECT_EQ(fixed.rng.draw_u64(), mt_sat::MtRng::from_seed_word(0).draw_u64()) << "no draw made";
}

TEST(LocalSearch, SatisfiedFormulaReportsBeforeAnyFlipAndNZeroNever) {
  FixedState fixed(2, {{1, 2}}, {1, 0});
  mt_sat::SearchState state(fixed.clauses, fixed.forced_true, fixed.forced_false, 2, fixed.rng);
  Reports reports;
  mt_sat::local_search(state, 0, fixed.rng, {&reports, &Reports::save});
  EXPECT_TRUE(reports.assignments.empty()) << "flip limit 0: no iteration";
  // The first call left the state as it was, so the starting assignment is what gets reported.
  mt_sat::local_search(state, 2, fixed.rng, {&reports, &Reports::save});
  ASSERT_EQ(reports.assignments.size(), 1u);
  EXPECT_EQ(reports.assignments[0], (std::vector<uint8_t>{1, 0}));
}

// The pick as the rule states it, its candidates in a plain growable array
// that counts its own requests: what the search's picks must choose, draw
// and count, whatever the clause's length.
template <class State>
uint64_t plain_pick(const State& state, mt_sat::MtRng& rng) {
  const std::span<const int32_t> clause = state.clause(state.first_unsatisfied());
  zelk::support::Array<uint64_t> candidates;
  // The chosen clause is unsatisfied and cannot be broken by a flip, so every break count is below
  // the number of clauses and the first literal replaces this start value.
  uint64_t least = state.clause_count();
  for (const int32_t literal : clause) {
    const uint64_t v = mt_sat::variable_index(literal);
    const uint64_t breaks = state.break_count(v);
    if (breaks < least) {
      least = breaks;
      candidates.clear();
    }
    if (breaks == least) {
      candidates.push(v);
    }
  }
  // A single variable that breaks nothing is taken without touching the random stream; a draw is
  // made only to settle a tie.
  if (least == 0) {
    return candidates.size() == 1 ? candidates[0] : candidates[rng.draw_below(candidates.size())];
  }
  // The coin chooses between any literal of the clause and the least breaking ones. The last draw
  // is made even for a single candidate, unlike in the case above, and both sides must agree on
  // that.
  if (rng.draw_coin()) {
    return mt_sat::variable_index(clause[rng.draw_below(clause.size())]);
  }
  return candidates[rng.draw_below(candidates.size())];
}

struct Counters {
  int64_t held;
  uint64_t total;
  int64_t peak;
  bool operator==(const Counters&) const = default;
};

// Runs `step` from held bytes of 1000 and nothing else counted.
template <class Step>
Counters count_step(Step step) {
  __curr_memory_usage = 1000;
  __total_memory_usage = 0;
  __max_memory_usage = 0;
  step();
  return {__curr_memory_usage, __total_memory_usage, __max_memory_usage};
}

// The search and a twin state driven by the plain pick, 25 flips at a time:
// the same assignment, the same position in the random stream and the same
// counters after each run of flips, and the same report when one finds a
// solution.
template <class State>
void expect_plain_picks(const char* name, uint64_t n, const Clauses& clauses, int runs) {
  const WorkingClauses list = FixedState::copy(clauses);
  const Flags none = Flags::filled(n, 0);
  mt_sat::MtRng rng = mt_sat::MtRng::from_seed_word(9);
  // Copied before either state is built, because building draws the starting assignment: both
  // streams then give the same one.
  mt_sat::MtRng plain_rng = rng;
  State state(list, none, none, n, rng);
  State plain(list, none, none, n, plain_rng);
  for (int run = 0; run < runs; ++run) {
    Reports reports;
    const Counters searched = count_step([&] {
      // The flip limit is 25 times this argument, so passing 1 and not n gives the 25 flips that
      // the loop below makes.
      mt_sat::local_search(state, 1, rng, {&reports, &Reports::save});
    });
    bool solved = false;
    const Counters expected = count_step([&] {
      for (int flip = 0; flip < 25 && !solved; ++flip) {
        // Tested before each flip, so a solution reached by the 25th flip is seen at the start of
        // the next run.
        solved = plain.satisfied();
        if (!solved) {
          plain.flip(plain_pick(plain, plain_rng));
        }
      }
    });
    const Flags& values = plain.assignment();
    if (solved) {
      ASSERT_EQ(reports.assignments.size(), 1u) << name << ", run " << run;
      EXPECT_EQ(reports.assignments[0], std::vector<uint8_t>(values.begin(), values.end()))
          << name << ", run " << run;
      return;
    }
    ASSERT_TRUE(reports.assignments.empty()) << name << ", run " << run;
    ASSERT_EQ(to_vector(state.assignment()), to_vector(values)) << name << ", run " << run;
    ASSERT_EQ(searched, expected) << name << ", run " << run;
    // Copies are drawn from, so that the comparison does not advance the streams that the next run
    // goes on with.
    mt_sat::MtRng next = rng;
    mt_sat::MtRng plain_next = plain_rng;
    ASSERT_EQ(next.draw_u64(), plain_next.draw_u64()) << name << ", run " << run;
  }
}

TEST(LocalSearch, PicksAsThePlainRuleInClausesOfEveryLength) {
  std::mt19937 random(41);
  // Distinct variables per clause, lengths 1 to 9: every written-out length,
  // and longer clauses whose candidates' array grows once or twice.
  Clauses mixed;
  // The shuffled list holds each variable once, so cutting it to 1 + c % 9 entries gives distinct
  // variables. The 240 clauses cover every length at least 26 times.
  for (int c = 0; c < 240; ++c) {
    std::vector<int32_t> variables(40);
    std::iota(variables.begin(), variables.end(), 1);
    std::shuffle(variables.begin(), variables.end(), random);
    variables.resize(1 + c % 9);
    for (int32_t& v : variables) {
      v = (random() & 1) != 0 ? v : -v;
    }
    mixed.push_back(variables);
  }
  // Simplifying removes repeated variables from the random clauses, as the states require; n stays
  // the same, so variables that no longer occur keep their place.
  const auto simplified = [&](const zelk::host::ChallengeData& data) {
    return to_vectors(simplify(data.num_variables, data.clauses).clauses);
  };
  struct Case {
    const char* name;
    uint64_t n;
    Clauses clauses;
    int runs;
  };
  const Case cases[] = {
      {"random 3-SAT", 60, simplified(zelk::test::random_3sat(60, 256, random)), 40},
      {"lengths 1 to 9", 40, mixed, 40},
      {"five variables, break counts tied", 5, simplified(zelk::test::random_3sat(5, 40, random)),
       40},
      {"planted, solved on the way", 80, simplified(zelk::test::planted_3sat(80, 240, random)), 40},
      // 2^14 clauses and more: each iteration requests the next one's loads.
      {"large", 4000, simplified(zelk::test::random_3sat(4000, 17000, random)), 4},
  };
  for (const Case& c : cases) {
    expect_plain_picks<mt_sat::SearchState>(c.name, c.n, c.clauses, c.runs);
    expect_plain_picks<mt_sat::LargeSearchState>(c.name, c.n, c.clauses, c.runs);
    expect_plain_picks<mt_sat::WideSearchState>(c.name, c.n, c.clauses, c.runs);
  }
}

} // namespace
