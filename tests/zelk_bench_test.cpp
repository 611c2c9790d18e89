// `zelk bench` and `zelk bench-merge` end to end, through the built binary:
// the worker count and the split into shards change nothing a call reports,
// workers that die lose no seed and count none twice, and merging rejects
// what is not one run's output.
#include "tests/zelk_runner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kTrack = "num_variables=50,clause_ratio_permille=4000";

using zelk::test::read_file;
using zelk::test::ZelkRun;

// A bench's --json output: one object per call, then the summary.
struct BenchOutput {
  std::vector<json> calls;
  json summary;
};

// A scratch folder per test, holding each run's output files.
class ZelkBench : public ::testing::Test {
protected:
  // `out_name` keeps the output for a later merge. Workers may die
  // mid-call. Under an emulator, which cannot apply the sandbox, calls run
  // without it.
  ZelkRun zelk(std::vector<std::string> arguments, const std::string& out_name = "stdout",
               const std::vector<std::string>& environment = {}) {
    return zelk::test::run_in(dir_, ZELK_BINARY,
                              zelk::test::unsandboxed_when_emulated(std::move(arguments)),
                              {"", out_name, true}, environment);
  }

  BenchOutput bench_json(std::vector<std::string> arguments,
                         const std::string& out_name = "stdout") {
    arguments.insert(arguments.begin(), "bench");
    arguments.push_back("--json");
    const ZelkRun run = zelk(arguments, out_name);
    EXPECT_EQ(run.status, 0) << run.err;
    return parse_output(run.out);
  }

  static BenchOutput parse_output(const std::string& out) {
    BenchOutput output;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
      json object = json::parse(line, nullptr, false);
      EXPECT_TRUE(object.is_object()) << "not a JSON object: " << line;
      EXPECT_TRUE(output.summary.is_null()) << "a line after the summary: " << line;
      if (object.contains("summary")) {
        output.summary = object["summary"];
      } else {
        output.calls.push_back(object);
      }
    }
    EXPECT_TRUE(output.summary.is_object()) << "no summary line in: " << out;
    return output;
  }

  fs::path path(const std::string& name) const { return dir_ / name; }

  void write(const std::string& name, const std::string& text) const {
    zelk::test::write_file(dir_ / name, text);
  }

  zelk::test::ScratchFolder dir_{"zelk_bench_test"};
};

// What a call reports, less its wall time and resources, which no two runs
// share.
json without_time(json call) {
  call.erase("seconds");
  call.erase("resources");
  return call;
}

std::vector<json> timeless(const std::vector<json>& calls) {
  std::vector<json> result;
  for (const json& call : calls) {
    result.push_back(without_time(call));
  }
  return result;
}

// The summary's figures that do not depend on time.
json timeless_summary(json summary) {
  summary.erase("seconds_per_call");
  summary.erase("calls_per_second");
  summary.erase("resources");
  return summary;
}

std::vector<uint64_t> seeds_of(const std::vector<json>& calls) {
  std::vector<uint64_t> seeds;
  for (const json& call : calls) {
    seeds.push_back(call["seed"].get<uint64_t>());
  }
  return seeds;
}

std::vector<uint64_t> range(uint64_t first, uint64_t count) {
  std::vector<uint64_t> seeds;
  for (uint64_t seed = first; seed < first + count; ++seed) {
    seeds.push_back(seed);
  }
  return seeds;
}

// ---- Workers and shards change nothing a call reports --------------------

TEST_F(ZelkBench, WorkerCountChangesNoCallsResult) {
  const std::vector<std::string> plan = {"--track", kTrack, "--seeds", "50", "--first-seed", "7"};
  std::vector<std::string> one = plan, four = plan;
  one.insert(one.end(), {"--jobs", "1"});
  four.insert(four.end(), {"--jobs", "4"});
  const BenchOutput serial = bench_json(one);
  const BenchOutput parallel = bench_json(four);

  EXPECT_EQ(seeds_of(serial.calls), range(7, 50)) << "every seed once, in seed order";
  // Fuel, signature and memory included: each call starts from the plug-in's
  // state at load, whatever its worker ran before.
  EXPECT_EQ(timeless(parallel.calls), timeless(serial.calls));
  EXPECT_EQ(timeless_summary(parallel.summary), timeless_summary(serial.summary));

  const json& summary = serial.summary;
  EXPECT_EQ(summary["calls"], 50);
  uint64_t solved = 0;
  for (const json& call : serial.calls) {
    solved += call["outcome"] == "solved";
    EXPECT_EQ(call["verified"], call["outcome"] == "solved") << call;
    EXPECT_GT(call["fuel_used"].get<int64_t>(), 0) << "the product is metered: " << call;
  }
  EXPECT_EQ(summary["solved"], solved);
  EXPECT_EQ(summary["solved"].get<uint64_t>() + summary["unsolved"].get<uint64_t>(), 50u)
      << "the product neither errs nor crashes on these";
  EXPECT_DOUBLE_EQ(summary["solve_rate"].get<double>(), static_cast<double>(solved) / 50);
  EXPECT_GT(summary["calls_per_second"].get<double>(), 0);
  const json& fuel = summary["fuel_used"];
  EXPECT_LE(fuel["median"].get<int64_t>(), fuel["p95"].get<int64_t>());
  EXPECT_LE(fuel["p95"].get<int64_t>(), fuel["max"].get<int64_t>());
}

