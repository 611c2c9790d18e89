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
