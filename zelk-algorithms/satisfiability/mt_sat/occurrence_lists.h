// OccurrenceLists: for every literal, the ascending indices of the clauses
// that hold it, in one flat array (the lists of variable v sit side by side:
// positive, then negative), built by counting first and filling after.
//
// The memory counters see what two arrays of n separately grown lists of
// 64-bit indices would request: each array of n list records, then every
// list's first block and each doubling as the appends reach it, in the
// order the appends come, and at the end each list's release followed by
// its array's, negative lists first. The storage behind those requests is
// the flat array, and the lists' requests go to a tally (see
// counting_allocator.h), applied once the counting phase ends.
#pragma once

#include "formula.h"
#include "support/buffer.h"
#include "support/counting_allocator.h"
#include "support/fault.h"

#include <bit>
#include <cstdint>
#include <span>

namespace zelk_algorithms::satisfiability::mt_sat {

template <class Index>
class OccurrenceLists {
public:
  // What one list record and one entry of the lists stood for weigh.
  static constexpr uint64_t kRecordBytes = 24;
  static constexpr uint64_t kEntryBytes = 8;

  explicit OccurrenceLists(uint64_t num_variables)
      : num_variables_(num_variables), bounds_(count_records(num_variables)) {}

  OccurrenceLists(const OccurrenceLists&) = delete;
  OccurrenceLists& operator=(const OccurrenceLists&) = delete;

  ~OccurrenceLists() {
    if (num_variables_ == 0) {
      return;
    }
    count_requests(0); // not yet counted only if a fault came before any append
    tally_.release(entry_capacities_ * kEntryBytes);
    tally_.release(num_variables_ * kRecordBytes); // the positive lists' records
    tally_.release(num_variables_ * kRecordBytes); // the negative lists'
    tally_.apply();
  }

  // Before the first phase: the lists' requests count from here, even if
  // a fault ends the phase and other structures are released first.
  void start_counting() { tally_.start(); }

  // First phase, in clause order: clause `clause` holds literal (v, positive).
  [[gnu::always_inline]] void count(uint64_t v, bool positive) {
    ++bounds_[list_of(v, positive) + 1];
  }

  // Ends the first phase, whose appends were those of `appended` in order
  // (zeros are no literal), counting their requests: a list's first append
  // requests its first block, and an append that finds it full a doubling.
  // Their sizes follow from the counts but for the order of the last one,
  // found by undoing appends from the end until one that made a request.
  void end_counting(std::span<const int32_t> appended) {
    uint64_t i = appended.size();
    uint64_t last = 0; // in entries
    while (i != 0 && last == 0) {
      --i;
      if (appended[i] != 0) {
        last = request_made_at(--bounds_[list_of(appended[i])]);
      }
    }
    for (; i < appended.size(); ++i) {
      if (appended[i] != 0) {
        ++bounds_[list_of(appended[i])];
      }
    }
    count_requests(last);
  }

  // Between the phases, after end_counting: room for every counted entry.
  void allocate_entries() {
    tally_.apply();
    uint64_t total = 0;
    for (uint64_t list = 0; list < 2 * num_variables_; ++list) {
      total += bounds_[list + 1];
    }
    entries_ = zelk::support::Buffer<Index>(total);
    // bounds_[l + 1] becomes the start of list l, the cursor of the fill.
    uint64_t start = 0;
    for (uint64_t list = 0; list < 2 * num_variables_; ++list) {
      const uint64_t length = bounds_[list + 1];
      bounds_[list + 1] = static_cast<Index>(start);
      start += length;
    }
  }

  // Second phase, in the same order as the first. Afterwards bounds_[l] and
  // bounds_[l + 1] delimit list l.
  [[gnu::always_inline]] void place(uint64_t v, bool positive, uint64_t clause) {
    entries_[bounds_[list_of(v, positive) + 1]++] = static_cast<Index>(clause);
  }

