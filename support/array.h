// Array<T>: the plug-in's growable array, three words (capacity, data,
// length) like the arrays of the host ABI. All storage goes through the
// counting allocator, and the growth rule is fixed because the memory
// counters observe every request:
//   - no storage: a placeholder pointer, never dereferenced, never released;
//   - growth: capacity max(2 * old, required), at least 8 elements when an
//     element is one byte wide and at least 4 otherwise;
//   - with_capacity / filled / defaulted: exactly the stated capacity;
//   - a byte size above the largest signed 64-bit value is a capacity
//     overflow fault, raised before any counter update.
// Elements are moved by bytes when the block is reallocated, so T must be
// trivially relocatable (trivially copyable types and Arrays are).
#pragma once

#include "counting_allocator.h"
#include "fault.h"

#include <cstdint>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

namespace zelk::support {

template <class T>
class Array;

template <class T>
struct is_trivially_relocatable : std::is_trivially_copyable<T> {};
template <class T>
struct is_trivially_relocatable<Array<T>> : std::true_type {};

template <class T>
class Array {
  static_assert(is_trivially_relocatable<T>::value, "elements are relocated by bytes");

public:
  // ---- Creation --------------------------------------------------------

  Array() noexcept = default;

  // Room for exactly `capacity` elements, none in use.
  [[gnu::always_inline]] static Array with_capacity(uint64_t capacity) {
    Array array;
    array.allocate_exact(capacity, false);
    return array;
  }

  // `count` copies of `value`, in exactly `count` elements of storage.
  // All-zero values come from allocate zeroed.
  static Array filled(uint64_t count, const T& value) requires std::is_trivially_copyable_v<T> {
    Array array;
    const bool zero = is_all_zero(value);
    array.allocate_exact(count, zero);
    if (!zero) {
      for (uint64_t i = 0; i < count; ++i) {
        array.data_[i] = value;
      }
    }
    array.length_ = count;
    return array;
  }

  // `count` default-constructed elements, in exactly `count` elements.
  static Array defaulted(uint64_t count) {
    Array array = with_capacity(count);
    for (uint64_t i = 0; i < count; ++i) {
      ::new (static_cast<void*>(array.data_ + i)) T();
    }
    array.length_ = count;
    return array;
  }

  // A copy of `elements`, in exactly as much storage as they need.
  [[gnu::always_inline]] static Array
  copy_of(std::span<const T> elements) requires std::is_trivially_copyable_v<T> {
    Array array = with_capacity(elements.size());
    for (uint64_t i = 0; i < elements.size(); ++i) {
      array.data_[i] = elements[i];
    }
    array.length_ = elements.size();
    return array;
  }

  Array(Array&& other) noexcept
      : capacity_(std::exchange(other.capacity_, 0)),
        data_(std::exchange(other.data_, placeholder())), length_(std::exchange(other.length_, 0)) {
  }

  Array& operator=(Array&& other) noexcept {
    if (this != &other) {
      destroy();
      capacity_ = std::exchange(other.capacity_, 0);
      data_ = std::exchange(other.data_, placeholder());
      length_ = std::exchange(other.length_, 0);
    }
    return *this;
  }

  Array(const Array&) = delete;
  Array& operator=(const Array&) = delete;

  [[gnu::always_inline]] ~Array() { destroy(); }

  // ---- Access -------------------------------------------------------------

  uint64_t size() const { return length_; }
  uint64_t capacity() const { return capacity_; }
  bool empty() const { return length_ == 0; }

  T* data() { return data_; }
  const T* data() const { return data_; }
  T* begin() { return data_; }
  T* end() { return data_ + length_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + length_; }
  std::span<T> span() { return {data_, length_}; }
  std::span<const T> span() const { return {data_, length_}; }

  // Checked: an index at or past the length faults with both numbers.
  T& operator[](uint64_t index) {
    check_index(index);
    return data_[index];
  }
  const T& operator[](uint64_t index) const {
    check_index(index);
    return data_[index];
  }

  // Unchecked, for hot loops whose indices the invariants bound.
  T& unchecked(uint64_t index) { return data_[index]; }
  const T& unchecked(uint64_t index) const { return data_[index]; }

  T& back() { return (*this)[length_ - 1]; }

  // ---- Changes ------------------------------------------------------------

