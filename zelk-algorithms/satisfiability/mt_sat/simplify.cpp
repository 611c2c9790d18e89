#include "simplify.h"

#include "support/slice.h"

#include <span>

namespace zelk_algorithms::satisfiability::mt_sat {
namespace {

using zelk::support::Place;
using zelk::support::Slice;

// The fault of the first record that a copy refuses: a malformed one, or
// one whose length takes the literals past any size.
[[noreturn, gnu::cold]] void refuse(const zelk_clause& record) {
  Slice<int32_t>::of(record);
  zelk::support::raise_capacity_overflow();
}

// Counts into `copy`, a list counted only, what copying the host's clauses
// would request: a block per clause, in order, up to the first record the
// copy refuses, where it faults. Returns the clauses' literals.
uint64_t count_copy(const Slice<zelk_clause>& records, WorkingClauses& copy) {
  uint64_t literals = 0;
  uint64_t last = 0;
  for (const zelk_clause& record : records) {
    if (record.length > record.capacity ||
        record.length > INT64_MAX / WorkingClauses::kLiteralBytes - literals) [[unlikely]] {
      copy.count_clauses(literals, last);
      refuse(record);
    }
    literals += record.length;
    last = record.length != 0 ? record.length : last;
  }
  copy.count_clauses(literals, last);
  return literals;
}

// The host's clause records, which the first pass reads where they are:
// count_copy has checked their form.
class HostClauses {
public:
  explicit HostClauses(const Slice<zelk_clause>& records)
      : records_(records.begin()), size_(records.size()) {}

  uint64_t size() const { return size_; }
  [[gnu::always_inline]] std::span<const int32_t> clause(uint64_t k) const {
    return {records_[k].data, records_[k].length};
  }

private:
  const zelk_clause* records_;
  uint64_t size_;
};

// What the rest of a clause holds of a literal's variable: its negation (a
// complementary pair) comes before a repeat of the literal.
enum class Later { kNothing, kRepeat, kNegation };

[[gnu::always_inline]] inline Later later_occurrence(std::span<const int32_t> rest,
                                                     int32_t literal) {
  const int32_t negation = negated(literal);
  bool repeated = false;
  for (const int32_t other : rest) {
    if (other == negation) {
      return Later::kNegation;
    }
    repeated = repeated || other == literal;
  }
  return repeated ? Later::kRepeat : Later::kNothing;
}

// The literals of a clause that a pass keeps, written to `kept`. A pass over
// literals not examined before (`checked`) tests their range as they come
// and scans for repeats and complementary pairs.
struct Examiner {
  static constexpr uint64_t kDiscarded = UINT64_MAX;

  // The common case, decided without scans: a clause whose literals are in
  // range, not forced and of distinct variables is kept whole. False, with
  // nothing decided, for any other clause. Repeats are found through the
  // variables' low six bits, so a clause whose variables merely share them
  // goes to the full examination too, which decides it exactly.
  template <bool checked>
  [[gnu::always_inline]] bool keep_whole(std::span<const int32_t> clause, int32_t* kept) const {
    uint64_t seen = 0;
    for (size_t i = 0; i < clause.size(); ++i) {
      const int32_t literal = clause[i];
      const uint64_t variable = variable_index(literal);
      if (checked && variable >= num_variables) {
        return false;
      }
      const uint64_t bit = uint64_t{1} << (variable & 63);
      if ((checked && (seen & bit) != 0) || (forced_true[variable] | forced_false[variable]) != 0) {
        return false;
      }
      seen |= bit;
      kept[i] = literal;
    }
    return true;
  }

  // The full examination: the count of kept literals, or kDiscarded when a
  // literal is true under the forced values or has its negation later in
  // the clause. Those false under the forced values are dropped, and so are
  // those repeated later.
  template <bool checked>
  [[gnu::always_inline]] uint64_t keep(std::span<const int32_t> clause, int32_t* kept) const {
    uint64_t length = 0;
    for (size_t i = 0; i < clause.size(); ++i) {
      const int32_t literal = clause[i];
      const uint64_t variable = variable_index(literal);
      if (checked && variable >= num_variables) [[unlikely]] {
        zelk::support::raise_index_out_of_bounds(Place::here(), num_variables, variable);
      }
      const bool is_true = forced_true[variable] != 0;
      const bool is_false = forced_false[variable] != 0;
      const Later later =
          checked ? later_occurrence(clause.subspan(i + 1), literal) : Later::kNothing;
      if ((literal > 0 ? is_true : is_false) || later == Later::kNegation) {
        return kDiscarded; // satisfied, or a complementary pair
      }
      if (is_true || is_false || later == Later::kRepeat) {
        continue; // false under the forced values, or repeated later
      }
      kept[length++] = literal;
    }
    return length;
  }

