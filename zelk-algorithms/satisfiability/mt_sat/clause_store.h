// ClauseStore: the search's own read-only copy of the working clauses' literals,
// laid out so that reaching a clause's literals is one load instead of two
// (the clause record, then its block). When the clauses are of about one
// length, each clause takes a fixed slot of the longest clause's length,
// its literals followed by zeros (0 is no literal: the clauses here have
// been checked); otherwise the literals are packed and a bounds array
// delimits them.
//
// It is storage behind no request of its own: the counters see the working
// clauses it copies, which stay where they are.
#pragma once

#include "support/buffer.h"
#include "working_clauses.h"

#include <cstdint>
#include <span>

namespace zelk_algorithms::satisfiability::mt_sat {

template <class Index>
class ClauseStore {
public:
  // Room for `clauses`, filled by append in clause order.
  explicit ClauseStore(const WorkingClauses& clauses) {
    const uint64_t literals = clauses.literal_count();
    const uint64_t longest = clauses.longest();
    const uint64_t m = clauses.size();
    if (longest * m <= 2 * literals) {
      stride_ = longest;
      words_ = zelk::support::Buffer<int32_t>(stride_ * m, true);
      return;
    }
    bounds_ = zelk::support::Buffer<Index>(m + 1);
    bounds_[0] = 0;
    words_ = zelk::support::Buffer<int32_t>(literals);
  }

  // Copies in the next clause.
  [[gnu::always_inline]] void append(std::span<const int32_t> clause) {
    int32_t* to = words_.data() + (stride_ != 0 ? next_ * stride_ : bounds_[next_]);
    for (uint64_t i = 0; i < clause.size(); ++i) {
      to[i] = clause[i];
    }
    if (stride_ == 0) {
      bounds_[next_ + 1] = static_cast<Index>(bounds_[next_] + clause.size());
    }
    ++next_;
  }

  [[gnu::always_inline]] std::span<const int32_t> clause(uint64_t k) const {
    if (stride_ != 0) {
      const int32_t* slot = words_.data() + k * stride_;
      uint64_t length = stride_;
      while (length != 0 && slot[length - 1] == 0) {
        --length;
      }
      return {slot, length};
    }
    return {words_.data() + bounds_[k], words_.data() + bounds_[k + 1]};
  }

  [[gnu::always_inline]] void prefetch(uint64_t k) const {
    __builtin_prefetch(words_.data() + (stride_ != 0 ? k * stride_ : bounds_[k]));
  }

private:
  uint64_t stride_ = 0; // 0: packed, delimited by bounds_
  uint64_t next_ = 0;
  zelk::support::Buffer<int32_t> words_;
  zelk::support::Buffer<Index> bounds_;
};

} // namespace zelk_algorithms::satisfiability::mt_sat
