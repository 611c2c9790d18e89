// The local search's state: assignment, occurrence lists, per-clause true
// counts and the unsatisfied set (a list plus a position table). The set's
// order matters: the search always works on its first entry.
//
// Break counts are kept up to date by the flips instead of being counted
// over a variable's list at every pick: each clause also holds the exclusive
// or of its true literals' variables, which names the sole true variable of
// a clause with one true literal, so a flip adjusts the counts of exactly
// the variables whose break counts change. A clause's count and exclusive
// or share one word, so a flip reads one word per clause it touches.
//
// The arrays are flat and as narrow as the formula allows (`Widths`: clause
// indices and list bounds, the clauses' words), while the memory counters
// see the plain 64-bit arrays: the true counts, the list and the position
// table each count one request of m 64-bit words, made and released where
// those arrays would be.
//
// Everything a flip runs is forced inline: in a metered build every call of
// our own ends in a commit (two atomics), which would dominate a flip.
#pragma once

#include "clause_store.h"
#include "formula.h"
#include "mt_rng.h"
#include "occurrence_lists.h"
#include "support/buffer.h"
#include "support/counting_allocator.h"
#include "working_clauses.h"

#include <array>
#include <cstdint>
#include <span>

namespace zelk_algorithms::satisfiability::mt_sat {

// A 64-bit array of `count` words, counted but kept elsewhere.
class CountedWords {
public:
  CountedWords() = default;
  explicit CountedWords(uint64_t count) {
    if (count > INT64_MAX / 8) [[unlikely]] {
      zelk::support::raise_capacity_overflow();
    }
    bytes_ = count * 8;
    if (bytes_ != 0) {
      zelk::support::count_allocation(bytes_);
    }
  }
  CountedWords(const CountedWords&) = delete;
  CountedWords& operator=(const CountedWords&) = delete;
  CountedWords& operator=(CountedWords&& other) noexcept {
    std::swap(bytes_, other.bytes_);
    return *this;
  }
  ~CountedWords() {
    if (bytes_ != 0) {
      zelk::support::count_release(bytes_);
    }
  }

private:
  uint64_t bytes_ = 0;
};

// Element types for a formula's clause indices and list bounds, and for the
// word each clause keeps: its true count in the high bits above the
// exclusive or of its true literals' variables, so that a flip reads and
// writes one word per clause instead of two arrays. Narrow ones for every
// formula of practical size, wide ones for any formula at all.
struct NarrowWidths {
  using Index = uint32_t;
  using Word = uint32_t;
  static constexpr unsigned kCountShift = 24; // variables below 2^24, counts below 2^8
};
struct LargeWidths {
  using Index = uint32_t;
  using Word = uint64_t;
  static constexpr unsigned kCountShift = 32;
};
struct WideWidths {
  using Index = uint64_t;
  using Word = uint64_t;
  static constexpr unsigned kCountShift = 32; // a variable is below 2^31, a count below 2^32
};

template <class Widths>
class BasicSearchState {
public:
  using Index = typename Widths::Index;
  using Word = typename Widths::Word;

  // Whether every clause index, list bound, variable and true count of
  // `clauses` fits the widths, with one index to spare for an absent
  // position.
  static bool fits(const WorkingClauses& clauses, uint64_t num_variables) {
    constexpr uint64_t kLargest = static_cast<Index>(~Index{0});
    constexpr uint64_t kLargestCount = static_cast<Word>(~Word{0}) >> kCountShift;
    return clauses.size() < kLargest && clauses.literal_count() < kLargest &&
           clauses.longest() <= kLargestCount && num_variables <= kSoleMask;
  }

  // Draws the initial assignment (one coin per unforced variable, in
  // ascending order) and builds the occurrence lists, counts and set.
  BasicSearchState(const WorkingClauses& clauses, const Flags& forced_true,
                   const Flags& forced_false, uint64_t num_variables, MtRng& rng);

  // Appends clause k to the unsatisfied list and records its position.
  [[gnu::always_inline]] void add_unsatisfied(uint64_t k) {
    positions_[k] = static_cast<Index>(unsatisfied_length_);
    unsatisfied_[unsatisfied_length_++] = static_cast<Index>(k);
  }

