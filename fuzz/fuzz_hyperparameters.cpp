// Arbitrary bytes as the hyperparameter text, through the JSON reader and
// through the whole call.
//
// Invariants: no crash; reading releases everything it allocated, whatever
// the outcome; an accepted text is valid UTF-8 and one object, and its map
// holds unique keys in ascending byte order, at most 127 levels deep; the
// call fails (with the panic error value, before the solver reports
// anything) exactly on the texts the reader rejects, and otherwise solves
// the challenge; the call releases the text buffer and everything else, so
// the held bytes end lower by the buffer's capacity.
#include "challenge_data.h"
#include "fuzz_support.h"
#include "support/json/json_reader.h"
#include "verification.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

namespace json = zelk::support::json;
using zelk::fuzz::check;

constexpr uint64_t kDeepestAccepted = 127; // the outer object included

// Length of the UTF-8 sequence starting at text[i], or 0 when it is not a
// well-formed one (overlong forms, surrogates and code points past
// U+10FFFF included).
size_t utf8_sequence(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t lead = byte(i);
  if (lead < 0x80) {
    return 1;
  }
  size_t length = 0;
  uint8_t low = 0x80;
  uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  if (i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high) {
    return 0;
  }
  for (size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) {
      return 0;
    }
  }
  return length;
}

bool is_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t length = utf8_sequence(text, i);
    if (length == 0) {
      return false;
    }
    i += length;
  }
  return true;
}

uint64_t check_object(const json::Object& object, uint64_t depth);

// Checks a value's nested maps; returns the depth of its deepest level.
uint64_t check_value(const json::Value& value, uint64_t depth) {
  if (const json::Object* object = value.object()) {
    return check_object(*object, depth + 1);
  }
  uint64_t deepest = depth;
  if (const json::List* list = value.array()) {
    deepest = depth + 1;
    for (const json::Value& element : *list) {
      const uint64_t nested = check_value(element, depth + 1);
      deepest = nested > deepest ? nested : deepest;
    }
  }
  if (const json::Text* text = value.text()) {
    check(is_utf8(json::view(*text)), "a text value is UTF-8");
  }
  return deepest;
}

uint64_t check_object(const json::Object& object, uint64_t depth) {
  uint64_t deepest = depth;
  const json::Entry* previous = nullptr;
  for (const json::Entry& entry : object) {
    check(is_utf8(json::view(entry.key)), "a key is UTF-8");
    check(previous == nullptr || json::view(previous->key) < json::view(entry.key),
          "keys are unique and in ascending byte order");
    check(object.find(json::view(entry.key)) == &entry.value, "find returns the key's value");
    const uint64_t nested = check_value(entry.value, depth);
    deepest = nested > deepest ? nested : deepest;
    previous = &entry;
  }
  return deepest;
}

// One object between blanks, as far as its first and last bytes tell.
bool looks_like_one_object(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\n\r");
  const size_t last = text.find_last_not_of(" \t\n\r");
  return first != std::string_view::npos && text[first] == '{' && text[last] == '}';
}

// Reads `text` on its own and checks what the reader made of it.
bool reader_accepts(std::string_view text) {
  const int64_t before = zelk::fuzz::held_bytes();
  bool accepted = false;
  {
    json::ReadResult result =
        json::read_object(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    accepted = result.ok();
    if (accepted) {
      check(is_utf8(text), "an accepted text is UTF-8");
      check(looks_like_one_object(text), "an accepted text is one object between blanks");
      check(check_object(result.object(), 1) <= kDeepestAccepted, "at most 127 levels");
    } else {
      check(result.error().message != nullptr && result.error().message[0] != '\0',
            "a rejection says why");
      check(result.error().line >= 1 && result.error().column >= 1,
            "lines and columns count from 1");
    }
  }
  check(zelk::fuzz::held_bytes() == before, "reading releases everything");
  return accepted;
}

const zelk::host::ChallengeData& challenge() {
  static const zelk::host::ChallengeData data{{{1, 2}, {-1, 3}, {2, -3}}, {}, 3};
  return data;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  const bool accepted = reader_accepts(text);

  static const zelk::host::ChallengeRecord record(challenge());
  zelk::fuzz::Recorder recorder;
  zelk_optional_text hyperparameters = zelk::fuzz::text_record(text);
  const auto capacity = static_cast<int64_t>(hyperparameters.capacity);
  const int64_t before = zelk::fuzz::held_bytes();
  const std::string error = zelk::fuzz::take_error(
      entry_point(record.get(), recorder.context(), recorder.table(), &hyperparameters));
  check(zelk::fuzz::held_bytes() == before - capacity,
        "the call releases the text buffer and everything it allocated");

  if (accepted) {
    check(error.empty(), "an accepted text leaves the call to the solver");
    check(recorder.reports().size() == 2 &&
              zelk::host::satisfies(challenge(), recorder.reports().back()),
          "the solver solves the challenge");
  } else {
    check(error == zelk::fuzz::kPanic, "a rejected text fails the call with the panic");
    check(recorder.reports().empty(), "the solver is not called for a rejected text");
  }
  return 0;
}
