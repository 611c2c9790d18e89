// The counting allocator: the one funnel through which all plug-in storage is
// obtained and released. Each operation updates the exported memory counters
// inline, immediately before it calls the process's global allocator; the
// updates do not depend on the allocator's answer. A request that the
// allocator cannot meet raises a fault (allocation_failed) and keeps its
// updates: the bytes stay counted as held although they were never obtained.
//
// Sizes are in bytes and never exceed the largest signed 64-bit value (the
// callers fault with capacity overflow before asking for more). Zero-byte
// requests never get here.
#pragma once

#include "fault.h"
#include "zelk/plugin.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace zelk::support {

namespace detail {

// Raises the peak to `before` if it is larger (signed). One atomic maximum:
// the compiler expands it into the load, compare and store-until-it-sticks
// loop below the IR the metering pass sees, so a call's fuel and signature
// do not depend on how other threads' requests interleave with its own.
inline void raise_peak(int64_t before) {
  __atomic_fetch_max(&__max_memory_usage, before, __ATOMIC_RELAXED);
}

// The counter updates of a request that changes the held bytes by `delta`.
inline void count_request(int64_t delta) {
  const int64_t before = __atomic_fetch_add(&__curr_memory_usage, delta, __ATOMIC_RELAXED);
  __atomic_fetch_add(&__total_memory_usage, delta > 0 ? static_cast<uint64_t>(delta) : 0,
                     __ATOMIC_RELAXED);
  raise_peak(before);
}

// malloc's blocks suit any alignment up to max_align_t; larger ones need
// aligned_alloc, whose size must be a multiple of the alignment.
inline bool malloc_aligns(size_t alignment) {
  return alignment <= alignof(std::max_align_t);
}

inline void* checked(void* block, size_t size, size_t alignment) {
  if (block == nullptr) [[unlikely]] {
    allocation_failed(size, alignment);
  }
  return block;
}

inline void* system_allocate(size_t size, size_t alignment) {
  if (malloc_aligns(alignment)) {
    return checked(std::malloc(size), size, alignment);
  }
  const size_t rounded = (size + alignment - 1) / alignment * alignment;
  return checked(std::aligned_alloc(alignment, rounded), size, alignment);
}

} // namespace detail

inline void* allocate(size_t size, size_t alignment) {
  detail::count_request(static_cast<int64_t>(size));
  return detail::system_allocate(size, alignment);
}

inline void* allocate_zeroed(size_t size, size_t alignment) {
  detail::count_request(static_cast<int64_t>(size));
  if (detail::malloc_aligns(alignment)) {
    return detail::checked(std::calloc(1, size), size, alignment);
  }
  void* block = detail::system_allocate(size, alignment);
  std::memset(block, 0, size);
  return block;
}

inline void* reallocate(void* block, size_t old_size, size_t alignment, size_t new_size) {
  detail::count_request(static_cast<int64_t>(new_size) - static_cast<int64_t>(old_size));
  if (detail::malloc_aligns(alignment)) {
    return detail::checked(std::realloc(block, new_size), new_size, alignment);
  }
  void* moved = detail::system_allocate(new_size, alignment);
  std::memcpy(moved, block, old_size < new_size ? old_size : new_size);
  std::free(block);
  return moved;
}

inline void release(void* block, size_t size, size_t /*alignment*/) {
  __atomic_fetch_sub(&__curr_memory_usage, static_cast<int64_t>(size), __ATOMIC_RELAXED);
  std::free(block);
}

} // namespace zelk::support