  // Takes clause k out of the list: the former last entry fills its slot,
  // every other entry keeps its place. k must be in the set.
  [[gnu::always_inline]] void remove_unsatisfied(uint64_t k) {
    // An absent position is above every length, and nothing is below 0.
    const Index p = positions_[k];
    if (p >= unsatisfied_length_) [[unlikely]] {
      missing_entry(k);
    }
    positions_[k] = kAbsent;
    const Index last = unsatisfied_[--unsatisfied_length_];
    if (p < unsatisfied_length_) {
      unsatisfied_[p] = last;
      positions_[last] = p;
    }
  }

  // Flips variable v, updating counts, break counts and the set: the
  // negative list first, then the positive one, which fixes the order of
  // the set.
  [[gnu::always_inline]] void flip(uint64_t v) {
    const bool was_true = assignment_.unchecked(v) != 0;
    const Index variable = static_cast<Index>(v);
    // Both lists' bounds read before the first list's updates, which the
    // compiler must otherwise assume could change them.
    const std::span<const Index> negative = occurrences_.list(v, false);
    const std::span<const Index> positive = occurrences_.list(v, true);
    if (was_true) {
      gain_true_literal(negative, variable);
      lose_true_literal(positive, variable);
    } else {
      lose_true_literal(negative, variable);
      gain_true_literal(positive, variable);
    }
    assignment_.unchecked(v) = was_true ? 0 : 1;
  }

  // Starts the loads a pick and flip will wait for: each variable's break
  // count and list bounds first, then its lists, so that the misses of the
  // clause's variables overlap instead of queueing.
  [[gnu::always_inline]] void prefetch(std::span<const int32_t> clause) const {
    for (const int32_t literal : clause) {
      prefetch_counts(variable_index(literal));
    }
    for (const int32_t literal : clause) {
      occurrences_.prefetch_lists(variable_index(literal));
    }
  }
  // The same for a short clause whose variables are at hand, without loops.
  template <size_t N>
  [[gnu::always_inline]] void prefetch(const std::array<uint64_t, N>& variables) const {
    for (const uint64_t v : variables) {
      prefetch_counts(v);
    }
    for (const uint64_t v : variables) {
      occurrences_.prefetch_lists(v);
    }
  }

  // The clause the next iteration will most likely work on: the set's last
  // entry, which fills the first slot when the chosen clause leaves it
  // (unless the flip adds clauses before that). Its literals are requested
  // as the pick starts, and the loads its own pick will wait for as the
  // flip starts, so that each iteration's first misses overlap the one
  // before.
  [[gnu::always_inline]] uint64_t likely_next() const {
    return unsatisfied_[unsatisfied_length_ - 1];
  }
  [[gnu::always_inline]] void prefetch_clause(uint64_t k) const { clauses_.prefetch(k); }
  [[gnu::always_inline]] void prefetch_pick(uint64_t k) const {
    const std::span<const int32_t> clause = clauses_.clause(k);
    // Written out for the generated challenges' length, which pays no loop.
    if (clause.size() == 3) {
      prefetch_counts(variable_index(clause[0]));
      prefetch_counts(variable_index(clause[1]));
      prefetch_counts(variable_index(clause[2]));
      return;
    }
    for (const int32_t literal : clause) {
      prefetch_counts(variable_index(literal));
    }
  }

  // How many currently satisfied clauses flipping v would leave
  // unsatisfied.
  [[gnu::always_inline]] uint64_t break_count(uint64_t v) const { return breaks_[v]; }

  [[gnu::always_inline]] std::span<const int32_t> clause(uint64_t k) const {
    return clauses_.clause(k);
  }
  uint64_t clause_count() const { return clause_count_; }
  uint64_t longest_clause() const { return longest_clause_; }
  bool satisfied() const { return unsatisfied_length_ == 0; }
  uint64_t first_unsatisfied() const {
    if (unsatisfied_length_ == 0) [[unlikely]] {
      zelk::support::raise_index_out_of_bounds(zelk::support::Place::here(), 0, 0);
    }
    return unsatisfied_[0];
  }
  std::span<const Index> unsatisfied() const { return {unsatisfied_.data(), unsatisfied_length_}; }
  uint64_t true_count(uint64_t k) const { return words_[k] >> kCountShift; }
  std::span<const Index> occurrences(uint64_t v, bool positive) const {
    return occurrences_.list(v, positive);
  }
  const Flags& assignment() const { return assignment_; }
  Flags take_assignment() { return std::move(assignment_); }

private:
  static constexpr Index kAbsent = static_cast<Index>(~Index{0});

