#include "error_value.h"

#include "counting_allocator.h"
#include "fault.h"

#include <cstring>

namespace zelk::support {
namespace {

// One block: the table pointer, the message length, then the message bytes.
struct ErrorObject {
  const zelk_error_ops* ops;
  uint64_t length;
  uint8_t text[];
};

// With the 16-byte header of a 64-bit build, a 5-byte message takes 21 bytes; an empty one still
// takes 16, never zero.
size_t block_size(uint64_t length) {
  return sizeof(ErrorObject) + length;
}

void release_object(void* error) {
  auto* object = static_cast<ErrorObject*>(error);
  // The length must be unchanged since creation: the size adjusts the counters and selects the
  // call's heap or the C library.
  release(object, block_size(object->length), alignof(ErrorObject));
}

size_t object_message(const void* error, const uint8_t** text) {
  const auto* object = static_cast<const ErrorObject*>(error);
  *text = object->text;
  return object->length;
}

constexpr zelk_error_ops kOps = {release_object, object_message};

void release_nothing(void* /*error*/) {}

size_t stand_in_message(const void* error, const uint8_t** text) {
  const auto* stand_in = static_cast<const StandInError*>(error);
  *text = reinterpret_cast<const uint8_t*>(stand_in->text);
  return stand_in->length;
}

const zelk_error_ops* ops_of(zelk_error_value value) {
  // Works for both kinds because each keeps its table pointer as first member.
  return reinterpret_cast<const zelk_error_object*>(value)->ops;
}

} // namespace

const zelk_error_ops kStandInErrorOps = {release_nothing, stand_in_message};

zelk_error_value make_error_value(std::string_view message) {
  auto* object =
      static_cast<ErrorObject*>(allocate(block_size(message.size()), alignof(ErrorObject)));
  object->ops = &kOps;
  object->length = message.size();
  std::memcpy(object->text, message.data(), message.size());
  return reinterpret_cast<zelk_error_value>(object);
}

zelk_error_value make_error_value_or(const StandInError& stand_in) {
  try {
    return make_error_value({stand_in.text, stand_in.length});
  } catch (const Fault&) {
    // The address itself becomes the value, so `stand_in` must outlive it.
    return reinterpret_cast<zelk_error_value>(&stand_in);
  }
}

void release_error_value(zelk_error_value value) {
  if (value != 0) {
    ops_of(value)->release(reinterpret_cast<void*>(value));
  }
}

std::string_view error_message(zelk_error_value value) {
  const uint8_t* text = nullptr;
  const size_t length = ops_of(value)->message(reinterpret_cast<const void*>(value), &text);
  return {reinterpret_cast<const char*>(text), length};
}

} // namespace zelk::support
