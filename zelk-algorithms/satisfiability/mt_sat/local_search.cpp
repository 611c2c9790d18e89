#include "local_search.h"

#include "support/array.h"
#include "support/buffer.h"
#include "support/counting_allocator.h"

#include <array>
#include <cstdint>
#include <span>

namespace zelk_algorithms::satisfiability::mt_sat {
namespace {

// The variables a pick chooses among. The counters see a growable array of
// 64-bit indices (Array<uint64_t>) made and released by each pick; the
// storage behind it is the search's, as long as the longest clause, and the
// counts go to a tally instead of an atomic update each, applied before
// anything else requests memory: the report, or whatever follows the search
// (also as a fault unwinds it).
//
// A pick in a clause no longer than the array's first storage makes one
// request of that storage and its release. Such picks are only counted as
// they come, and reach the tally together before anything else does: k
// requests of s bytes, each released before the next, leave the tally as
// one request of k * s bytes and its release would (the same held bytes
// before each request, the same sum).
class Candidates {
public:
  explicit Candidates(uint64_t longest_clause) : slots_(longest_clause) {}
  Candidates(const Candidates&) = delete;
  Candidates& operator=(const Candidates&) = delete;
  ~Candidates() { count_short_picks(); }

  [[gnu::always_inline]] void clear() { length_ = 0; }
  [[gnu::always_inline]] void push(uint64_t v) {
    if (length_ == capacity_) [[unlikely]] {
      grow();
    }
    slots_[length_++] = v;
  }
  [[gnu::always_inline]] uint64_t size() const { return length_; }
  [[gnu::always_inline]] uint64_t operator[](uint64_t i) const { return slots_[i]; }

  // The pick's array goes.
  [[gnu::always_inline]] void release() {
    if (capacity_ != 0) {
      tally_.release(capacity_ * kBytes);
    }
    capacity_ = 0;
    length_ = 0;
  }

  // How many variables the array's first storage holds: a pick in a clause
  // no longer than that never grows it.
  static constexpr uint64_t kFirstCapacity = zelk::support::Array<uint64_t>::grown_capacity(0, 1);

  // Such a pick's array, made for its first variable and released at the
  // end.
  [[gnu::always_inline]] void add_short_pick() { ++short_picks_; }

  // Everything counted so far, to the counters.
  void apply() {
    count_short_picks();
    tally_.apply();
  }

private:
  static constexpr uint64_t kBytes = sizeof(uint64_t);
  static constexpr uint64_t kShortPickBytes = kFirstCapacity * kBytes;
  // Short picks handed to the tally at once, so that their bytes stay far
  // below the largest request. No call makes 2^40 picks, so this is one
  // pass in practice; the loop stays because the search's machine code was
  // measured with it: written as a plain `if`, it shifts the register
  // allocation of the whole search, for 3% more metered instructions.
  static constexpr uint64_t kShortPicksAtOnce = uint64_t{1} << 40;

  void count_short_picks() {
    while (short_picks_ != 0) {
      const uint64_t picks = short_picks_ < kShortPicksAtOnce ? short_picks_ : kShortPicksAtOnce;
      tally_.allocation(picks * kShortPickBytes);
      tally_.release(picks * kShortPickBytes);
      short_picks_ -= picks;
    }
  }

  // By the arrays' rule; never past the slots, since a pick pushes each
  // variable of its clause once. The short picks before come first.
  [[gnu::always_inline]] void grow() {
    const uint64_t capacity =
        zelk::support::Array<uint64_t>::grown_capacity(capacity_, length_ + 1);
    if (capacity_ == 0) {
      count_short_picks();
      tally_.allocation(capacity * kBytes);
    } else {
      tally_.reallocation(capacity_ * kBytes, capacity * kBytes);
    }
    capacity_ = capacity;
  }

