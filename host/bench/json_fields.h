// Reading back the JSON objects a bench writes: a key that must be there,
// its value of the kind it must be, and the message for one of the wrong
// kind. `of` names the object in the messages (" of the run record"), empty
// for a call's line.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace zelk::host::bench {

inline const nlohmann::ordered_json& field(const nlohmann::ordered_json& object, const char* key,
                                           const char* of = "") {
  const auto found = object.find(key);
  if (found == object.end()) {
    throw std::invalid_argument(std::string("no \"") + key + "\" key" + of);
  }
  return *found;
}

[[noreturn]] inline void wrong_kind(const char* key, const char* expected, const char* of = "") {
  throw std::invalid_argument(std::string("\"") + key + "\"" + of + " is not " + expected);
}

inline std::string string_field(const nlohmann::ordered_json& object, const char* key,
                                const char* of = "") {
  const nlohmann::ordered_json& value = field(object, key, of);
  if (!value.is_string()) {
    wrong_kind(key, "a string", of);
  }
  return value.get<std::string>();
}

inline uint64_t unsigned_field(const nlohmann::ordered_json& object, const char* key,
                               const char* of = "") {
  const nlohmann::ordered_json& value = field(object, key, of);
  if (!value.is_number_unsigned()) {
    wrong_kind(key, "an unsigned integer", of);
  }
  return value.get<uint64_t>();
}

inline int64_t signed_field(const nlohmann::ordered_json& object, const char* key,
                            const char* of = "") {
  const nlohmann::ordered_json& value = field(object, key, of);
  if (!value.is_number_integer() ||
      (value.is_number_unsigned() && value.get<uint64_t>() > INT64_MAX)) {
    wrong_kind(key, "a signed 64-bit integer", of);
  }
  return value.get<int64_t>();
}

inline bool boolean_field(const nlohmann::ordered_json& object, const char* key,
                          const char* of = "") {
  const nlohmann::ordered_json& value = field(object, key, of);
  if (!value.is_boolean()) {
    wrong_kind(key, "true or false", of);
  }
  return value.get<bool>();
}

inline double seconds_field(const nlohmann::ordered_json& object, const char* key,
                            const char* of = "") {
  const nlohmann::ordered_json& value = field(object, key, of);
  if (!value.is_number() || !(value.get<double>() >= 0)) {
    wrong_kind(key, "a number of seconds", of);
  }
  return value.get<double>();
}

// A field read by `read` (one of the above), or nothing where it is null.
template <class T>
std::optional<T> field_or_null(const nlohmann::ordered_json& object, const char* key,
                               T (*read)(const nlohmann::ordered_json&, const char*, const char*),
                               const char* of = "") {
  if (field(object, key, of).is_null()) {
    return std::nullopt;
  }
  return read(object, key, of);
}

} // namespace zelk::host::bench
