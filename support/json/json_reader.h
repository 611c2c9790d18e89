// The strict reader for the hyperparameter text: one JSON object, optionally
// surrounded by blanks (space, tab, line feed, carriage return), becomes an
// Object; anything else becomes a ReadError. Inside the object the full JSON
// grammar applies (all escapes, surrogate pairs, numbers, literals, arrays,
// objects), texts must be valid UTF-8, and nesting is limited to the outer
// object plus 126 levels inside it.
//
// Failures are values, never faults: the caller decides what a rejected text
// means. All storage (the map, its keys and values, the scratch buffer for
// texts with escapes) is counted; on failure everything is released before
// the call returns.
#pragma once

#include "json_value.h"

#include <cstdint>
#include <utility>
#include <variant>

namespace zelk::support::json {

// Where and why reading stopped. Lines and columns count from 1; columns
// count bytes. The message is a static string.
struct ReadError {
  const char* message;
  uint64_t line;
  uint64_t column;
};

// Either the object that was read or the error that stopped the reading.
class ReadResult {
public:
  explicit ReadResult(Object object) : outcome_(std::move(object)) {}
  explicit ReadResult(ReadError error) : outcome_(error) {}

  bool ok() const { return std::holds_alternative<Object>(outcome_); }
  // Only when ok().
  Object& object() { return *std::get_if<Object>(&outcome_); }
  // Only when !ok().
  const ReadError& error() const { return *std::get_if<ReadError>(&outcome_); }

private:
  std::variant<Object, ReadError> outcome_;
};

// Reads `length` bytes from `text` (no terminating zero needed).
ReadResult read_object(const uint8_t* text, uint64_t length);

} // namespace zelk::support::json
