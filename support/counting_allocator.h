// The counting allocator: the one funnel through which all plug-in storage is
// obtained and released. Each operation updates the exported memory counters
// inline, immediately before it calls the process's global allocator. A
// request that the allocator cannot meet gives the held bytes it counted back
// (the total and the peak keep the attempt) and raises a fault
// (allocation_failed), so a refused call ends holding what it started with.
//
// The request and release paths are forced inline: in a metered build every
// call of our own ends in a commit (two atomics), and a flip makes a request.
//
// While a solve call runs, a CallHeap serves the storage behind its small
// requests; the counting is the same either way.
//
// Sizes are in bytes and never exceed the largest signed 64-bit value (the
// callers fault with capacity overflow before asking for more). Zero-byte
// requests never get here.
#pragma once

#include "call_heap.h"
#include "fault.h"
#include "zelk/plugin.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace zelk::support {

namespace detail {

// Raises the peak to `before` if it is larger (signed). The retry loop sits
// below the IR the metering pass sees, so a call's fuel and signature do not
// depend on how other threads' requests interleave with its own. On x86-64
// it is written out, because the compiler's atomic maximum stores even when
// the peak does not rise: the locked store would cost every request as much
// as the other two updates together.
[[gnu::always_inline]] inline void raise_peak(int64_t before) {
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__) && !__has_feature(thread_sanitizer)
  int64_t seen = __atomic_load_n(&__max_memory_usage, __ATOMIC_RELAXED);
  asm volatile("1:\n\t"
               "cmpq %[before], %[seen]\n\t"
               "jge 2f\n\t"
               "lock cmpxchgq %[before], %[peak]\n\t"
               "jne 1b\n"
               "2:"
               : [seen] "+a"(seen), [peak] "+m"(__max_memory_usage)
               : [before] "r"(before)
               : "cc");
#else
  __atomic_fetch_max(&__max_memory_usage, before, __ATOMIC_RELAXED);
#endif
}

// The counter updates of a request that changes the held bytes by `delta`.
[[gnu::always_inline]] inline void count_request(int64_t delta) {
  const int64_t before = __atomic_fetch_add(&__curr_memory_usage, delta, __ATOMIC_RELAXED);
  __atomic_fetch_add(&__total_memory_usage, delta > 0 ? static_cast<uint64_t>(delta) : 0,
                     __ATOMIC_RELAXED);
  raise_peak(before);
}

// malloc's blocks suit any alignment up to max_align_t; larger ones need
// aligned_alloc, whose size must be a multiple of the alignment.
[[gnu::always_inline]] inline bool malloc_aligns(size_t alignment) {
  return alignment <= alignof(std::max_align_t);
}

// A refused request: `counted` is what its counter update added to the held
// bytes, given back before the fault.
[[noreturn, gnu::cold, gnu::noinline]] inline void
refused(size_t size, size_t alignment, int64_t counted, Place place = Place::here()) {
  __atomic_fetch_sub(&__curr_memory_usage, counted, __ATOMIC_RELAXED);
  allocation_failed(size, alignment, place);
}

[[gnu::always_inline]] inline void* checked(void* block, size_t size, size_t alignment,
                                            int64_t counted) {
  if (block == nullptr) [[unlikely]] {
    refused(size, alignment, counted);
  }
  return block;
}

[[gnu::always_inline]] inline void* system_allocate(size_t size, size_t alignment,
                                                    int64_t counted) {
  if (malloc_aligns(alignment)) {
    return checked(std::malloc(size), size, alignment, counted);
  }
  const size_t rounded = (size + alignment - 1) / alignment * alignment;
  return checked(std::aligned_alloc(alignment, rounded), size, alignment, counted);
}

// A block from the call's heap, which is refused only when it needs a new
// chunk.
[[gnu::always_inline]] inline void* heap_take(CallHeap& heap, size_t size, int64_t counted) {
  return checked(heap.take(size), size, CallHeap::kAlignment, counted);
}

// The heap that serves a request of this size and alignment now, if any.
[[gnu::always_inline]] inline CallHeap* heap_for(size_t size, size_t alignment) {
  CallHeap* heap = current_heap;
  return heap != nullptr && CallHeap::serves(size, alignment) ? heap : nullptr;
}

// Gives a block back to whichever of the call's heap and the C library it
// came from; the counters are the caller's business.
[[gnu::always_inline]] inline void give_storage(void* block, size_t size, size_t alignment) {
  if (CallHeap* heap = heap_for(size, alignment)) {
    heap->give(block, size);
    return;
  }
  std::free(block);
}

} // namespace detail

// The counter updates alone, for a structure that lays out its storage in a
// form of its own (see buffer.h) while its requests stay those of the plain
// arrays it stands for: each call is counted exactly like the request or
// release it names.
[[gnu::always_inline]] inline void count_allocation(size_t size) {
  detail::count_request(static_cast<int64_t>(size));
}
[[gnu::always_inline]] inline void count_reallocation(size_t old_size, size_t new_size) {
  detail::count_request(static_cast<int64_t>(new_size) - static_cast<int64_t>(old_size));
}
[[gnu::always_inline]] inline void count_release(size_t size) {
  __atomic_fetch_sub(&__curr_memory_usage, static_cast<int64_t>(size), __ATOMIC_RELAXED);
}

