/*
 * Parses a text into an ordered JSON object while a parser callback watches for repeated keys, and
 * separately walks two values side by side to name the first place where they differ. The parse
 * runs to its end before anything else is judged, so malformed text is reported ahead of a
 * repeated key, and a repeated key ahead of a top level that is not an object.
 */
#include "strict_json.h"

#include "untrusted_text.h"

#include <set>
#include <stdexcept>
#include <vector>

namespace zelk::host::bench {
namespace {

using Json = nlohmann::ordered_json;

std::string joined(const std::string& path, const std::string& key) {
  return path.empty() ? key : path + "." + key;
}

std::string difference_at(const Json& given, const Json& expected, const std::string& path) {
  if (given.is_object() && expected.is_object()) {
    for (const auto& [key, value] : given.items()) {
      if (!expected.contains(key)) {
        return joined(path, key);
      }
      const std::string inner = difference_at(value, expected[key], joined(path, key));
      if (!inner.empty()) {
        return inner;
      }
    }
    // The loop above has compared the shared keys, so only keys missing from `given` are left to
    // find.
    for (const auto& [key, value] : expected.items()) {
      if (!given.contains(key)) {
        return joined(path, key);
      }
    }
    return "";
  }
  // Arrays of unequal length fall through to the whole-value comparison, which names the array and
  // not an element.
  if (given.is_array() && expected.is_array() && given.size() == expected.size()) {
    for (size_t i = 0; i < given.size(); ++i) {
      const std::string inner =
          difference_at(given[i], expected[i], path + "[" + std::to_string(i) + "]");
      if (!inner.empty()) {
        return inner;
      }
    }
    return "";
  }
  // As plain JSON values: 3 and 3u are one number.
  return nlohmann::json(given) == nlohmann::json(expected) ? ""
                                                           : (path.empty() ? "(the value)" : path);
}

} // namespace

Json parse_strict_object(std::string_view text) {
  // One set of keys per object still open, innermost last, so a key used in both a parent and its
  // child is no repeat.
  std::vector<std::set<std::string>> open_objects;
  std::string repeated;
  const Json::parser_callback_t check = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
    case Json::parse_event_t::object_start:
      open_objects.emplace_back();
      break;
    case Json::parse_event_t::object_end:
      open_objects.pop_back();
      break;
    case Json::parse_event_t::key:
      if (!open_objects.back().insert(parsed.get<std::string>()).second && repeated.empty()) {
        repeated = parsed.get<std::string>();
      }
      break;
    default:
      break;
    }
    // True keeps the value: the callback only records, and the throw waits until parsing is over.
    return true;
  };
  Json object;
  try {
    object = Json::parse(text, check);
  } catch (const Json::parse_error& error) {
    throw std::invalid_argument("not JSON: " + escaped(error.what(), 120));
  }
  if (!repeated.empty()) {
    throw std::invalid_argument("the key \"" + escaped(repeated, 40) +
                                "\" appears twice in one object");
  }
  if (!object.is_object()) {
    throw std::invalid_argument("not a JSON object");
  }
  return object;
}

std::string first_difference(const Json& given, const Json& expected) {
  return difference_at(given, expected, "");
}

} // namespace zelk::host::bench
