#include "json_value.h"

#include <cstring>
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

namespace {

bool key_below(const Entry& left, const Entry& right) {
  return view(left.key) < view(right.key);
}

bool strictly_ascending(const Array<Entry>& entries) {
  for (uint64_t i = 1; i < entries.size(); ++i) {
    if (!key_below(entries.unchecked(i - 1), entries.unchecked(i))) {
      return false;
    }
  }
  return true;
}

// Moves `count` entries by their bytes: they are trivially relocatable, and
// the place they leave is not destroyed.
void relocate(Entry* to, const Entry* from, uint64_t count) {
  std::memcpy(static_cast<void*>(to), static_cast<const void*>(from), count * sizeof(Entry));
}

// Merges the sorted runs from[low, middle) and from[middle, high) into
// to[low, high). On equal keys the left run goes first: the merge is stable.
void merge_runs(const Entry* from, Entry* to, uint64_t low, uint64_t middle, uint64_t high) {
  uint64_t left = low;
  uint64_t right = middle;
  uint64_t out = low;
  while (left < middle && right < high) {
    const bool take_right = key_below(from[right], from[left]);
    relocate(to + out, from + (take_right ? right : left), 1);
    ++out;
    right += take_right ? 1 : 0;
    left += take_right ? 0 : 1;
  }
  relocate(to + out, from + left, middle - left);
  relocate(to + out + (middle - left), from + right, high - right);
}

// A stable bottom-up merge sort by key. The entries move between their
// array and a spare block that never owns them, so only the array releases
// them; nothing here can fault once the spare block is obtained.
void sort_by_key(Array<Entry>& entries) {
  const uint64_t count = entries.size();
  Array<Entry> spare = Array<Entry>::with_capacity(count);
  Entry* from = entries.data();
  Entry* to = spare.data();
  for (uint64_t width = 1; width < count; width *= 2) {
    for (uint64_t low = 0; low < count; low += 2 * width) {
      const uint64_t middle = low + width < count ? low + width : count;
      const uint64_t high = middle + width < count ? middle + width : count;
      merge_runs(from, to, low, middle, high);
    }
    std::swap(from, to);
  }
  if (from != entries.data()) {
    relocate(entries.data(), from, count);
  }
}

// After a stable sort the entries of one key are adjacent, in the order of
// the text: keeps the last of each key and releases the others.
void keep_last_of_each_key(Array<Entry>& entries) {
  uint64_t kept = 0;
  for (uint64_t i = 0; i < entries.size(); ++i) {
    const bool superseded = i + 1 < entries.size() &&
                            view(entries.unchecked(i).key) == view(entries.unchecked(i + 1).key);
    if (!superseded) {
      // The swap touches positions up to i: i + 1 onwards are still sorted.
      // An entry already in place is left alone (a swap of entries is a
      // call in the plug-in, and one ends in a commit).
      if (kept != i) {
        std::swap(entries.unchecked(kept), entries.unchecked(i));
      }
      ++kept;
    }
  }
  while (entries.size() > kept) {
    entries.pop();
  }
}

} // namespace

Object ObjectBuilder::finish() {
  if (!strictly_ascending(entries_)) {
    sort_by_key(entries_);
    keep_last_of_each_key(entries_);
  }
  return Object(std::move(entries_));
}

} // namespace zelk::support::json