  const uint8_t* forced_true;
  const uint8_t* forced_false;
  uint64_t num_variables;
};

// One pass into a new list: `forced` flags set by a unit clause take effect
// for every later clause of the same pass.
//
// The clauses a pass kept have checked literals, none repeated and no
// complementary pair, so a pass over them looks only at the forced values:
// the scans could find nothing there, and it makes exactly the changes a
// full pass would.
class Pass {
public:
  Pass(Simplification& state, uint64_t num_variables, uint64_t capacity, uint64_t literals)
      : state_(state), num_variables_(num_variables), out_(capacity, literals) {}

  // Returns false on a contradiction. Everything a clause's visit runs is
  // inline: in a plug-in every call of ours ends in a commit.
  template <bool checked, class Source>
  bool run(const Source& source) {
    if (!fill<checked>(source)) {
      return false;
    }
    // Every clause kept whole: nothing was discarded, dropped or forced.
    changed_ = out_.size() != source.size() || out_.padded();
    return true;
  }

  bool changed() const { return changed_; }
  bool forced() const { return forced_; }
  WorkingClauses take_output() {
    out_.settle();
    return std::move(out_);
  }

private:
  template <bool checked, class Source>
  bool fill(const Source& source) {
    WorkingClauses::Writer out(out_);
    uint8_t* const forced_true = state_.forced_true.data();
    uint8_t* const forced_false = state_.forced_false.data();
    const Examiner examiner{forced_true, forced_false, num_variables_};
    for (uint64_t k = 0; k < source.size(); ++k) {
      const std::span<const int32_t> clause = source.clause(k);
      // The kept literals go straight into the output's open clause; one
      // not closed is discarded.
      int32_t* kept = out.open(clause.size());
      const uint64_t length = examiner.keep_whole<checked>(clause, kept)
                                  ? clause.size()
                                  : examiner.keep<checked>(clause, kept);
      if (length == Examiner::kDiscarded) {
        continue;
      }
      if (length == 0) {
        return false;
      }
      if (length == 1) {
        const int32_t unit = kept[0];
        if (!force(unit, forced_true, forced_false)) {
          return false;
        }
        forced_ = true;
        continue;
      }
      out.close(length);
    }
    return true;
  }

  // A unit's variable was examined: it is in range.
  [[gnu::always_inline]] static bool force(int32_t unit, uint8_t* forced_true,
                                           uint8_t* forced_false) {
    const uint64_t variable = variable_index(unit);
    uint8_t* opposite = unit > 0 ? forced_false : forced_true;
    uint8_t* same = unit > 0 ? forced_true : forced_false;
    if (opposite[variable] != 0) {
      return false;
    }
    same[variable] = 1;
    return true;
  }

  Simplification& state_;
  uint64_t num_variables_;
  WorkingClauses out_;
  bool changed_ = false;
  bool forced_ = false;
};

// A pass over clean clauses when no value was forced since they were kept
// keeps every clause as it is, so only its requests remain: its list, a
// clause as long as each, and their release when it is dropped.
void count_unchanged_pass(const WorkingClauses& clauses) {
  zelk::support::CountTally tally;
  const uint64_t m = clauses.size();
  const uint64_t literals = clauses.literal_count();
  const uint64_t last = clauses.clause(m - 1).size();
  tally.allocation(m * WorkingClauses::kRecordBytes);
  tally.requests(literals * WorkingClauses::kLiteralBytes,
                 (literals - last) * WorkingClauses::kLiteralBytes);
  tally.release(literals * WorkingClauses::kLiteralBytes + m * WorkingClauses::kRecordBytes);
}

} // namespace

Simplification simplify(const zelk_challenge& challenge) {
  const uint64_t n = challenge.num_variables;
  Simplification state{WorkingClauses(), Flags::filled(n, 0), Flags::filled(n, 0)};
  // The copy of the clauses that the passes start from is counted, but the
  // first pass reads the host's records themselves.
  const auto records = Slice<zelk_clause>::of(challenge.clauses);
  state.clauses = WorkingClauses::counted_only(records.size());
  const uint64_t literals = count_copy(records, state.clauses);
  if (records.empty()) {
    return state;
  }
  bool forced = false;
  {
    Pass first(state, n, records.size(), literals);
    if (!first.run<true>(HostClauses(records))) {
      state.contradiction = true;
      return state;
    }
    // When it changed nothing, its output holds the copy's clauses in slots
    // of the copy's capacities, so it takes the copy's place either way:
    // the counters end the same whichever of two such lists is released.
    state.clauses = first.take_output();
    if (!first.changed()) {
      return state;
    }
    forced = first.forced();
  }
  while (!state.clauses.empty()) {
    if (!forced) {
      count_unchanged_pass(state.clauses);
      break;
    }
    Pass pass(state, n, state.clauses.size(), state.clauses.literal_count());
    if (!pass.run<false>(state.clauses)) {
      state.contradiction = true;
      return state;
    }
    if (!pass.changed()) {
      break; // the list already is the simplified formula
    }
    state.clauses = pass.take_output();
    forced = pass.forced();
  }
  return state;
}

} // namespace zelk_algorithms::satisfiability::mt_sat
