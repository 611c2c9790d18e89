// Reading back the JSON objects a bench writes: a key that must be there,
// and the message for one of the wrong kind. `of` names the object in the
// messages (" of the run record"), empty for a call's line.
#pragma once

#include <nlohmann/json.hpp>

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

} // namespace zelk::host::bench