  // Starts loading the cursor that count or place will move for (v,
  // positive), and, once that has arrived, the entry place will write: the
  // build visits the lists in the formula's order, which for a large formula
  // is a cache miss per literal unless requested ahead.
  [[gnu::always_inline]] void prefetch_cursor(uint64_t v, bool positive) const {
    __builtin_prefetch(bounds_.data() + list_of(v, positive) + 1, 1);
  }
  [[gnu::always_inline]] void prefetch_entry(uint64_t v, bool positive) const {
    __builtin_prefetch(entries_.data() + bounds_[list_of(v, positive) + 1], 1);
  }

  [[gnu::always_inline]] std::span<const Index> list(uint64_t v, bool positive) const {
    const uint64_t list = list_of(v, positive);
    return {entries_.data() + bounds_[list], entries_.data() + bounds_[list + 1]};
  }

  [[gnu::always_inline]] void prefetch_bounds(uint64_t v) const {
    __builtin_prefetch(bounds_.data() + list_of(v, true));
  }
  // Both lists of v, which sit side by side.
  [[gnu::always_inline]] void prefetch_lists(uint64_t v) const {
    __builtin_prefetch(entries_.data() + bounds_[list_of(v, true)]);
  }

private:
  static constexpr uint64_t kMinimumCapacity = 4;

  static uint64_t list_of(uint64_t v, bool positive) { return 2 * v + (positive ? 0 : 1); }

  // The capacity a list of `length` appends grew to.
  static uint64_t capacity_for(uint64_t length) {
    if (length == 0) {
      return 0;
    }
    return length <= kMinimumCapacity ? kMinimumCapacity : std::bit_ceil(length);
  }

  static uint64_t list_of(int32_t literal) { return list_of(variable_index(literal), literal > 0); }

  // The entries requested by an append to a list of `before` entries: a
  // first block, a doubling, or none.
  static uint64_t request_made_at(uint64_t before) {
    if (before == 0) {
      return kMinimumCapacity;
    }
    return before >= kMinimumCapacity && (before & (before - 1)) == 0 ? before : 0;
  }

  // The requests of the appends counted, once: every list's blocks up to
  // the capacity its appends grew it to, each request in turn, the last of
  // them `last` entries. They only add to the held bytes, so the most held
  // before any is the sum before the last.
  void count_requests(uint64_t last) {
    if (requests_counted_) {
      return;
    }
    requests_counted_ = true;
    uint64_t capacities = 0;
    for (uint64_t list = 0; list < 2 * num_variables_; ++list) {
      capacities += capacity_for(bounds_[list + 1]);
    }
    entry_capacities_ = capacities;
    tally_.requests(capacities * kEntryBytes, (capacities - last) * kEntryBytes);
  }

  // The two arrays of list records, positive first; one bound per list
  // besides, zero. The records are counted before the bounds are obtained,
  // and given back if the bounds are refused.
  static zelk::support::Buffer<Index> count_records(uint64_t num_variables) {
    if (num_variables > INT64_MAX / kRecordBytes) [[unlikely]] {
      zelk::support::raise_capacity_overflow();
    }
    if (num_variables == 0) {
      return zelk::support::Buffer<Index>(1, true);
    }
    zelk::support::CountedAhead positive(num_variables * kRecordBytes);
    zelk::support::CountedAhead negative(num_variables * kRecordBytes);
    zelk::support::Buffer<Index> bounds(2 * num_variables + 1, true);
    positive.keep();
    negative.keep();
    return bounds;
  }

  uint64_t num_variables_;
  zelk::support::Buffer<Index> bounds_;
  zelk::support::Buffer<Index> entries_;
  uint64_t entry_capacities_ = 0; // what the lists' blocks hold in all
  zelk::support::CountTally tally_;
  bool requests_counted_ = false;
};

} // namespace zelk_algorithms::satisfiability::mt_sat
