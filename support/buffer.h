// Buffer<T>: a fixed number of elements in storage that is not counted by
// itself. It backs structures that count the requests of the plain arrays
// they stand for (count_allocation and friends) while keeping their elements
// in a flatter form: the counters see the plain requests, the caches
// see one dense array.
//
// Small buffers come from the call's heap when one serves (see
// call_heap.h), large ones straight from the C library, the largest aligned
// to huge pages and marked for them, since the search reads them at random.
#pragma once

#include "counting_allocator.h"
#include "fault.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace zelk::support {

namespace detail {

inline constexpr size_t kHugePage = size_t{2} << 20;

inline void* take_storage(size_t bytes, size_t alignment, bool zeroed) {
  // A buffer counts nothing itself; what its owner counted ahead is the
  // owner's to give back (CountedAhead).
  constexpr int64_t counted = 0;
  if (CallHeap* heap = heap_for(bytes, alignment)) {
    void* block = heap_take(*heap, bytes, counted);
    return zeroed ? std::memset(block, 0, bytes) : block;
  }
  if (bytes >= kHugePage) {
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* block = checked(std::aligned_alloc(kHugePage, rounded), bytes, alignment, counted);
    madvise(block, rounded, MADV_HUGEPAGE); // advice only: without it, small pages
    return zeroed ? std::memset(block, 0, bytes) : block;
  }
  if (zeroed) {
    return checked(std::calloc(1, bytes), bytes, alignment, counted);
  }
  return checked(std::malloc(bytes), bytes, alignment, counted);
}

} // namespace detail

template <class T>
class Buffer {
  static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= alignof(std::max_align_t));

public:
  Buffer() noexcept = default;

  // `count` elements, zero when `zeroed`, otherwise unset.
  explicit Buffer(uint64_t count, bool zeroed = false) : count_(count) {
    if (count > INT64_MAX / sizeof(T)) [[unlikely]] {
      raise_capacity_overflow();
    }
    if (count != 0) {
      data_ = static_cast<T*>(detail::take_storage(bytes(), alignof(T), zeroed));
    }
  }

  Buffer(Buffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), count_(std::exchange(other.count_, 0)) {}
  Buffer& operator=(Buffer&& other) noexcept {
    if (this != &other) {
      reset();
      data_ = std::exchange(other.data_, nullptr);
      count_ = std::exchange(other.count_, 0);
    }
    return *this;
  }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer() { reset(); }

  uint64_t size() const { return count_; }
  T* data() { return data_; }
  const T* data() const { return data_; }

  // Unchecked: the structures built on buffers bound their indices.
  T& operator[](uint64_t index) { return data_[index]; }
  const T& operator[](uint64_t index) const { return data_[index]; }

private:
  size_t bytes() const { return static_cast<size_t>(count_ * sizeof(T)); }

  void reset() {
    if (data_ != nullptr) {
      detail::give_storage(data_, bytes(), alignof(T));
      data_ = nullptr;
    }
  }

  T* data_ = nullptr;
  uint64_t count_ = 0;
};

} // namespace zelk::support