// The counter updates of a run of counted requests and releases, summed in
// registers and applied in one go: an atomic update costs a locked
// instruction, and a flip or a clause of the set-up makes several. What a
// run leaves is what its updates one by one would have left: the held bytes
// and the total move by the run's sums, and the peak is raised to the
// highest held value before any request of the run, taken from the held
// bytes as the run began. So no other request may come between a run's
// first update and its apply (releases may: the unwinding of a fault
// releases other structures before their runs apply). A run applies when
// asked and as its tally goes away.
class CountTally {
public:
  CountTally() = default;
  CountTally(const CountTally&) = delete;
  CountTally& operator=(const CountTally&) = delete;
  ~CountTally() { apply(); }

  [[gnu::always_inline]] void allocation(size_t size) { request(static_cast<int64_t>(size)); }
  [[gnu::always_inline]] void reallocation(size_t old_size, size_t new_size) {
    request(static_cast<int64_t>(new_size) - static_cast<int64_t>(old_size));
  }
  [[gnu::always_inline]] void release(size_t size) {
    begin();
    held_ -= static_cast<int64_t>(size);
  }

  // Starts the run here, if it has not started: for an owner that sums its
  // requests and counts them later (requests), whose run must count from
  // the held bytes as its first request was made.
  [[gnu::always_inline]] void start() { begin(); }

  // A run of requests of `bytes` in all, summed by their owner, before each
  // of which the run held at least as much as before the one preceding it
  // (a release between them gives back only a block requested since):
  // `before_last` is what the run had added to the held bytes just before
  // its last request, so the most before any. Counted as those requests one
  // by one would be; the run's releases go to release. No requests: 0, 0.
  [[gnu::always_inline]] void requests(size_t bytes, size_t before_last) {
    if (bytes != 0) {
      request(static_cast<int64_t>(before_last));
      request(static_cast<int64_t>(bytes - before_last));
    }
  }

  [[gnu::always_inline]] void apply() {
    if (!running_) {
      return;
    }
    running_ = false;
    if (held_ != 0) {
      __atomic_fetch_add(&__curr_memory_usage, held_, __ATOMIC_RELAXED);
    }
    if (total_ != 0) {
      __atomic_fetch_add(&__total_memory_usage, total_, __ATOMIC_RELAXED);
    }
    if (requested_) {
      detail::raise_peak(start_ + highest_);
    }
    held_ = 0;
    total_ = 0;
    highest_ = 0;
    requested_ = false;
  }

private:
  [[gnu::always_inline]] void begin() {
    if (!running_) [[unlikely]] {
      running_ = true;
      start_ = __atomic_load_n(&__curr_memory_usage, __ATOMIC_RELAXED);
    }
  }

  [[gnu::always_inline]] void request(int64_t delta) {
    begin();
    highest_ = requested_ && highest_ > held_ ? highest_ : held_;
    requested_ = true;
    held_ += delta;
    total_ += delta > 0 ? static_cast<uint64_t>(delta) : 0;
  }

  int64_t start_ = 0;   // the held bytes as the run began
  int64_t held_ = 0;    // the run's change of them so far
  int64_t highest_ = 0; // the largest change before one of its requests
  uint64_t total_ = 0;
  bool running_ = false;
  bool requested_ = false;
};

// An allocation counted ahead of the storage that stands for it: released
// again when that storage is refused, kept once it was obtained.
class CountedAhead {
public:
  explicit CountedAhead(size_t size) : size_(size) { count_allocation(size); }
  CountedAhead(const CountedAhead&) = delete;
  CountedAhead& operator=(const CountedAhead&) = delete;
  ~CountedAhead() {
    if (size_ != 0) {
      count_release(size_);
    }
  }
  void keep() { size_ = 0; }

private:
  size_t size_;
};

[[gnu::always_inline]] inline void* allocate(size_t size, size_t alignment) {
  const auto counted = static_cast<int64_t>(size);
  detail::count_request(counted);
  if (CallHeap* heap = detail::heap_for(size, alignment)) {
    return detail::heap_take(*heap, size, counted);
  }
  return detail::system_allocate(size, alignment, counted);
}

inline void* allocate_zeroed(size_t size, size_t alignment) {
  const auto counted = static_cast<int64_t>(size);
  detail::count_request(counted);
  if (CallHeap* heap = detail::heap_for(size, alignment)) {
    return std::memset(detail::heap_take(*heap, size, counted), 0, size);
  }
  if (detail::malloc_aligns(alignment)) {
    return detail::checked(std::calloc(1, size), size, alignment, counted);
  }
  void* block = detail::system_allocate(size, alignment, counted);
  std::memset(block, 0, size);
  return block;
}

inline void* reallocate(void* block, size_t old_size, size_t alignment, size_t new_size) {
  const int64_t counted = static_cast<int64_t>(new_size) - static_cast<int64_t>(old_size);
  detail::count_request(counted);
  CallHeap* old_heap = detail::heap_for(old_size, alignment);
  CallHeap* new_heap = detail::heap_for(new_size, alignment);
  if (old_heap == nullptr && new_heap == nullptr && detail::malloc_aligns(alignment)) {
    return detail::checked(std::realloc(block, new_size), new_size, alignment, counted);
  }
  if (old_heap != nullptr && new_heap != nullptr &&
      CallHeap::size_class(old_size) == CallHeap::size_class(new_size)) {
    return block;
  }
  void* moved = new_heap != nullptr ? detail::heap_take(*new_heap, new_size, counted)
                                    : detail::system_allocate(new_size, alignment, counted);
  std::memcpy(moved, block, old_size < new_size ? old_size : new_size);
  if (old_heap != nullptr) {
    old_heap->give(block, old_size);
  } else {
    std::free(block);
  }
  return moved;
}

[[gnu::always_inline]] inline void release(void* block, size_t size, size_t alignment) {
  count_release(size);
  detail::give_storage(block, size, alignment);
}

} // namespace zelk::support