TEST_F(ZelkBench, ShardsMergeIntoTheWholeRun) {
  const std::vector<std::string> plan = {"--track", kTrack, "--seeds", "21", "--jobs", "2"};
  const BenchOutput whole = bench_json(plan);
  std::vector<std::string> first = plan, second = plan;
  first.insert(first.end(), {"--shard", "0/2"});
  second.insert(second.end(), {"--shard", "1/2"});
  const BenchOutput even = bench_json(first, "shard0.jsonl");
  const BenchOutput odd = bench_json(second, "shard1.jsonl");
  EXPECT_EQ(seeds_of(even.calls), std::vector<uint64_t>({0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20}));
  EXPECT_EQ(even.calls.size() + odd.calls.size(), 21u);

  // In either order of files: the merge sorts by seed.
  const ZelkRun merged =
      zelk({"bench-merge", "--json", path("shard1.jsonl"), path("shard0.jsonl")});
  ASSERT_EQ(merged.status, 0) << merged.err;
  const BenchOutput output = parse_output(merged.out);
  EXPECT_EQ(timeless(output.calls), timeless(whole.calls));
  EXPECT_EQ(timeless_summary(output.summary), timeless_summary(whole.summary));
  EXPECT_DOUBLE_EQ(output.summary["calls_per_second"].get<double>(),
                   even.summary["calls_per_second"].get<double>() +
                       odd.summary["calls_per_second"].get<double>());

  const ZelkRun table = zelk({"bench-merge", path("shard0.jsonl"), path("shard1.jsonl")});
  EXPECT_EQ(table.status, 0) << table.err;
  EXPECT_NE(table.out.find("calls                        21"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("fuel used"), std::string::npos) << table.out;
}

// A bench's call is the one `zelk solve` makes for the same track and seed,
// a reused worker or a dead one notwithstanding.
TEST_F(ZelkBench, EachCallReadsAsZelkSolvePrintsIt) {
  for (const char* plugin : {ZELK_PLUGIN, ZELK_BENCH_FAULTS_PLUGIN}) {
    const BenchOutput bench = bench_json({"--track", kTrack, "--seeds", "6", "--jobs", "2",
                                          "--fuel", "5000000", "--plugin", plugin});
    ASSERT_EQ(bench.calls.size(), 6u);
    for (const json& call : bench.calls) {
      const std::string seed = std::to_string(call["seed"].get<uint64_t>());
      const ZelkRun solve = zelk({"solve", "--track", kTrack, "--seed", seed, "--fuel", "5000000",
                                  "--plugin", plugin, "--json"});
      json expected = without_time(json::parse(solve.out));
      expected["seed"] = call["seed"];
      EXPECT_EQ(without_time(call), expected) << plugin;
    }
  }
}

// ---- Dying workers --------------------------------------------------------

TEST_F(ZelkBench, DyingWorkersLoseNoSeedAndCountNoneTwice) {
  constexpr uint64_t kSeeds = 24;
  const std::vector<std::string> plan = {"--track",  kTrack,
                                         "--seeds",  std::to_string(kSeeds),
                                         "--plugin", ZELK_BENCH_FAULTS_PLUGIN,
                                         "--fuel",   "100000000000"};
  std::vector<std::string> one = plan, three = plan;
  one.insert(one.end(), {"--jobs", "1"});
  three.insert(three.end(), {"--jobs", "3"});
  const BenchOutput serial = bench_json(one);
  const BenchOutput parallel = bench_json(three);

  ASSERT_EQ(seeds_of(parallel.calls), range(0, kSeeds));
  EXPECT_EQ(timeless(parallel.calls), timeless(serial.calls));
  for (const json& call : parallel.calls) {
    const uint64_t kind = call["seed"].get<uint64_t>() % 4;
    if (kind == 1) {
      EXPECT_EQ(call["outcome"], "crashed") << call;
      EXPECT_NE(call["error"].get<std::string>().find("signal 11"), std::string::npos) << call;
    } else if (kind == 3) {
      EXPECT_EQ(call["outcome"], "out_of_fuel") << call;
      EXPECT_EQ(call["fuel_used"], 100000000000) << call;
      EXPECT_TRUE(call["signature"].is_number_unsigned()) << "the printed one: " << call;
    } else {
      EXPECT_TRUE(call["outcome"] == "solved" || call["outcome"] == "unsolved") << call;
    }
    if (kind % 2 == 1) {
      // Copied during the callback, before the process died.
      EXPECT_EQ(call["reports"], 1) << call;
      EXPECT_EQ(call["assignment"], "") << call;
      EXPECT_EQ(call["verified"], false) << call;
    }
  }
  const json& summary = parallel.summary;
  EXPECT_EQ(summary["calls"], kSeeds);
  EXPECT_EQ(summary["crashed"], kSeeds / 4);
  EXPECT_EQ(summary["out_of_fuel"], kSeeds / 4);
  EXPECT_EQ(summary["solved"].get<uint64_t>() + summary["unsolved"].get<uint64_t>(), kSeeds / 2);
  EXPECT_EQ(summary["fuel_used"]["max"], 100000000000) << "out-of-fuel calls count their budget";
}

// A call past the time limit ends its worker; the seed is recorded as
// timeout, with the report it made, and a new worker takes the next seed.
TEST_F(ZelkBench, CallsPastTheTimeLimitAreRecordedAsTimeout) {
  const ZelkRun run = zelk({"bench", "--track", kTrack, "--seeds", "3", "--jobs", "2", "--plugin",
                            ZELK_MISBEHAVING_PLUGIN, "--timeout", "0.2", "--json"},
                           "stdout", {"ZELK_TEST_ACT=spin"});
  ASSERT_EQ(run.status, 0) << run.err;
  const BenchOutput output = parse_output(run.out);
  ASSERT_EQ(seeds_of(output.calls), range(0, 3));
  for (const json& call : output.calls) {
    EXPECT_EQ(call["outcome"], "timeout") << call;
    EXPECT_EQ(call["reports"], 1) << call;
    EXPECT_GE(call["seconds"].get<double>(), 0.2) << call;
    EXPECT_GT(call["resources"]["cpu_seconds"].get<double>(), 0.0) << "it spun: " << call;
  }
  EXPECT_EQ(output.summary["timeout"], 3);
  EXPECT_EQ(output.summary["crashed"], 0);
  EXPECT_TRUE(output.summary["resources"]["cpu_seconds"]["max"].is_number()) << output.summary;
  EXPECT_GT(output.summary["resources"]["max_rss"]["median"].get<int64_t>(), 0);
}

// Loaded in each worker, not in zelk: what it prints while loading or
// calling goes to standard error, marked with the seed.
TEST_F(ZelkBench, PluginOutputGoesToStandardErrorMarked) {
  const ZelkRun run = zelk({"bench", "--track", kTrack, "--seeds", "2", "--jobs", "1", "--plugin",
                            ZELK_MISBEHAVING_PLUGIN, "--json"},
                           "stdout", {"ZELK_TEST_ON_LOAD=print"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(parse_output(run.out).calls.size(), 2u);
  EXPECT_NE(run.err.find("[seed 0] printed while loading\n"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("[seed 1] printed"), std::string::npos) << "loaded once per worker";
}

// ---- Comparing two plug-ins ----------------------------------------------

struct CompareCase {
  const char* name;
  const char* second;
  int status;
  bool same_reports;
};

void PrintTo(const CompareCase& test, std::ostream* out) {
  *out << test.name;
}

class ZelkBenchCompare : public ZelkBench, public ::testing::WithParamInterface<CompareCase> {};

TEST_P(ZelkBenchCompare, ChecksThatBothReportAlike) {
  const CompareCase& test = GetParam();
  const ZelkRun run = zelk({"bench", "--track", kTrack, "--seeds", "8", "--jobs", "2", "--plugin",
                            ZELK_PLUGIN, "--compare", test.second, "--json"});
  EXPECT_EQ(run.status, test.status) << run.err;
  std::istringstream lines(run.out);
  std::vector<json> objects;
  for (std::string line; std::getline(lines, line);) {
    objects.push_back(json::parse(line));
  }
  ASSERT_EQ(objects.size(), 17u) << "two calls per seed, then the summary";
  for (size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(objects[i]["seed"], i / 2) << "both plug-ins' calls of a seed side by side";
    EXPECT_EQ(objects[i]["plugin"], i % 2 == 0 ? ZELK_PLUGIN : test.second);
  }
  const json& last = objects.back();
  EXPECT_EQ(last["summary"]["calls"], 8);
  EXPECT_EQ(last["compare"]["summary"]["calls"], 8);
  EXPECT_EQ(last["comparison"]["report_mismatches"].empty(), test.same_reports) << last;
  EXPECT_GT(last["comparison"]["wall_time_ratio_median"].get<double>(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Plugins, ZelkBenchCompare,
    ::testing::Values(CompareCase{"MeteredAndUnmetered", ZELK_UNMETERED_PLUGIN, 0, true},
                      CompareCase{"ProductAndFaulty", ZELK_BENCH_FAULTS_PLUGIN, 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Bad input ------------------------------------------------------------

TEST_F(ZelkBench, MergeNamesTheFileAndLineOfBadInput) {
  bench_json({"--track", kTrack, "--seeds", "3", "--jobs", "1"}, "run");
  const std::string text = read_file(path("run"));
  const std::string first_line = text.substr(0, text.find('\n') + 1);
  const size_t summary_at = text.rfind("{\"summary\"");
  const std::string without_summary = text.substr(0, summary_at);
  write("garbled",
        first_line + "{\"seed\": 9, \"outcome\": \"sol\n" + text.substr(first_line.size()));
  write("truncated", without_summary);
  write("recounted", first_line + text.substr(summary_at));

  struct Case {
    std::vector<std::string> files;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"run", "run"},
       path("run").string() + ":1: seed 0 already appears at " + path("run").string() + ":1"},
      {{"garbled"}, path("garbled").string() + ":2: not JSON"},
      {{"truncated"}, path("truncated").string() + ": no summary line"},
      {{"recounted"},
       path("recounted").string() + ":2: the summary counts 3 calls but the file has 1"},
  };
  // The output of a zelk that wrote no resources still merges; the figures
  // it lacks are null.
  std::string older;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    json object = json::parse(line);
    object.erase("resources");
    older += object.dump() + "\n";
  }
  write("older", older);
  const ZelkRun merged_older = zelk({"bench-merge", "--json", path("older").string()});
  ASSERT_EQ(merged_older.status, 0) << merged_older.err;
  const json resources = parse_output(merged_older.out).summary["resources"];
  EXPECT_TRUE(resources["cpu_seconds"]["median"].is_null()) << resources;
  EXPECT_TRUE(resources["max_rss"]["max"].is_null()) << resources;

  for (const Case& test : cases) {
    std::vector<std::string> arguments = {"bench-merge"};
    for (const std::string& file : test.files) {
      arguments.push_back(path(file).string());
    }
    const ZelkRun merged = zelk(arguments);
    EXPECT_EQ(merged.status, 2) << test.message;
    EXPECT_NE(merged.err.find(test.message), std::string::npos)
        << "expected: " << test.message << "\ngot: " << merged.err;
    EXPECT_TRUE(merged.out.empty()) << "nothing is printed from bad input: " << merged.out;
  }
}

TEST_F(ZelkBench, RejectsArgumentsItCannotUse) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--track", "num_variables=50"}, "--track"},
      {{"--track", kTrack, "--shard", "2/2"}, "--shard: expected I/M"},
      {{"--track", kTrack, "--first-seed", "18446744073709551615", "--seeds", "2"}, "2^64"},
      {{"--track", kTrack, "--plugin", "no-such-plugin.so"}, "no-such-plugin.so"},
  };
  for (const Case& test : cases) {
    std::vector<std::string> arguments = test.arguments;
    arguments.insert(arguments.begin(), "bench");
    const ZelkRun run = zelk(arguments);
    EXPECT_EQ(run.status, 2) << test.message;
    EXPECT_NE(run.err.find(test.message), std::string::npos)
        << "expected: " << test.message << "\ngot: " << run.err;
  }
}

} // namespace
