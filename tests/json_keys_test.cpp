// Every key that zelk's --json output carries is listed in the README's key
// tables (the "json keys" sections), per kind of line: a key added to the
// output without its meaning documented fails here. Each command is run in
// the forms that add keys (--compare, --shard, merges), with a plug-in that
// crashes on some seeds so that a comparison lists stopped seeds.
#include "zelk_json_lines.h"
#include "zelk_runner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using zelk::test::ZelkRun;

// The keys each README table lists, by the table's name.
std::map<std::string, std::set<std::string>> readme_keys(const std::string& readme) {
  std::map<std::string, std::set<std::string>> tables;
  const std::regex start("<!-- json keys: (.+) -->");
  const std::regex key("`([^`]+)`");
  std::istringstream lines(readme);
  std::string line;
  std::string table;
  while (std::getline(lines, line)) {
    std::smatch match;
    if (std::regex_search(line, match, start)) {
      table = match[1];
      tables[table];
    } else if (line.starts_with("<!-- end json keys -->")) {
      table.clear();
    } else if (!table.empty() && line.starts_with("| `")) {
      const std::string first_column = line.substr(0, line.find(" |", 2));
      for (std::sregex_iterator at(first_column.begin(), first_column.end(), key), end; at != end;
           ++at) {
        tables[table].insert((*at)[1]);
      }
    }
  }
  return tables;
}

// Every key of `value` as a dotted path; an array's elements as "[]".
void collect_keys(const json& value, const std::string& prefix, std::set<std::string>& keys) {
  if (value.is_array()) {
    for (const json& element : value) {
      collect_keys(element, prefix + "[]", keys);
    }
    return;
  }
  if (!value.is_object()) {
    return;
  }
  for (const auto& [key, member] : value.items()) {
    const std::string path = prefix.empty() ? key : prefix + "." + key;
    keys.insert(path);
    collect_keys(member, path, keys);
  }
}

// A second plug-in's figures carry the first one's keys under a prefix,
// which the README lists once.
std::string as_listed(const std::string& kind, const std::string& path) {
  const auto strip = [&](const std::string& from, const std::string& to) {
    return path.starts_with(from) ? to + path.substr(from.size()) : path;
  };
  if (kind == "bench summary") {
    return strip("compare.summary.", "summary.");
  }
  return path;
}

class JsonKeys : public ::testing::Test {
protected:
  ZelkRun zelk(const std::vector<std::string>& arguments, const std::string& out_name) {
    zelk::test::RunOptions options;
    options.out_name = out_name;
    options.ends_mid_call = true;
    return zelk::test::run_in(dir_, ZELK_BINARY, zelk::test::unsandboxed_when_emulated(arguments),
                              options);
  }

  // The keys of every line of `out`, by the README table that lists them:
  // a sweep's lines are a bench's.
  void add_lines(const std::string& out) {
    for (const json& line : zelk::test::each_json_line(out)) {
      const std::string kind = line.contains("summary") ? "bench summary" : "call";
      std::set<std::string> keys;
      collect_keys(line, "", keys);
      for (const std::string& key : keys) {
        seen_[kind].insert(as_listed(kind, key));
      }
    }
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  zelk::test::ScratchFolder dir_{"json_keys_test"};
  std::map<std::string, std::set<std::string>> seen_;
};

TEST_F(JsonKeys, EveryKeyOfTheOutputIsListedInTheReadme) {
  const std::string track = "num_variables=40,clause_ratio_permille=4000";
  add_lines(zelk({"solve", "--track", track, "--json"}, "solve").out);
  add_lines(
      zelk({"bench", "--track", track, "--seeds", "6", "--json", "--shard", "0/2"}, "shard0").out);
  add_lines(zelk({"bench-merge", "--json", "--allow-partial", path("shard0")}, "merged").out);
  add_lines(zelk({"bench", "--track", track, "--seeds", "6", "--json", "--plugin",
                  ZELK_BENCH_FAULTS_PLUGIN, "--compare", ZELK_PLUGIN},
                 "compared")
                .out);
  zelk::test::write_file(dir_ / "one.cnf", "p cnf 3 2\n1 -2 0\n2 3 0\n");
  add_lines(zelk({"bench", path("one.cnf"), "--timeout", "60", "--json"}, "files").out);
  const std::vector<std::string> sweep = {"sweep",          "--variables", "40", "--ratios",
                                          "3000:4000:1000", "--seeds",     "4",  "--json"};
  std::vector<std::string> sharded = sweep, compared = sweep;
  sharded.insert(sharded.end(), {"--shard", "0/1"});
  compared.insert(compared.end(), {"--plugin", ZELK_BENCH_FAULTS_PLUGIN, "--compare", ZELK_PLUGIN});
  add_lines(zelk(sharded, "sweep-shard").out);
  add_lines(zelk({"sweep-merge", "--json", path("sweep-shard")}, "sweep-merged").out);
  add_lines(zelk(compared, "sweep-compared").out);

  const std::map<std::string, std::set<std::string>> listed =
      readme_keys(zelk::test::read_file(ZELK_README));
  for (const char* kind : {"call", "bench summary"}) {
    ASSERT_TRUE(listed.contains(kind)) << "the README has no key table '" << kind << "'";
    ASSERT_FALSE(seen_[kind].empty()) << "no output line of kind '" << kind << "' was seen";
    for (const std::string& key : seen_[kind]) {
      EXPECT_TRUE(listed.at(kind).contains(key))
          << "the output carries '" << key << "' (" << kind << "), which the README does not list";
    }
  }
  EXPECT_TRUE(seen_["bench summary"].contains("summary.instances[].fuel_used.total_text"))
      << "no summary had rows per instance";
  EXPECT_TRUE(seen_["call"].contains("sha256")) << "no call of a file set was seen";
  EXPECT_TRUE(seen_["bench summary"].contains("comparison.stopped[].seed_text"))
      << "the comparison listed no stopped seed, so its keys went unchecked";
}

} // namespace