  zelk::support::Buffer<uint64_t> slots_;
  zelk::support::CountTally tally_;
  uint64_t capacity_ = 0;
  uint64_t length_ = 0;
  uint64_t short_picks_ = 0;
};

// Picks the variable to flip in `clause`: a zero-break variable when there is
// one, otherwise with even odds any variable of the clause or one of those
// with the least break count. The candidates are the variables with the
// least break count, in clause order (the least starts at the clause count,
// which no break count exceeds).
template <class Widths>
[[gnu::always_inline]] inline uint64_t choose_variable(std::span<const int32_t> clause,
                                                       const BasicSearchState<Widths>& state,
                                                       MtRng& rng, Candidates& candidates) {
  state.prefetch(clause);
  uint64_t least_breaks = state.clause_count();
  for (const int32_t literal : clause) {
    const uint64_t v = variable_index(literal);
    const uint64_t breaks = state.break_count(v);
    if (breaks < least_breaks) {
      least_breaks = breaks;
      candidates.clear();
      candidates.push(v);
    } else if (breaks == least_breaks) {
      candidates.push(v);
    }
  }
  uint64_t chosen;
  if (least_breaks == 0) {
    chosen = candidates.size() == 1 ? candidates[0] : candidates[rng.draw_below(candidates.size())];
  } else if (rng.draw_coin()) {
    chosen = variable_index(clause[rng.draw_below(clause.size())]);
  } else {
    chosen = candidates[rng.draw_below(candidates.size())];
  }
  candidates.release();
  return chosen;
}

// The same pick in a clause of N literals, N known here and small enough
// that the candidates' array never grows: the loops written out, and the
// candidates gathered without branches. The same choices, draws and counts
// as choose_variable.
template <uint64_t N, class Widths>
[[gnu::always_inline]] inline uint64_t choose_in_short(const int32_t* literals,
                                                       const BasicSearchState<Widths>& state,
                                                       MtRng& rng, Candidates& candidates) {
  static_assert(N >= 1 && N <= Candidates::kFirstCapacity);
  std::array<uint64_t, N> variables;
  for (uint64_t i = 0; i < N; ++i) {
    variables[i] = variable_index(literals[i]);
  }
  state.prefetch(variables);
  std::array<uint64_t, N> breaks;
  uint64_t least = UINT64_MAX;
  for (uint64_t i = 0; i < N; ++i) {
    breaks[i] = state.break_count(variables[i]);
    least = breaks[i] < least ? breaks[i] : least;
  }
  if (least > state.clause_count()) [[unlikely]] {
    return choose_variable({literals, N}, state, rng, candidates);
  }
  // Each variable is written at the next free place, which moves on past
  // it only when it is a candidate.
  std::array<uint64_t, N> least_variables;
  uint64_t count = 0;
  for (uint64_t i = 0; i < N; ++i) {
    least_variables[count] = variables[i];
    count += breaks[i] == least;
  }
  candidates.add_short_pick();
  __builtin_assume(count != 0); // the least is one of the break counts
  if (least == 0) {
    return count == 1 ? least_variables[0] : least_variables[rng.draw_below(count)];
  }
  // Any variable of the clause or a candidate, at even odds: the coin
  // picks the operands of one draw instead of a branch, which it would
  // mispredict half the time.
  const bool any = rng.draw_coin();
  const uint64_t* among = any ? variables.data() : least_variables.data();
  return among[rng.draw_below(any ? N : count)];
}

// The pick in `clause`, written out for the clause lengths up to the
// candidates' first capacity (random k-SAT after simplification).
template <class Widths>
[[gnu::always_inline]] inline uint64_t pick(std::span<const int32_t> clause,
                                            const BasicSearchState<Widths>& state, MtRng& rng,
                                            Candidates& candidates) {
  static_assert(Candidates::kFirstCapacity == 4);
  // The generated challenges' length, tested ahead of the others' table.
  if (__builtin_expect(clause.size() == 3, 1)) {
    return choose_in_short<3>(clause.data(), state, rng, candidates);
  }
  switch (clause.size()) {
  case 2:
    return choose_in_short<2>(clause.data(), state, rng, candidates);
  case 4:
    return choose_in_short<4>(clause.data(), state, rng, candidates);
  case 1:
    return choose_in_short<1>(clause.data(), state, rng, candidates);
  default:
    return choose_variable(clause, state, rng, candidates);
  }
}

// The iterations from `flips` made on, up to the limit. With `ahead`, each
// requests what the next one most likely needs (see likely_next): that
// pays from formulas larger than the caches on, and costs a little below.
template <bool ahead, class Widths>
[[gnu::always_inline]] inline void iterate(BasicSearchState<Widths>& state, uint64_t flip_limit,
                                           MtRng& rng, const SaveSolution& save) {
  Candidates candidates(state.longest_clause());
  for (uint64_t flips = 0; flips < flip_limit; ++flips) {
    if (state.satisfied()) {
      candidates.apply();
      report_assignment(save, state.take_assignment());
      return;
    }
    const uint64_t next = state.likely_next();
    if (ahead) {
      state.prefetch_clause(next);
    }
    const uint64_t v = pick(state.clause(state.first_unsatisfied()), state, rng, candidates);
    if (ahead) {
      state.prefetch_pick(next);
    }
    state.flip(v);
  }
}

} // namespace

template <class Widths>
void local_search(BasicSearchState<Widths>& state, uint64_t num_variables, MtRng& rng,
                  const SaveSolution& save) {
  const uint64_t flip_limit = 25 * num_variables; // wraps like the unsigned count it is
  if (state.clause_count() >= (uint64_t{1} << 14)) {
    iterate<true>(state, flip_limit, rng, save);
  } else {
    iterate<false>(state, flip_limit, rng, save);
  }
}

template void local_search(SearchState&, uint64_t, MtRng&, const SaveSolution&);
template void local_search(LargeSearchState&, uint64_t, MtRng&, const SaveSolution&);
template void local_search(WideSearchState&, uint64_t, MtRng&, const SaveSolution&);

} // namespace zelk_algorithms::satisfiability::mt_sat
