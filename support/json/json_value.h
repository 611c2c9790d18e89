// JSON values as the plug-in holds them: null, Boolean, number, text, array
// and object. Every piece of storage is an Array, so it is counted by the
// memory accounting when it is obtained and when it is released.
//
// An Object is an ordered map from UTF-8 keys to values, kept as one sorted
// Array of entries: iteration runs in ascending byte order of the keys,
// whatever their order in the text, and look-up is a binary search. An
// ObjectBuilder makes one from the entries in the order a text gives them.
#pragma once

#include "support/array.h"

#include <cstdint>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>

namespace zelk::support::json {

class Value;
struct Entry;

} // namespace zelk::support::json

namespace zelk::support {

// Both hold only Arrays and plain words, so moving them by bytes is sound.
template <>
struct is_trivially_relocatable<json::Value> : std::true_type {};
template <>
struct is_trivially_relocatable<json::Entry> : std::true_type {};

} // namespace zelk::support

namespace zelk::support::json {

// ---- Texts ----------------------------------------------------------------

// UTF-8 bytes, counted, with no terminating zero.
using Text = Array<char>;

inline std::string_view view(const Text& text) {
  return {text.data(), text.size()};
}

// ---- Numbers --------------------------------------------------------------

// An integer is kept exactly when it fits 64 bits (unsigned for zero and
// above, signed below zero); any other number is a double.
class Number {
public:
  enum class Kind : uint8_t { unsigned_integer, negative_integer, floating };

  static Number of_unsigned(uint64_t value) { return Number(Kind::unsigned_integer, value); }
  static Number of_negative(int64_t value) {
    return Number(Kind::negative_integer, static_cast<uint64_t>(value));
  }
  static Number of_double(double value) { return Number(value); }

  Kind kind() const { return kind_; }
  uint64_t as_unsigned() const { return bits_; }
  int64_t as_negative() const { return static_cast<int64_t>(bits_); }
  // The value as a double, whatever its kind (integers may round).
  double as_double() const;

private:
  Number(Kind kind, uint64_t bits) : kind_(kind), bits_(bits) {}
  explicit Number(double value) : kind_(Kind::floating), floating_(value) {}

  Kind kind_;
  union {
    uint64_t bits_;
    double floating_;
  };
};

// ---- Objects --------------------------------------------------------------

class Object {
public:
  Object() noexcept = default;
  Object(Object&&) noexcept = default;
  Object& operator=(Object&&) noexcept = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  ~Object() = default;

  uint64_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  // Entries in ascending byte order of their keys.
  const Entry* begin() const;
  const Entry* end() const;

  // The value under `key`, or null when there is none.
  const Value* find(std::string_view key) const;

private:
  friend class ObjectBuilder;
  // Entries already in ascending order of their keys, each key once.
  explicit Object(Array<Entry> entries) : entries_(std::move(entries)) {}

  // Index of the first entry whose key is not below `key`.
  uint64_t lower_bound(std::string_view key) const;

  Array<Entry> entries_;
};

// Gathers an object's entries in the order of the text and puts them in
// order once, when the object is complete: m entries cost O(m) when their
// keys ascend and O(m log m) in any order, however hostile.
class ObjectBuilder {
public:
  // Adds `key` with `value`. A key equal to the one added just before keeps
  // that entry, which takes the new value: the earlier value and the spare
  // key are released here and now. Inline (below), as the reader adds every
  // entry through it and in the plug-in every call of ours ends in a commit.
  void add(Text key, Value value);

  // The object: keys in ascending byte order, each once, with the value that
  // the text gave it last. Keys out of order are sorted through one spare
  // block of as many entries; the earlier values of a key that came back
  // after others are released here.
  Object finish();

private:
  Array<Entry> entries_;
};

// ---- Values ---------------------------------------------------------------

using List = Array<Value>;

// A tagged union rather than a std::variant: the variant moves and releases
// through tables of out-of-line routines, and in the plug-in every call of
// one ends in a commit; these switches inline into their callers. Only a
// nested list or object releases through a call of its own.
class Value {
public:
  // In the order of the alternatives below.
  enum class Kind : uint8_t { null, boolean, number, text, array, object };

  Value() noexcept : boolean_(false) {} // null
  explicit Value(bool value) noexcept : kind_(Kind::boolean), boolean_(value) {}
  explicit Value(Number value) noexcept : kind_(Kind::number), number_(value) {}
  explicit Value(Text value) noexcept : kind_(Kind::text), text_(std::move(value)) {}
  explicit Value(List value) noexcept : kind_(Kind::array), list_(std::move(value)) {}
  explicit Value(Object value) noexcept : kind_(Kind::object), object_(std::move(value)) {}

  [[gnu::always_inline]] Value(Value&& other) noexcept : boolean_(false) { take(other); }
  [[gnu::always_inline]] Value& operator=(Value&& other) noexcept {
    if (this != &other) {
      reset();
      take(other);
    }
    return *this;
  }
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;
  [[gnu::always_inline]] ~Value() { reset(); }

  Kind kind() const { return kind_; }

  // Each is null unless the value is of that kind.
  const bool* boolean() const { return kind_ == Kind::boolean ? &boolean_ : nullptr; }
  const Number* number() const { return kind_ == Kind::number ? &number_ : nullptr; }
  const Text* text() const { return kind_ == Kind::text ? &text_ : nullptr; }
  const List* array() const { return kind_ == Kind::array ? &list_ : nullptr; }
  const Object* object() const { return kind_ == Kind::object ? &object_ : nullptr; }

private:
  // Moves `other`'s contents here (this holds nothing) and leaves it null.
  // A moved-from array holds no storage, so its destructor is not run.
  [[gnu::always_inline]] void take(Value& other) noexcept {
    switch (other.kind_) {
    case Kind::null:
      break;
    case Kind::boolean:
      boolean_ = other.boolean_;
      break;
    case Kind::number:
      new (&number_) Number(other.number_);
      break;
    case Kind::text:
      new (&text_) Text(std::move(other.text_));
      break;
    case Kind::array:
      new (&list_) List(std::move(other.list_));
      break;
    case Kind::object:
      new (&object_) Object(std::move(other.object_));
      break;
    }
    kind_ = other.kind_;
    other.kind_ = Kind::null;
  }

  // Releases the contents and leaves the value null.
  [[gnu::always_inline]] void reset() noexcept {
    switch (kind_) {
    case Kind::null:
    case Kind::boolean:
    case Kind::number:
      break;
    case Kind::text:
      text_.~Text();
      break;
    case Kind::array:
      list_.~List();
      break;
    case Kind::object:
      object_.~Object();
      break;
    }
    kind_ = Kind::null;
  }

  Kind kind_ = Kind::null;
  union {
    bool boolean_;
    Number number_;
    Text text_;
    List list_;
    Object object_;
  };
};

struct Entry {
  Text key;
  Value value;
};

// Lists and objects are arrays of these, counted by their byte sizes: a
// change of layout would change the memory figures.
static_assert(sizeof(Value) == 32 && sizeof(Entry) == 56);

inline void ObjectBuilder::add(Text key, Value value) {
  if (!entries_.empty() && view(entries_.back().key) == view(key)) {
    // Move-assignment destroys the earlier value before `key` goes out of
    // scope, so both are released before the next entry is read.
    entries_.back().value = std::move(value);
    return;
  }
  entries_.push(Entry{std::move(key), std::move(value)});
}

inline const Entry* Object::begin() const {
  return entries_.begin();
}
inline const Entry* Object::end() const {
  return entries_.end();
}

} // namespace zelk::support::json
