// The local search's state: assignment, occurrence lists, per-clause true
// counts and the unsatisfied set (a list plus a position table). The set's
// order matters: the search always works on its first entry.
//
// Everything a flip runs is forced inline: in a metered build every call of
// our own ends in a commit (two atomics), which would dominate a flip.
#pragma once

#include "formula.h"
#include "mt_rng.h"

#include <cstdint>

namespace zelk_algorithms::satisfiability::mt_sat {

using ClauseIndices = zelk::support::Array<uint64_t>;

class SearchState {
public:
  // Draws the initial assignment (one coin per unforced variable, in
  // ascending order) and builds the occurrence lists, counts and set.
  SearchState(const ClauseList& clauses, const Flags& forced_true, const Flags& forced_false,
              uint64_t num_variables, MtRng& rng);

  // Appends clause k to the unsatisfied list and records its position.
  [[gnu::always_inline]] void add_unsatisfied(uint64_t k) {
    positions_[k] = unsatisfied_.size();
    unsatisfied_.push(k);
  }

  // Takes clause k out of the list: the former last entry fills its slot,
  // every other entry keeps its place. k must be in the set.
  [[gnu::always_inline]] void remove_unsatisfied(uint64_t k) {
    const uint64_t p = positions_[k];
    if (p == kAbsent) [[unlikely]] {
      missing_entry(k);
    }
    positions_[k] = kAbsent;
    if (unsatisfied_.empty()) [[unlikely]] {
      missing_entry(k);
    }
    const uint64_t last = unsatisfied_.pop();
    if (p < unsatisfied_.size()) {
      unsatisfied_[p] = last;
      positions_[last] = p;
    }
  }

  // Flips variable v, updating counts and the set: the negative list first,
  // then the positive one, which fixes the order of the set.
  [[gnu::always_inline]] void flip(uint64_t v) {
    const bool was_true = assignment_[v] != 0;
    ClauseIndices& gaining = was_true ? negative_occurrences_[v] : positive_occurrences_[v];
    ClauseIndices& losing = was_true ? positive_occurrences_[v] : negative_occurrences_[v];
    if (was_true) {
      gain_true_literal(gaining);
      lose_true_literal(losing);
    } else {
      lose_true_literal(losing);
      gain_true_literal(gaining);
    }
    assignment_[v] = was_true ? 0 : 1;
  }

  // How many currently satisfied clauses flipping v would leave
  // unsatisfied; stops counting once the count exceeds `bound`. Written
  // without a branch per clause: every block of a hot loop is charged.
  [[gnu::always_inline]] uint64_t break_count(uint64_t v, uint64_t bound) const {
    const ClauseIndices& robbed =
        assignment_[v] != 0 ? positive_occurrences_[v] : negative_occurrences_[v];
    uint64_t breaks = 0;
    for (const uint64_t k : robbed) {
      breaks += true_counts_.unchecked(k) == 1;
      if (breaks > bound) {
        break;
      }
    }
    return breaks;
  }

  uint64_t clause_count() const { return true_counts_.size(); }
  bool satisfied() const { return unsatisfied_.empty(); }
  uint64_t first_unsatisfied() const { return unsatisfied_[0]; }
  const ClauseIndices& unsatisfied() const { return unsatisfied_; }
  const ClauseIndices& true_counts() const { return true_counts_; }
  const zelk::support::Array<ClauseIndices>& positive_occurrences() const {
    return positive_occurrences_;
  }
  const zelk::support::Array<ClauseIndices>& negative_occurrences() const {
    return negative_occurrences_;
  }
  const Flags& assignment() const { return assignment_; }
  Flags take_assignment() { return std::move(assignment_); }

private:
  // The position table is indexed by clause index (the identity hash), so
  // no work of the search depends on hashing or on the run.
  static constexpr uint64_t kAbsent = UINT64_MAX;

  [[noreturn]] static void missing_entry(uint64_t k);

  // Occurrence lists hold clause indices below the clause count by
  // construction, so the hot loops over them index the counts unchecked.

  // Each clause in `occurrences` gains a true literal.
  [[gnu::always_inline]] void gain_true_literal(const ClauseIndices& occurrences) {
    for (const uint64_t k : occurrences) {
      if (true_counts_.unchecked(k)++ == 0) {
        remove_unsatisfied(k);
      }
    }
  }

  // Each clause in `occurrences` loses a true literal.
  [[gnu::always_inline]] void lose_true_literal(const ClauseIndices& occurrences) {
    for (const uint64_t k : occurrences) {
      uint64_t& count = true_counts_.unchecked(k);
      if (count == 1) {
        add_unsatisfied(k);
      }
      --count;
    }
  }

  zelk::support::Array<ClauseIndices> positive_occurrences_;
  zelk::support::Array<ClauseIndices> negative_occurrences_;
  Flags assignment_;
  ClauseIndices true_counts_;
  ClauseIndices unsatisfied_;
  ClauseIndices positions_;
};

} // namespace zelk_algorithms::satisfiability::mt_sat
