// ClauseStore: the working clauses' literals as the search reads them, laid
// out so that reaching a clause's literals is one load instead of two (the
// clause record, then its block). When the clauses are of about one length,
// each clause takes a fixed slot, its literals followed by zeros (0 is no
// literal: the clauses here have been checked); otherwise the literals are
// packed and a bounds array delimits them.
//
// Where the working clauses' own slots are already fixed (all of one
// capacity, as a formula of one clause length leaves them), the store reads
// them where they are, and the working clauses must outlive it; otherwise it
// keeps a copy. Either way it is storage behind no request of its own: the
// counters see the working clauses, which stay where they are.
#pragma once

#include "support/buffer.h"
#include "working_clauses.h"

#include <cstdint>
#include <span>

namespace zelk_algorithms::satisfiability::mt_sat {

template <class Index>
class ClauseStore {
public:
  explicit ClauseStore(const WorkingClauses& clauses) {
    const uint64_t literals = clauses.literal_count();
    const uint64_t m = clauses.size();
    const uint64_t capacity = clauses.slot_capacity();
    if (capacity != 0 && capacity * m <= 2 * literals) {
      stride_ = capacity;
      words_ = clauses.slots().data();
      return;
    }
    const uint64_t longest = clauses.longest();
    if (longest * m <= 2 * literals) {
      stride_ = longest;
      copy_ = zelk::support::Buffer<int32_t>(stride_ * m, true);
      for (uint64_t k = 0; k < m; ++k) {
        copy_literals(clauses.clause(k), copy_.data() + k * stride_);
      }
    } else {
      bounds_ = zelk::support::Buffer<Index>(m + 1);
      copy_ = zelk::support::Buffer<int32_t>(literals);
      uint64_t next = 0;
      for (uint64_t k = 0; k < m; ++k) {
        bounds_[k] = static_cast<Index>(next);
        const std::span<const int32_t> clause = clauses.clause(k);
        copy_literals(clause, copy_.data() + next);
        next += clause.size();
      }
      bounds_[m] = static_cast<Index>(next);
    }
    words_ = copy_.data();
  }

  [[gnu::always_inline]] std::span<const int32_t> clause(uint64_t k) const {
    if (stride_ != 0) {
      const int32_t* slot = words_ + k * stride_;
      uint64_t length = stride_;
      while (length != 0 && slot[length - 1] == 0) {
        --length;
      }
      return {slot, length};
    }
    return {words_ + bounds_[k], words_ + bounds_[k + 1]};
  }

  [[gnu::always_inline]] void prefetch(uint64_t k) const {
    __builtin_prefetch(words_ + (stride_ != 0 ? k * stride_ : bounds_[k]));
  }

private:
  static void copy_literals(std::span<const int32_t> clause, int32_t* to) {
    for (uint64_t i = 0; i < clause.size(); ++i) {
      to[i] = clause[i];
    }
  }

  uint64_t stride_ = 0; // 0: packed, delimited by bounds_
  const int32_t* words_ = nullptr;
  zelk::support::Buffer<int32_t> copy_;
  zelk::support::Buffer<Index> bounds_;
};

} // namespace zelk_algorithms::satisfiability::mt_sat
