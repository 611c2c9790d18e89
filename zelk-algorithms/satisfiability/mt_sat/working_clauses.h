// WorkingClauses: the solver's private clause list, kept flat (each clause's
// literals in a slot as long as its capacity, the slots one after another in
// one buffer) while the memory counters see what a growable array of
// growable literal arrays would request: a block of 24-byte records for the
// list's capacity, and for each clause a block of 4 bytes per literal of its
// capacity, made and released where those arrays would make and release
// them. A Writer fills the list.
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
    count_records();
    bounds_[0] = 0;
  }

  // A list whose clauses stay where they are (the host's records, which
  // the first pass reads itself): the counters see its block of records
  // and, from count_clauses, its clauses' blocks, but it holds no clauses
  // to read (its size is 0).
  static WorkingClauses counted_only(uint64_t capacity) {
    WorkingClauses list;
    list.capacity_ = checked_capacity(capacity);
    list.count_records();
    return list;
  }

  // Counts the blocks of clauses of `literals` literals in all, requested
  // one by one in order, the last of them `last` long (an empty clause
  // requests nothing).
  void count_clauses(uint64_t literals, uint64_t last) {
    tally_.requests(literals * kLiteralBytes, (literals - last) * kLiteralBytes);
    tally_.apply();
    counted_slots_ += literals;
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

  // Whether a clause is shorter than its slot.
  bool padded() const { return literal_count_ != counted_slots_; }

  [[gnu::always_inline]] std::span<const int32_t> clause(uint64_t k) const {
    const int32_t* slot = literals_.data() + bounds_[k];
    uint64_t length = bounds_[k + 1] - bounds_[k];
    if (padded()) {
      while (length != 0 && slot[length - 1] == 0) {
        --length;
      }
    }
    return {slot, length};
  }

  // Every slot in clause order: each clause's literals, then its padding.
  std::span<const int32_t> slots() const {
    return {literals_.data(), size_ == 0 ? 0 : bounds_[size_]};
  }
  // The capacity that every slot has, or 0 when they differ (a sweep over
  // the slots' bounds, without a branch, so it runs vectorised).
  uint64_t slot_capacity() const {
    if (size_ == 0) {
      return 0;
    }
    const uint64_t capacity = bounds_[1];
    uint64_t differences = 0;
    uint64_t end = capacity;
    for (uint64_t k = 2; k <= size_; ++k) {
      end += capacity;
      differences |= bounds_[k] ^ end;
    }
    return differences == 0 ? capacity : 0;
  }

  // Applies the counts that writers have handed back so far.
  void settle() { tally_.apply(); }

  class Writer;

private:
  static uint64_t checked_capacity(uint64_t capacity) {
    if (capacity > INT64_MAX / kRecordBytes) [[unlikely]] {
      zelk::support::raise_capacity_overflow();
    }
    return capacity;
  }

  void count_records() {
    if (capacity_ != 0) {
      zelk::support::count_allocation(capacity_ * kRecordBytes);
    }
  }

  void take(WorkingClauses& other) {
    other.settle();
    capacity_ = std::exchange(other.capacity_, 0);
    size_ = std::exchange(other.size_, 0);
    counted_slots_ = std::exchange(other.counted_slots_, 0);
    literal_count_ = std::exchange(other.literal_count_, 0);
    longest_ = std::exchange(other.longest_, 0);
    literals_ = std::move(other.literals_);
    bounds_ = std::move(other.bounds_);
  }

  // The clauses' blocks, then the list's; releases commute, so they go as
  // one sum.
  void release() {
    if (counted_slots_ != 0) {
      tally_.release(counted_slots_ * kLiteralBytes);
    }
    if (capacity_ != 0) {
      tally_.release(capacity_ * kRecordBytes);
    }
    tally_.apply();
    capacity_ = 0;
    size_ = 0;
    counted_slots_ = 0;
  }

  uint64_t capacity_ = 0;
  uint64_t size_ = 0;
  uint64_t counted_slots_ = 0; // the capacities of the clauses counted as held
  uint64_t literal_count_ = 0;
  uint64_t longest_ = 0;
  zelk::support::Buffer<int32_t> literals_;
  zelk::support::Buffer<uint64_t> bounds_; // slot k runs from bounds_[k] to bounds_[k + 1]
  zelk::support::CountTally tally_;
};

// Fills an empty list in clause order, the fill state held here (in
// registers, while a pass runs) and handed back to the list as the writer
// goes: at the end of its scope, or as a fault unwinds it. A clause is first
// opened (its request), then either closed (kept, in order) or left open: a
// clause not closed before the next is opened, or before the writer goes, is
// discarded (its release), so dropping one takes no call.
class WorkingClauses::Writer {
public:
  explicit Writer(WorkingClauses& list)
      : list_(list), literals_(list.literals_.data()), bound_(list.bounds_.data()) {}
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer() { hand_back(); }

  // Starts the next clause with room for `capacity` literals (its request)
  // and says where they go. The list was made with room for the capacities
  // of all the clauses that will be opened.
  [[gnu::always_inline]] int32_t* open(uint64_t capacity) {
    // The held slots before each request are the kept ones, which only grow.
    before_last_ = capacity != 0 ? end_ : before_last_;
    requested_ += capacity;
    open_capacity_ = capacity;
    return literals_ + end_;
  }

  // Keeps the open clause with its first `length` literals.
  [[gnu::always_inline]] void close(uint64_t length) {
    int32_t* slot = literals_ + end_;
    for (uint64_t i = length; i < open_capacity_; ++i) {
      slot[i] = 0;
    }
    end_ += open_capacity_;
    *++bound_ = end_;
    literal_count_ += length;
    longest_ = length > longest_ ? length : longest_;
  }

private:
  void hand_back() {
    list_.size_ = static_cast<uint64_t>(bound_ - list_.bounds_.data());
    list_.counted_slots_ = end_;
    list_.literal_count_ = literal_count_;
    list_.longest_ = longest_;
    // Whatever was requested and is not kept was released: the discarded
    // clauses and one still open.
    list_.tally_.requests(requested_ * kLiteralBytes, before_last_ * kLiteralBytes);
    if (requested_ != end_) {
      list_.tally_.release((requested_ - end_) * kLiteralBytes);
    }
  }

  WorkingClauses& list_;
  int32_t* literals_;
  uint64_t* bound_;  // the last kept slot's end
  uint64_t end_ = 0; // where the next slot starts: the kept slots' capacities
  uint64_t open_capacity_ = 0;
  uint64_t requested_ = 0;   // every opened slot's capacity
  uint64_t before_last_ = 0; // end_ as the last request was made
  uint64_t literal_count_ = 0;
  uint64_t longest_ = 0;
};

} // namespace zelk_algorithms::satisfiability::mt_sat
