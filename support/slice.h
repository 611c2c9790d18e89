// Slice<T>: a read-only view of an array record that the host owns. A record
// whose capacity is 0 holds no elements (its pointer is a placeholder that
// must not be read); one whose length exceeds its capacity is malformed and
// faults instead of being read past its storage.
#pragma once

#include "fault.h"

#include <cstdint>

namespace zelk::support {

template <class T>
class Slice {
public:
  // `Record` is any {capacity, data, length} array of the host ABI.
  template <class Record>
  static Slice of(const Record& record, Place place = Place::here()) {
    if (record.length > record.capacity) [[unlikely]] {
      raise_fault_formatted(place, "malformed array: length %llu exceeds capacity %llu",
                            static_cast<unsigned long long>(record.length),
                            static_cast<unsigned long long>(record.capacity));
    }
    return Slice(record.data, record.length);
  }

  uint64_t size() const { return length_; }
  bool empty() const { return length_ == 0; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + length_; }

  const T& operator[](uint64_t index) const {
    if (index >= length_) [[unlikely]] {
      raise_index_out_of_bounds(Place::here(), length_, index);
    }
    return data_[index];
  }

private:
  Slice(const T* data, uint64_t length) : data_(data), length_(length) {}

  const T* data_;
  uint64_t length_;
};

} // namespace zelk::support
