#include "json_value.h"

#include <utility>

namespace zelk::support::json {

double Number::as_double() const {
  switch (kind_) {
  case Kind::unsigned_integer:
    return static_cast<double>(bits_);
  case Kind::negative_integer:
    return static_cast<double>(static_cast<int64_t>(bits_));
  case Kind::floating:
    break;
  }
  return floating_;
}

uint64_t Object::lower_bound(std::string_view key) const {
  uint64_t low = 0;
  uint64_t high = entries_.size();
  while (low < high) {
    const uint64_t middle = low + (high - low) / 2;
    if (view(entries_.unchecked(middle).key) < key) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

const Value* Object::find(std::string_view key) const {
  const uint64_t index = lower_bound(key);
  if (index < entries_.size() && view(entries_.unchecked(index).key) == key) {
    return &entries_.unchecked(index).value;
  }
  return nullptr;
}

void Object::insert(Text key, Value value) {
  const uint64_t index = lower_bound(view(key));
  if (index < entries_.size() && view(entries_.unchecked(index).key) == view(key)) {
    // Move-assignment destroys the earlier value before `key` goes out of
    // scope, so both are released before the next entry is read.
    entries_.unchecked(index).value = std::move(value);
    return;
  }
  // Texts usually list keys in order, so the new entry mostly stays last;
  // otherwise it walks down to its place.
  entries_.push(Entry{std::move(key), std::move(value)});
  for (uint64_t i = entries_.size() - 1; i > index; --i) {
    std::swap(entries_.unchecked(i), entries_.unchecked(i - 1));
  }
}

} // namespace zelk::support::json
