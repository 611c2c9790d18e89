// WorkingClauses: the solver's private clause list, kept flat (each clause's
// literals in a slot as long as its capacity, the slots one after another in
// one buffer) while the memory counters see what a growable array of
// growable literal arrays would request: a block of 24-byte records for the
// list's capacity, and for each clause a block of 4 bytes per literal of its
// capacity, made and released where those arrays would make and release
// them. A clause is first opened (its request), then either closed (kept,
// in order) or discarded (its release).
//
// A closed clause shorter than its slot is padded with zeros behind its
// literals; only checked literals, never 0, are kept that way.
//
// The clauses' requests and releases go to a tally (see counting_allocator.h):
// whoever fills the list settles it before anything else requests memory.
#pragma once

#include "support/buffer.h"
#include "support/counting_allocator.h"
#include "support/fault.h"

#include <cstdint>
#include <span>
#include <utility>

namespace zelk_algorithms::satisfiability::mt_sat {

class WorkingClauses {
public:
  static constexpr uint64_t kRecordBytes = 24;
  static constexpr uint64_t kLiteralBytes = 4;

  WorkingClauses() noexcept = default;

  // Room for `capacity` clauses whose slots take `literals` literals in all;
  // counts the block of records.
  WorkingClauses(uint64_t capacity, uint64_t literals)
      : capacity_(checked_capacity(capacity)), literals_(literals), bounds_(capacity + 1) {
    if (capacity_ != 0) {
      zelk::support::count_allocation(capacity_ * kRecordBytes);
    }
    bounds_[0] = 0;
  }

  WorkingClauses(WorkingClauses&& other) noexcept { take(other); }
  WorkingClauses& operator=(WorkingClauses&& other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }
  WorkingClauses(const WorkingClauses&) = delete;
  WorkingClauses& operator=(const WorkingClauses&) = delete;
  ~WorkingClauses() { release(); }

  uint64_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Literals in all the clauses, padding left out.
  uint64_t literal_count() const { return literal_count_; }
  uint64_t longest() const { return longest_; }

  [[gnu::always_inline]] std::span<const int32_t> clause(uint64_t k) const {
    const int32_t* slot = literals_.data() + bounds_[k];
    uint64_t length = bounds_[k + 1] - bounds_[k];
    if (padded_) {
      while (length != 0 && slot[length - 1] == 0) {
        --length;
      }
    }
    return {slot, length};
  }

  // Starts clause number size() with room for `capacity` literals (its
  // request) and says where they go. The list holds at most one open clause.
  [[gnu::always_inline]] int32_t* open(uint64_t capacity) {
    if (capacity > INT64_MAX / kLiteralBytes) [[unlikely]] {
      zelk::support::raise_capacity_overflow();
    }
    if (capacity != 0) {
      tally_.allocation(capacity * kLiteralBytes);
    }
    open_capacity_ = capacity;
    open_ = true;
    return literals_.data() + bounds_[size_];
  }

  // Keeps the open clause with its first `length` literals.
  [[gnu::always_inline]] void close(uint64_t length) {
    int32_t* slot = literals_.data() + bounds_[size_];
    if (length != open_capacity_) {
      padded_ = true;
      for (uint64_t i = length; i < open_capacity_; ++i) {
        slot[i] = 0;
      }
    }
    bounds_[size_ + 1] = bounds_[size_] + open_capacity_;
    ++size_;
    literal_count_ += length;
    longest_ = length > longest_ ? length : longest_;
    open_ = false;
  }

  // Drops the open clause (its release).
  [[gnu::always_inline]] void discard() {
    if (open_capacity_ != 0) {
      tally_.release(open_capacity_ * kLiteralBytes);
    }
    open_ = false;
  }

  // Applies the counts of the clauses opened and dropped so far.
  void settle() { tally_.apply(); }

private:
  static uint64_t checked_capacity(uint64_t capacity) {
    if (capacity > INT64_MAX / kRecordBytes) [[unlikely]] {
      zelk::support::raise_capacity_overflow();
    }
    return capacity;
  }

  void take(WorkingClauses& other) {
    other.settle();
    capacity_ = std::exchange(other.capacity_, 0);
    size_ = std::exchange(other.size_, 0);
    literal_count_ = std::exchange(other.literal_count_, 0);
    longest_ = std::exchange(other.longest_, 0);
    open_capacity_ = std::exchange(other.open_capacity_, 0);
    open_ = std::exchange(other.open_, false);
    padded_ = std::exchange(other.padded_, false);
    literals_ = std::move(other.literals_);
    bounds_ = std::move(other.bounds_);
  }

  // As the plain arrays would go: a clause being built first, then the
  // list's clauses in order, then its block.
  void release() {
    if (open_) {
      discard();
    }
    for (uint64_t k = 0; k < size_; ++k) {
      const uint64_t capacity = bounds_[k + 1] - bounds_[k];
      if (capacity != 0) {
        tally_.release(capacity * kLiteralBytes);
      }
    }
    if (capacity_ != 0) {
      tally_.release(capacity_ * kRecordBytes);
    }
    tally_.apply();
    capacity_ = 0;
    size_ = 0;
  }

  uint64_t capacity_ = 0;
  uint64_t size_ = 0;
  uint64_t literal_count_ = 0;
  uint64_t longest_ = 0;
  uint64_t open_capacity_ = 0;
  bool open_ = false;
  bool padded_ = false;
  zelk::support::Buffer<int32_t> literals_;
  zelk::support::Buffer<uint64_t> bounds_; // slot k runs from bounds_[k] to bounds_[k + 1]
  zelk::support::CountTally tally_;
};

} // namespace zelk_algorithms::satisfiability::mt_sat