  [[noreturn]] static void missing_entry(uint64_t k);

  // What a pick and flip of v read first: its break count and list bounds.
  [[gnu::always_inline]] void prefetch_counts(uint64_t v) const {
    __builtin_prefetch(breaks_.data() + v);
    occurrences_.prefetch_bounds(v);
  }

  // Occurrence lists hold clause indices below the clause count by
  // construction, so the hot loops over them index the counts unchecked.

  // Each clause in `occurrences` gains v as a true literal: v becomes the
  // sole true variable of the clauses that had none, and the former sole
  // true variable of those that had one no longer breaks them. Only the
  // clauses that leave the set take a branch of their own; the adjustments
  // of the others are branch-free: a clause with more true literals adjusts
  // the entry its exclusive or names by 0. The counts are compared as whole
  // words (a count of c is a word in [c, c + 1) times kOneTrue).
  [[gnu::always_inline]] void gain_true_literal(std::span<const Index> occurrences, Index v) {
    Index made_sole = 0;
    for (const Index k : occurrences) {
      const Word word = words_[k];
      if (word < kOneTrue) {
        remove_unsatisfied(k);
        ++made_sole;
      } else {
        // One true literal before: below two.
        const uint64_t sole = static_cast<uint64_t>(word & kSoleMask);
        breaks_[sole] -= static_cast<Index>(word < 2 * kOneTrue);
      }
      words_[k] = (word + kOneTrue) ^ v;
    }
    breaks_[v] += made_sole;
  }

  // Each clause in `occurrences` loses v as a true literal: v no longer
  // breaks the clauses it alone satisfied, and the remaining true variable
  // of those that had two now does. As above, only the clauses that enter
  // the set take a branch of their own.
  [[gnu::always_inline]] void lose_true_literal(std::span<const Index> occurrences, Index v) {
    Index was_sole = 0;
    for (const Index k : occurrences) {
      const Word word = words_[k];
      const Word after = (word - kOneTrue) ^ v;
      words_[k] = after;
      if (word < 2 * kOneTrue) {
        if (word >= kOneTrue) {
          add_unsatisfied(k);
          ++was_sole;
        }
      } else {
        // Two true literals before: below three.
        const uint64_t rest = static_cast<uint64_t>(after & kSoleMask);
        breaks_[rest] += static_cast<Index>(word < 3 * kOneTrue);
      }
    }
    breaks_[v] -= was_sole;
  }

  static constexpr unsigned kCountShift = Widths::kCountShift;
  static constexpr Word kOneTrue = Word{1} << kCountShift;
  static constexpr Word kSoleMask = kOneTrue - 1;

  // Declared in the order the plain arrays are requested; destroyed in
  // the reverse order, as they are released.
  uint64_t clause_count_;
  uint64_t longest_clause_;
  OccurrenceLists<Index> occurrences_;
  Flags assignment_;
  CountedWords counted_true_counts_;
  CountedWords counted_unsatisfied_;
  CountedWords counted_positions_;
  ClauseStore<Index> clauses_;
  // Per clause: its true count over the exclusive or of its true literals'
  // variables.
  zelk::support::Buffer<Word> words_;
  zelk::support::Buffer<Index> unsatisfied_;
  zelk::support::Buffer<Index> positions_;
  // Per variable: the clauses it alone satisfies. Sized to a power of two
  // above every variable in the clauses, so that the exclusive or of any of
  // them indexes it: the branch-free adjustments touch such entries with 0.
  zelk::support::Buffer<Index> breaks_;
  uint64_t unsatisfied_length_ = 0;
};

using SearchState = BasicSearchState<NarrowWidths>;
using LargeSearchState = BasicSearchState<LargeWidths>;
using WideSearchState = BasicSearchState<WideWidths>;

extern template class BasicSearchState<NarrowWidths>;
extern template class BasicSearchState<LargeWidths>;
extern template class BasicSearchState<WideWidths>;

} // namespace zelk_algorithms::satisfiability::mt_sat
