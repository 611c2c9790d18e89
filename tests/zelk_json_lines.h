// zelk's --json output as a test reads it: one JSON object a line, the
// summary line last.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

namespace zelk::test {

struct JsonLines {
  std::vector<nlohmann::json> objects; // every line before the summary
  nlohmann::json summary;
};

// Every line of `out` as JSON, the summary's included; a line that is not
// JSON throws.
inline std::vector<nlohmann::json> each_json_line(const std::string& out) {
  std::istringstream lines(out);
  std::vector<nlohmann::json> objects;
  for (std::string line; std::getline(lines, line);) {
    objects.push_back(nlohmann::json::parse(line));
  }
  return objects;
}

inline JsonLines parse_json_lines(const std::string& out) {
  JsonLines output;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
    EXPECT_TRUE(object.is_object()) << "not a JSON object: " << line;
    EXPECT_TRUE(output.summary.is_null()) << "a line after the summary: " << line;
    if (object.contains("summary")) {
      output.summary = object["summary"];
    } else {
      output.objects.push_back(object);
    }
  }
  EXPECT_TRUE(output.summary.is_object()) << "no summary line in: " << out;
  return output;
}

} // namespace zelk::test