  [[gnu::always_inline]] void push(T value) {
    if (length_ == capacity_) [[unlikely]] {
      grow_for(1);
    }
    ::new (static_cast<void*>(data_ + length_)) T(std::move(value));
    ++length_;
  }

  // Takes the last element off; the array must not be empty.
  T pop() {
    T last = std::move(back());
    --length_;
    data_[length_].~T();
    return last;
  }

  // Room for at least `additional` more elements, by the growth rule.
  void reserve(uint64_t additional) {
    if (capacity_ - length_ < additional) {
      grow_for(additional);
    }
  }

  // Reallocates the block down to the length (releases it when empty).
  void shrink_to_fit() {
    if (capacity_ == length_) {
      return;
    }
    if (length_ == 0) {
      release(data_, bytes(capacity_), alignof(T));
      data_ = placeholder();
    } else {
      data_ = static_cast<T*>(reallocate(data_, bytes(capacity_), alignof(T), bytes(length_)));
    }
    capacity_ = length_;
  }

  void clear() {
    destroy_elements();
    length_ = 0;
  }

  // The growth rule: the capacity an array of `capacity` elements grows to
  // when it must hold `required` (for structures that count the requests of
  // an array they stand for). Callers have checked `required` fits.
  [[gnu::always_inline]] static constexpr uint64_t grown_capacity(uint64_t capacity,
                                                                  uint64_t required) {
    const uint64_t doubled = 2 * capacity > required ? 2 * capacity : required;
    return doubled > minimum_capacity() ? doubled : minimum_capacity();
  }

private:
  static T* placeholder() { return reinterpret_cast<T*>(alignof(T)); }

  static constexpr uint64_t minimum_capacity() { return sizeof(T) == 1 ? 8 : 4; }
  static constexpr uint64_t largest_capacity() { return INT64_MAX / sizeof(T); }

  static bool is_all_zero(const T& value) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
    for (size_t i = 0; i < sizeof(T); ++i) {
      if (bytes[i] != 0) {
        return false;
      }
    }
    return true;
  }

  // Byte size of `count` elements; callers have checked it fits.
  static size_t bytes(uint64_t count) { return static_cast<size_t>(count * sizeof(T)); }

  void check_index(uint64_t index) const {
    if (index >= length_) [[unlikely]] {
      raise_index_out_of_bounds(Place::here(), length_, index);
    }
  }

  [[gnu::always_inline]] void allocate_exact(uint64_t count, bool zeroed) {
    if (count > largest_capacity()) [[unlikely]] {
      raise_capacity_overflow();
    }
    if (count == 0) {
      return;
    }
    void* block =
        zeroed ? allocate_zeroed(bytes(count), alignof(T)) : allocate(bytes(count), alignof(T));
    data_ = static_cast<T*>(block);
    capacity_ = count;
  }

  // The one place where storage grows. Inlined, so that growing does not add
  // a call (and, in a metered build, a commit) to every push that grows.
  [[gnu::always_inline]] void grow_for(uint64_t additional) {
    if (additional > UINT64_MAX - length_) [[unlikely]] {
      raise_capacity_overflow();
    }
    const uint64_t capacity = grown_capacity(capacity_, length_ + additional);
    if (capacity > largest_capacity()) [[unlikely]] {
      raise_capacity_overflow();
    }
    if (capacity_ == 0) {
      data_ = static_cast<T*>(allocate(bytes(capacity), alignof(T)));
    } else {
      data_ = static_cast<T*>(reallocate(data_, bytes(capacity_), alignof(T), bytes(capacity)));
    }
    capacity_ = capacity;
  }

  void destroy_elements() {
    if constexpr (!std::is_trivially_destructible_v<T>) {
      for (uint64_t i = 0; i < length_; ++i) {
        data_[i].~T();
      }
    }
  }

  // An array without storage (a moved-from one, most often) has nothing to
  // release, and the test stays small enough to inline: in a plug-in every
  // call of ours ends in a commit.
  [[gnu::always_inline]] void destroy() {
    if (capacity_ != 0) {
      destroy_storage();
    }
  }

  void destroy_storage() {
    destroy_elements();
    release(data_, bytes(capacity_), alignof(T));
  }

  uint64_t capacity_ = 0;
  T* data_ = placeholder();
  uint64_t length_ = 0;
};

} // namespace zelk::support
