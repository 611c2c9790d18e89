/*
 * Stamps JSON objects with a format number and version, and keeps 64-bit numbers paired with their
 * decimal text. On the writing side the set_with_text overloads all end in set_twins, which fills
 * both keys of a pair. For reading, read_format settles whether an object's format is supported,
 * check_text_twins compares the pairs, and without_text_twins drops the text halves. Writer and
 * readers agree on what a pair is through kTwinSuffix alone.
 */
#include "json_format.h"

#include "zelk/build_version.h"
#include "zelk/plugin.h"

#include <stdexcept>
#include <vector>

namespace zelk::host {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kTwinSuffix = "_text";

// Strictly longer than the suffix: a key that is just "_text" is no twin, so number_key never
// yields an empty name.
bool is_twin(const std::string& key) {
  return key.size() > kTwinSuffix.size() && key.ends_with(kTwinSuffix);
}

std::string number_key(const std::string& twin) {
  return twin.substr(0, twin.size() - kTwinSuffix.size());
}

template <class Number>
void set_twins(Json& object, const std::string& key, const std::optional<Number>& value) {
  object[key] = value ? Json(*value) : Json(nullptr);
  object[key + std::string(kTwinSuffix)] = value ? Json(std::to_string(*value)) : Json(nullptr);
}

// The digits the number of a twin must have: a twin of something that is
// not an integer has none.
std::optional<std::string> digits_of(const Json& number) {
  // Unsigned goes first because is_number_integer is also true for unsigned values, and reading
  // one above INT64_MAX as int64_t would give the wrong digits.
  if (number.is_number_unsigned()) {
    return std::to_string(number.get<uint64_t>());
  }
  if (number.is_number_integer()) {
    return std::to_string(number.get<int64_t>());
  }
  return std::nullopt;
}

void check_twins_in(const Json& object, const std::string& path) {
  if (object.is_array()) {
    for (const Json& element : object) {
      // Elements add no index to the path, so a bad pair in any element of "calls" is reported
      // under "calls.".
      check_twins_in(element, path);
    }
    return;
  }
  if (!object.is_object()) {
    return;
  }
  for (const auto& [key, value] : object.items()) {
    if (value.is_structured()) {
      check_twins_in(value, path + key + ".");
      continue;
    }
    // A key that ends in the suffix but has no number beside it is ordinary text and is left
    // alone.
    if (!is_twin(key) || !object.contains(number_key(key))) {
      continue;
    }
    const Json& number = object[number_key(key)];
    const bool both_null = value.is_null() && number.is_null();
    const std::optional<std::string> digits = digits_of(number);
    // Compared as text, so the match is exact: beside the number 7 only "7" passes, not "07" or
    // null. Two nulls pass as a pair.
    if (!both_null && (!value.is_string() || !digits || value.get<std::string>() != *digits)) {
      throw std::invalid_argument("\"" + path + key + "\" is not the digits of \"" + path +
                                  number_key(key) + "\"");
    }
  }
}

} // namespace

std::string_view zelk_version() {
  return ZELK_BUILD_VERSION;
}

uint64_t plugin_abi_version() {
  return ZELK_PLUGIN_ABI_VERSION;
}

std::string_view llvm_major_version() {
  return ZELK_BUILD_LLVM_MAJOR;
}

std::string_view clang_version() {
  return ZELK_BUILD_CLANG_VERSION;
}

void add_format(Json& object) {
  object["format"] = kJsonFormat;
  object["zelk_version"] = zelk_version();
}

uint64_t read_format(const Json& object) {
  const auto format = object.find("format");
  if (format == object.end()) {
    return 1;
  }
  // The parser stores whole numbers without a minus sign as unsigned, so this turns away -1, 2.0
  // and "2" alike; zero needs its own test.
  if (!format->is_number_unsigned() || format->get<uint64_t>() == 0) {
    throw std::invalid_argument("\"format\" is not a format number");
  }
  const uint64_t number = format->get<uint64_t>();
  if (number > kJsonFormat) {
    const auto version = object.find("zelk_version");
    const std::string writer = version != object.end() && version->is_string()
                                   ? "zelk " + version->get<std::string>()
                                   : "a newer zelk";
    throw std::invalid_argument("written by " + writer + " in JSON format " +
                                std::to_string(number) + "; zelk " + std::string(zelk_version()) +
                                " reads formats 1 to " + std::to_string(kJsonFormat));
  }
  return number;
}

void set_with_text(Json& object, const std::string& key, int64_t value) {
  set_twins(object, key, std::optional<int64_t>(value));
}

void set_with_text(Json& object, const std::string& key, uint64_t value) {
  set_twins(object, key, std::optional<uint64_t>(value));
}

void set_with_text(Json& object, const std::string& key, const std::optional<int64_t>& value) {
  set_twins(object, key, value);
}

void set_with_text(Json& object, const std::string& key, const std::optional<uint64_t>& value) {
  set_twins(object, key, value);
}

void check_text_twins(const Json& object) {
  check_twins_in(object, "");
}

Json without_text_twins(Json object) {
  if (object.is_array()) {
    for (Json& element : object) {
      element = without_text_twins(std::move(element));
    }
    return object;
  }
  if (!object.is_object()) {
    return object;
  }
  // Built afresh rather than erased from, since erasing would disturb the loop; the kept keys stay
  // in their order.
  Json kept = Json::object();
  for (auto& [key, value] : object.items()) {
    if (!is_twin(key)) {
      kept[key] = without_text_twins(std::move(value));
    }
  }
  return kept;
}

} // namespace zelk::host
