// `zelk profile` through the built binary: the fixture's profile as it
// reaches the command line (whole, and up to an out-of-fuel stop), the
// product's profile against `zelk solve` on the plain product, the folded
// stacks and the flame graph, and a profiling plug-in that attacks the
// profile's way to zelk.
#include "zelk_runner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using zelk::test::ZelkRun;

struct Row {
  uint64_t self = 0;
  uint64_t inclusive = 0;
  uint64_t entries = 0;

  bool operator==(const Row&) const = default;
};

std::map<std::string, Row> rows_of(const json& profile) {
  std::map<std::string, Row> rows;
  for (const json& function : profile["functions"]) {
    rows[function["name"]] = {function["self_units"], function["inclusive_units"],
                              function["entries"]};
  }
  return rows;
}

class ZelkProfile : public ::testing::Test {
protected:
  ZelkRun zelk(std::vector<std::string> arguments, bool ends_mid_call = false) {
    zelk::test::RunOptions options;
    options.ends_mid_call = ends_mid_call;
    return zelk::test::run_in(dir_, ZELK_BINARY, zelk::test::unsandboxed_when_emulated(arguments),
                              options);
  }

  json profile_json(const std::vector<std::string>& arguments, int status) {
    std::vector<std::string> command = {"profile"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    command.push_back("--json");
    // A call that fails here ends its process inside the plug-in.
    const ZelkRun run = zelk(command, status != 0);
    EXPECT_EQ(run.status, status) << run.err;
    return json::parse(run.out);
  }

  zelk::test::ScratchFolder dir_{"zelk_profile_test"};
};

// A track's challenge of k variables: the fixture loops k times.
std::vector<std::string> fixture_call(uint64_t k, std::vector<std::string> more = {}) {
  std::vector<std::string> arguments = {"--plugin", ZELK_PROFILE_FIXTURE, "--track",
                                        "num_variables=" + std::to_string(k) +
                                            ",clause_ratio_permille=1000"};
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

TEST_F(ZelkProfile, ShowsTheFixturesProfileAsItIsBuilt) {
  const uint64_t k = 40;
  const json report = profile_json(fixture_call(k), 0);
  EXPECT_EQ(report["outcome"], "unsolved");
  EXPECT_EQ(report["fuel_used"], 32 + 6 * k);
  const json& profile = report["profile"];
  EXPECT_EQ(profile["reported_by"], "plug-in");
  EXPECT_EQ(profile["total_units"], 32 + 6 * k);
  EXPECT_TRUE(profile["equals_fuel_used"]);
  const std::map<std::string, Row> expected = {
      {"entry_point", {5, 32 + 6 * k, 1}},
      {"spin", {2 + 6 * k, 2 + 6 * k, 1}},
      {"twice", {2, 8, 1}},
      {"leaf", {6, 6, 2}},
      {"recurse", {17, 17, 4}},
  };
  EXPECT_EQ(rows_of(profile), expected);
  EXPECT_EQ(profile["functions"][0]["name"], "spin"); // by self units
  EXPECT_EQ(profile["functions"][0]["source"], "tests/plugins/profile_fixture.ll");
}

TEST_F(ZelkProfile, GivesAnOutOfFuelCallsProfileUpToTheStop) {
  // The first commit, at spin's exit, overdraws a budget of 100: by then
  // entry_point's block and spin's whole loop have charged.
  const uint64_t k = 100;
  const json report = profile_json(fixture_call(k, {"--fuel", "100"}), 1);
  EXPECT_EQ(report["outcome"], "out_of_fuel");
  const json& profile = report["profile"];
  EXPECT_EQ(profile["total_units"], 5 + 2 + 6 * k);
  EXPECT_FALSE(profile["equals_fuel_used"]);
  const std::map<std::string, Row> expected = {{"entry_point", {5, 7 + 6 * k, 1}},
                                               {"spin", {2 + 6 * k, 2 + 6 * k, 1}}};
  EXPECT_EQ(rows_of(profile), expected);

  const ZelkRun table = zelk({"profile", "--plugin", ZELK_PROFILE_FIXTURE, "--track",
                              "num_variables=100,clause_ratio_permille=1000", "--fuel", "100"},
                             true);
  EXPECT_NE(table.out.find("607 units up to the stop"), std::string::npos) << table.out;
}

TEST_F(ZelkProfile, GivesTheUnitsUpToAStopInsideALoop) {
  // Built with fuel checks on back edges, spin's loop commits its pending
  // units once enough are pending there: a budget of 100 stops the process
  // inside spin, with no exit of spin's between, and the profile still
  // counts spin's units up to that commit.
  const uint64_t k = 100000;
  const json report = profile_json(
      {"--plugin", ZELK_PROFILE_FIXTURE_LOOP_CHECKS, "--track",
       "num_variables=" + std::to_string(k) + ",clause_ratio_permille=1000", "--fuel", "100"},
      1);
  EXPECT_EQ(report["outcome"], "out_of_fuel");
  const std::map<std::string, Row> rows = rows_of(report["profile"]);
  ASSERT_EQ(rows.size(), 2u) << report["profile"];
  const uint64_t total = report["profile"]["total_units"];
  EXPECT_GT(total, 100u);
  EXPECT_LT(total, 32 + 6 * k); // stopped before the loop ended
  EXPECT_EQ(rows.at("entry_point").self, 5u);
  EXPECT_EQ(rows.at("spin").self, total - 5);
  EXPECT_EQ(rows.at("spin").entries, 1u);
}

TEST_F(ZelkProfile, ReportsWhatSolveReportsOnThePlainProductAndTheSameProfileTwice) {
  const std::vector<std::string> tracks = {"num_variables=200,clause_ratio_permille=3500",
                                           "num_variables=1000,clause_ratio_permille=4200"};
  for (const std::string& track : tracks) {
    SCOPED_TRACE(track);
    const std::vector<std::string> call = {"--track", track, "--seed", "3"};
    std::vector<std::string> solve = {"solve", "--plugin", ZELK_PLUGIN, "--json"};
    solve.insert(solve.end(), call.begin(), call.end());
    const ZelkRun plain = zelk(solve);
    const json expected = json::parse(plain.out);
    const int status = expected["outcome"] == "solved" ? 10 : 0;
    // The default plug-in is the product's profiling flavour.
    const json first = profile_json(call, status);
    const json second = profile_json(call, status);
    for (const char* key : {"outcome", "fuel_budget", "fuel_used", "signature"}) {
      EXPECT_EQ(first[key], expected[key]) << key;
    }
    EXPECT_EQ(first["profile"]["total_units"], expected["fuel_used"]);
    EXPECT_TRUE(first["profile"]["equals_fuel_used"]);
    EXPECT_EQ(first["profile"], second["profile"]);
    EXPECT_GT(first["profile"]["functions"].size(), 5u);
  }
}

TEST_F(ZelkProfile, WritesFoldedStacksAndAFlameGraphOfTheSameUnits) {
  const ZelkRun run = zelk({"profile", "--plugin", ZELK_PROFILE_FIXTURE, "--track",
                            "num_variables=10,clause_ratio_permille=1000", "--folded", "stacks.txt",
                            "--svg", "flame.svg"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string folded = zelk::test::read_file(dir_ / "stacks.txt");
  EXPECT_EQ(folded, "entry_point 5\n"
                    "entry_point;recurse 5\n"
                    "entry_point;recurse;recurse 5\n"
                    "entry_point;recurse;recurse;recurse 5\n"
                    "entry_point;recurse;recurse;recurse;recurse 2\n"
                    "entry_point;spin 62\n"
                    "entry_point;twice 2\n"
                    "entry_point;twice;leaf 6\n");

  pugi::xml_document svg;
  ASSERT_TRUE(svg.load_file((dir_ / "flame.svg").c_str())) << "not XML";
  std::map<std::string, std::string> titles; // name -> "(units, share)"
  for (const pugi::xpath_node& frame : svg.select_nodes("//*[local-name()='g']")) {
    const std::string title = frame.node().child("title").text().get();
    titles[title.substr(0, title.find(" ("))] = title.substr(title.find(" ("));
  }
  EXPECT_EQ(titles["all"], " (92 units, 100.0%)");
  EXPECT_EQ(titles["entry_point"], " (92 units, 100.0%)");
  EXPECT_EQ(titles["spin"], " (62 units, 67.4%)");
  EXPECT_EQ(titles["twice"], " (8 units, 8.7%)");
  EXPECT_EQ(svg.select_nodes("//*[local-name()='rect'][@height='15.0']").size(), 9u);
}

TEST_F(ZelkProfile, SaysSoWhenThePluginKeepsNoProfile) {
  const json report = profile_json(
      {"--plugin", ZELK_PLUGIN, "--track", "num_variables=50,clause_ratio_permille=3000"}, 1);
  EXPECT_TRUE(report["profile"].is_null());
  EXPECT_NE(report["profile_missing"].get<std::string>().find("exports no __fuel_profile"),
            std::string::npos);
}

// The profile is the plug-in's process's word: zelk bounds what it reads
// and refuses what is no tree, whatever that process sends.
TEST_F(ZelkProfile, RefusesProfilesThatThePluginsProcessForges) {
  const struct {
    const char* act;
    const char* missing; // in profile_missing; empty: a profile came
  } cases[] = {
      {"forge", "node 1 has parent 1, not an earlier node"},
      {"flood", "bytes, more than the"},
      {"scrawl", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.act);
    const ZelkRun run =
        zelk({"profile", "--plugin", ZELK_HOSTILE_PROFILE_PLUGIN, "--track",
              "num_variables=20,clause_ratio_permille=2000", "--hyperparameters", c.act, "--json"});
    ASSERT_NE(run.status, -1);
    const json report = json::parse(run.out);
    if (*c.missing != '\0') {
      EXPECT_EQ(run.status, 1);
      EXPECT_TRUE(report["profile"].is_null());
      EXPECT_NE(report["profile_missing"].get<std::string>().find(c.missing), std::string::npos)
          << report["profile_missing"];
    } else {
      // The tree it kept ends where it stopped being one: the plug-in's
      // figures, which then no longer add up to its fuel.
      EXPECT_TRUE(report["profile"]["cut"]);
      EXPECT_FALSE(report["profile"]["equals_fuel_used"]);
    }
  }
}

} // namespace
