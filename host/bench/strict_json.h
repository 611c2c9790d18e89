// Reading back the JSON lines zelk wrote, as a check reads them: a key
// given twice is refused (readers that keep the first value and readers
// that keep the last would see different files), and two values can be
// compared to find where a line departs from what zelk would have written.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace zelk::host::bench {

// One JSON object. Throws std::invalid_argument for a text that is not JSON
// or not an object, and for an object, at any depth, with a key given twice.
nlohmann::ordered_json parse_strict_object(std::string_view text);

// Where `given` first differs from `expected` ("memory.peak",
// "instances[2].solved"), or "" when they are equal as values (the order of
// an object's keys is no part of it, nor is an integer's type).
std::string first_difference(const nlohmann::ordered_json& given,
                             const nlohmann::ordered_json& expected);

} // namespace zelk::host::bench
