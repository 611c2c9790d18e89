// `zelk bench` and `zelk bench-merge` end to end, through the built binary:
// the worker count and the split into shards change nothing a call reports,
// workers that die lose no seed and count none twice, and merging rejects
// what is not one run's output.
#include "compressed_texts.h"
#include "target/emulation.h"
#include "zelk_background.h"
#include "zelk_json_lines.h"
#include "zelk_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The small challenge that most of these tests run. The string is passed to `--track` and also
// compared with the "track" a call line prints, so it has to be spelled the way the output spells
// it.
const std::string kTrack = "num_variables=50,clause_ratio_permille=4000";

using zelk::test::Background;
using zelk::test::read_file;
using zelk::test::wait_for_a_line;
using zelk::test::ZelkRun;

// A bench's --json output: one object per call, then the summary.
struct BenchOutput {
  // In printed order. Tests index this by seed or by position in the plan, so the order is part of
  // what they check.
  std::vector<json> calls;
  // What stands under the "summary" key of the last line, already unwrapped. Lines read with
  // each_json_line keep the wrapper, so there the same figure is `object["summary"]["calls"]`.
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
                              {"", out_name, true, ""}, environment);
  }

  // Runs a bench that must exit with 0 and returns its parsed output. The plan passed in holds
  // options and files only; tests that call zelk() or Background directly have to write "bench"
  // and "--json" themselves.
  BenchOutput bench_json(std::vector<std::string> arguments,
                         const std::string& out_name = "stdout") {
    arguments.insert(arguments.begin(), "bench");
    arguments.push_back("--json");
    const ZelkRun run = zelk(arguments, out_name);
    // ASSERT_EQ returns from a void function and so cannot stand here. After a failed run this
    // records the failure with its error text and still parses whatever was printed.
    EXPECT_EQ(run.status, 0) << run.err;
    return parse_output(run.out);
  }

  // Also used on files read back and on the output of a merge, which has the same form as that of
  // a bench.
  static BenchOutput parse_output(const std::string& out) {
    zelk::test::JsonLines lines = zelk::test::parse_json_lines(out);
    return BenchOutput{std::move(lines.objects), std::move(lines.summary)};
  }

  fs::path path(const std::string& name) const { return dir_ / name; }

  // zelk bench-merge over files of the folder, `flags` first.
  ZelkRun merge(const std::vector<std::string>& files, std::vector<std::string> flags = {}) {
    // The command word goes in front and the files behind, so {"--json"} becomes `bench-merge
    // --json FILE...`.
    flags.insert(flags.begin(), "bench-merge");
    for (const std::string& file : files) {
      // Files are given by their full path, and zelk repeats a file as it was given. Tests that
      // match an error message therefore build the expected text from path(name) too.
      flags.push_back(path(file).string());
    }
    // The merge's own output takes the default name "stdout", so it overwrites no input as long as
    // no kept output is named that.
    return zelk(flags);
  }

  void write(const std::string& name, const std::string& text) const {
    zelk::test::write_file(dir_ / name, text);
  }

  // Members are built before SetUp runs, so a derived fixture can already write into the folder
  // there.
  zelk::test::ScratchFolder dir_{"zelk_bench_test"};
};

// What a call reports, less its wall time and resources, which no two runs
// share.
json without_time(json call) {
  // The call is taken by value, so the caller keeps its times. Erasing a key that is absent does
  // nothing, which lets the same function serve `zelk solve` output.
  call.erase("seconds");
  call.erase("resources");
  return call;
}

// The order is kept, so comparing two results also compares the order in which the calls were
// printed.
std::vector<json> timeless(const std::vector<json>& calls) {
  std::vector<json> result;
  for (const json& call : calls) {
    result.push_back(without_time(call));
  }
  return result;
}

// The summary's figures that do not depend on time.
json timeless_summary(json summary) {
  // These follow from how long the calls took. What stays, such as the counts by outcome, the
  // solve rate and the fuel figures, has to be equal between any two runs of one plan.
  summary.erase("seconds_per_call");
  summary.erase("calls_per_second");
  summary.erase("run"); // the workers and the wall time
  summary.erase("resources");
  // PAR-2 averages the seconds of the solved calls, so it changes from run to run even when every
  // outcome is the same.
  summary.erase("par2");
  // Each row repeats the time figures for its own instance. The rest of the row, its counts and
  // the name of the instance, stays and is compared.
  for (json& row : summary["instances"]) {
    row.erase("seconds_per_call");
    row.erase("par2");
  }
  return summary;
}

// Seeds in printed order, repeats included, so one comparison with range() finds a gap, a repeat
// and a wrong order alike.
std::vector<uint64_t> seeds_of(const std::vector<json>& calls) {
  std::vector<uint64_t> seeds;
  for (const json& call : calls) {
    seeds.push_back(call["seed"].get<uint64_t>());
  }
  return seeds;
}

// The seeds a run over `count` seeds should print: range(7, 50) is 7 to 56, and a count of 0 gives
// none. `first + count` has to fit in 64 bits.
std::vector<uint64_t> range(uint64_t first, uint64_t count) {
  std::vector<uint64_t> seeds;
  for (uint64_t seed = first; seed < first + count; ++seed) {
    seeds.push_back(seed);
  }
  return seeds;
}

// ---- Workers and shards change nothing a call reports --------------------

TEST_F(ZelkBench, WorkerCountChangesNoCallsResult) {
  // Starting at 7 keeps a seed apart from its position in the output, so a call that reported its
  // position instead would be noticed.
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
  // Counted again from the call lines, so the summary is held against the calls and not against
  // itself.
  uint64_t solved = 0;
  for (const json& call : serial.calls) {
    solved += call["outcome"] == "solved";
    // Checked in both directions: a solved call must be verified, and a call with another outcome
    // must not be.
    EXPECT_EQ(call["verified"], call["outcome"] == "solved") << call;
    EXPECT_GT(call["fuel_used"].get<int64_t>(), 0) << "the product is metered: " << call;
  }
  EXPECT_EQ(summary["solved"], solved);
  // Together with the 50 calls above, this sum leaves no room for a crash, an error, a timeout or
  // a call out of fuel.
  EXPECT_EQ(summary["solved"].get<uint64_t>() + summary["unsolved"].get<uint64_t>(), 50u)
      << "the product neither errs nor crashes on these";
  EXPECT_DOUBLE_EQ(summary["solve_rate"].get<double>(), static_cast<double>(solved) / 50);
  EXPECT_GT(summary["calls_per_second"].get<double>(), 0);
  const json& fuel = summary["fuel_used"];
  // Holds for any set of calls, since all three figures come from the same sorted values; they may
  // be equal when the calls use the same fuel.
  EXPECT_LE(fuel["median"].get<int64_t>(), fuel["p95"].get<int64_t>());
  EXPECT_LE(fuel["p95"].get<int64_t>(), fuel["max"].get<int64_t>());
}

TEST_F(ZelkBench, ShardsMergeIntoTheWholeRun) {
  // An odd number of seeds makes the two shards unequal: shard 0/2 gets 11 of the 21 calls and
  // shard 1/2 gets 10. A merge that assumed equal shards would show.
  const std::vector<std::string> plan = {"--track", kTrack, "--seeds", "21", "--jobs", "2"};
  const BenchOutput whole = bench_json(plan);
  std::vector<std::string> first = plan, second = plan;
  first.insert(first.end(), {"--shard", "0/2"});
  second.insert(second.end(), {"--shard", "1/2"});
  // Each shard needs an output name of its own: both files are read by the merges below, and the
  // default name would be overwritten by the next run.
  const BenchOutput even = bench_json(first, "shard0.jsonl");
  const BenchOutput odd = bench_json(second, "shard1.jsonl");
  // Shard I/M takes every M-th call starting at the I-th, so the shards interleave and do not
  // split the seeds into blocks.
  EXPECT_EQ(seeds_of(even.calls), std::vector<uint64_t>({0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20}));
  EXPECT_EQ(even.calls.size() + odd.calls.size(), 21u);

  // In either order of files: the merge sorts by seed.
  const ZelkRun merged =
      zelk({"bench-merge", "--json", path("shard1.jsonl"), path("shard0.jsonl")});
  ASSERT_EQ(merged.status, 0) << merged.err;
  const BenchOutput output = parse_output(merged.out);
  EXPECT_EQ(timeless(output.calls), timeless(whole.calls));
  EXPECT_EQ(timeless_summary(output.summary), timeless_summary(whole.summary));
  // Shards count as running side by side, so a merge adds their rates: 100 and 90 calls per second
  // give 190. This is also why timeless_summary has to drop the rate before the comparison above.
  EXPECT_DOUBLE_EQ(output.summary["calls_per_second"].get<double>(),
                   even.summary["calls_per_second"].get<double>() +
                       odd.summary["calls_per_second"].get<double>());

  const ZelkRun table = zelk({"bench-merge", path("shard0.jsonl"), path("shard1.jsonl")});
  EXPECT_EQ(table.status, 0) << table.err;
  // Label, padding and figure are matched as one string, so a change to the width of the table's
  // columns has to be made here as well.
  EXPECT_NE(table.out.find("calls                        21"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("fuel used"), std::string::npos) << table.out;
}

// What a zelk before "format" wrote: no format, no version, no "_text" twins.
json without_format(const json& object) {
  // Plain values end the recursion. Arrays come back whole, so objects inside one would keep their
  // keys; as_format has removed both "instances" lists before it calls this.
  if (!object.is_object()) {
    return object;
  }
  json kept = json::object();
  for (const auto& [key, value] : object.items()) {
    // Applied at every depth of nested objects: "fuel_used_text" goes while "fuel_used" stays,
    // both in a call line and inside the summary.
    if (key != "format" && key != "zelk_version" && !key.ends_with("_text")) {
      kept[key] = without_format(value);
    }
  }
  return kept;
}

// What a zelk before file sets wrote (format 2), or one before "format"
// (1): call lines that name no track, the run's one track as "track", no
// rows per instance, PAR-2 or fuel total.
json as_format(json object, int format) {
  // The summary line is the one with a "summary" key; any other line is a call. The two need
  // different edits.
  if (object.contains("summary")) {
    json& summary = object["summary"];
    for (const char* key : {"instances", "par2"}) {
      summary.erase(key);
    }
    summary["fuel_used"].erase("total");
    summary["fuel_used"].erase("total_text");
    json& run = summary["run"];
    // The track has to be copied out before "instances" is erased. Only the first instance is
    // read, which is enough because a run over a track has just that one.
    run["track"] = run["instances"][0]["track"];
    run.erase("instances");
    run["format"] = 2;
  } else {
    object.erase("track");
    // Each call line carries the format as well, so it has to agree with the number put into the
    // run record.
    object["format"] = 2;
  }
  // Format 1 is made from format 2 by removing keys, so both share the edits above, and the 2 just
  // written disappears again for format 1.
  return format == 1 ? without_format(object) : object;
}

// Files written before file sets (and before the format existed) still
// merge and resume, with the figures they hold; the output is of the
// current format.
TEST_F(ZelkBench, OutputOfEarlierFormatsMergesAndResumes) {
  // Nine seeds over two shards: shard 0/2 holds seeds 0, 2, 4, 6 and 8, shard 1/2 the other four.
  const std::vector<std::string> plan = {"--track", kTrack, "--seeds", "9", "--jobs", "2"};
  for (int shard = 0; shard < 2; ++shard) {
    std::vector<std::string> arguments = plan;
    arguments.insert(arguments.end(), {"--shard", std::to_string(shard) + "/2"});
    // The shard runs once, and the older files are rewritten from that one output. All three
    // versions therefore hold the same times, which the exact comparison of the merges relies on.
    bench_json(arguments, "new" + std::to_string(shard));
    for (const int format : {1, 2}) {
      std::string old;
      for (const json& object :
           zelk::test::each_json_line(read_file(path("new" + std::to_string(shard))))) {
        old += as_format(object, format).dump() + "\n";
      }
      write("format" + std::to_string(format) + "-" + std::to_string(shard), old);
    }
  }
  const ZelkRun from_new = merge({"new0", "new1"}, {"--json"});
  for (const std::string old : {"format1-0", "format2-0"}) {
    // An old shard is merged with a new one, so files of different formats have to be accepted
    // within one merge.
    const ZelkRun from_old = merge({old, "new1"}, {"--json"});
    ASSERT_EQ(from_old.status, 0) << from_old.err;
    // The whole text is compared, times included. That works because a merge copies the recorded
    // times and measures nothing itself.
    EXPECT_EQ(from_old.out, from_new.out) << old << ": the same lines and summary, as written now";

    std::vector<std::string> resume = plan;
    resume.insert(resume.begin(), "bench");
    // The shard has to be named again: a file resumes only under the plan that wrote it.
    resume.insert(resume.end(), {"--shard", "0/2", "--json", "--resume", path(old).string()});
    const ZelkRun resumed = zelk(resume, "resumed");
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    // Nothing is stripped before this comparison. A call that had been run again would differ in
    // its seconds and resources.
    EXPECT_EQ(parse_output(resumed.out).calls, parse_output(read_file(path(old))).calls)
        << old << ": every call kept as it was written";
    EXPECT_EQ(merge({"resumed", "new1"}).status, 0) << "the resumed output merges";
  }
  // The current format number. A new format also changes the "newer" edit and its expected message
  // in MergeRefusesEveryForgery.
  EXPECT_EQ(parse_output(from_new.out).summary["run"]["format"], 3);
}

// A bench's call is the one `zelk solve` makes for the same track and seed,
// a reused worker or a dead one notwithstanding.
TEST_F(ZelkBench, EachCallReadsAsZelkSolvePrintsIt) {
  // The second plug-in kills its process on odd seeds, so with two workers the later seeds are
  // served by replacements as well as by reused workers.
  for (const char* plugin : {ZELK_PLUGIN, ZELK_BENCH_FAULTS_PLUGIN}) {
    const BenchOutput bench = bench_json({"--track", kTrack, "--seeds", "6", "--jobs", "2",
                                          "--fuel", "5000000", "--plugin", plugin});
    ASSERT_EQ(bench.calls.size(), 6u);
    for (const json& call : bench.calls) {
      const std::string seed = std::to_string(call["seed"].get<uint64_t>());
      const ZelkRun solve = zelk({"solve", "--track", kTrack, "--seed", seed, "--fuel", "5000000",
                                  "--plugin", plugin, "--json"});
      json expected = without_time(json::parse(solve.out));
      // A bench line also says which call it is, by track, seed and the seed's digits as text.
      // Once these are set, the two objects must be equal in every remaining key.
      expected["track"] = kTrack;
      expected["seed"] = call["seed"];
      expected["seed_text"] = call["seed"].dump();
      EXPECT_EQ(without_time(call), expected) << plugin;
    }
  }
}

// ---- Dying workers --------------------------------------------------------

TEST_F(ZelkBench, DyingWorkersLoseNoSeedAndCountNoneTwice) {
  // A multiple of 4, since the plug-in picks its behaviour by seed modulo 4: six calls crash, six
  // run out of fuel and twelve return.
  constexpr uint64_t kSeeds = 24;
  const std::vector<std::string> plan = {"--track",  kTrack,
                                         "--seeds",  std::to_string(kSeeds),
                                         "--plugin", ZELK_BENCH_FAULTS_PLUGIN,
                                         "--fuel",   "100000000000"};
  std::vector<std::string> one = plan, three = plan;
  // With one worker, each death has to be followed by a replacement before the next seed can run
  // at all. With three, deaths and returned calls overlap. Both must give the same lines.
  one.insert(one.end(), {"--jobs", "1"});
  three.insert(three.end(), {"--jobs", "3"});
  const BenchOutput serial = bench_json(one);
  // Kept under its own name for the merge at the end of the test.
  const BenchOutput parallel = bench_json(three, "faults.jsonl");

  ASSERT_EQ(seeds_of(parallel.calls), range(0, kSeeds));
  EXPECT_EQ(timeless(parallel.calls), timeless(serial.calls));
  for (const json& call : parallel.calls) {
    // Mirrors the rule in the plug-in: 1 crashes, 3 runs out of fuel, 0 and 2 return normally.
    const uint64_t kind = call["seed"].get<uint64_t>() % 4;
    if (kind == 1) {
      EXPECT_EQ(call["outcome"], "crashed") << call;
      // Signal 11 is SIGSEGV, so the error has to name the signal that ended the process.
      EXPECT_NE(call["error"].get<std::string>().find("signal 11"), std::string::npos) << call;
    } else if (kind == 3) {
      EXPECT_EQ(call["outcome"], "out_of_fuel") << call;
      // Charged 10^9 at a time: the charge that overdrew the budget counts.
      EXPECT_EQ(call["fuel_used"], 101000000000) << call;
      // The budget is 10^11, so 100 charges of 10^9 bring it to exactly 0 and the 101st overdraws
      // it: 101 * 10^9 used, -10^9 remaining. The two figures still add up to the budget.
      EXPECT_EQ(call["fuel_remaining"], -1000000000) << call;
      EXPECT_TRUE(call["signature"].is_number_unsigned()) << "the printed one: " << call;
    } else {
      EXPECT_TRUE(call["outcome"] == "solved" || call["outcome"] == "unsolved") << call;
    }
    // Both odd kinds report once before they end their process, so what they reported has to
    // outlive the worker.
    if (kind % 2 == 1) {
      // Counted during the callback, before the process died; an empty
      // report is no assignment of the challenge.
      EXPECT_EQ(call["reports"], 1) << call;
      EXPECT_TRUE(call["assignment"].is_null()) << call;
      EXPECT_EQ(call["verified"], false) << call;
    }
  }
  const json& summary = parallel.summary;
  EXPECT_EQ(summary["calls"], kSeeds);
  // 24 / 4 = 6 for each way of dying. With the 12 calls that returned, every seed is in exactly
  // one count.
  EXPECT_EQ(summary["crashed"], kSeeds / 4);
  EXPECT_EQ(summary["out_of_fuel"], kSeeds / 4);
  EXPECT_EQ(summary["solved"].get<uint64_t>() + summary["unsolved"].get<uint64_t>(), kSeeds / 2);
  EXPECT_EQ(summary["fuel_used"]["max"], 101000000000) << "out-of-fuel calls count what they drew";

  // The merge takes the run as the bench wrote it, the calls that died included.
  const ZelkRun merged = zelk({"bench-merge", "faults.jsonl"});
  // A bare file name is enough here, since zelk runs in the test's folder.
  EXPECT_EQ(merged.status, 0) << merged.err;
}

// ---- The sandbox -------------------------------------------------------------

// One filter, built once, serves every worker: each still refuses what a
// call may not do and lets the worker signal itself (its own process id is
// in it, a worker that replaced a dead one's too).
TEST_F(ZelkBench, EveryWorkerIsSandboxed) {
  if (zelk::test::kEmulated) {
    GTEST_SKIP() << "the emulator cannot apply the sandbox";
  }
  // One behaviour of the misbehaving plug-in: `act` is the value it reads from ZELK_TEST_ACT,
  // `outcome` what each call must be recorded as, and `says` a part of its error.
  struct Case {
    const char* act;
    const char* outcome;
    const char* says;
  };
  for (const Case c :
       {Case{"escape", "error", "open refused socket refused process refused thread refused"},
        Case{"signal", "sandbox", "the sandbox stopped a system call"},
        Case{"abort", "crashed", "signal 6"}}) {
    // Six seeds on three workers: when every call kills its process, at least three of the calls
    // run in a worker that replaced a dead one. The "abort" case must end by signal 6, SIGABRT,
    // and not be stopped by the sandbox on the way.
    const ZelkRun run = zelk({"bench", "--track", kTrack, "--seeds", "6", "--jobs", "3", "--plugin",
                              ZELK_MISBEHAVING_PLUGIN, "--json"},
                             "stdout", {std::string("ZELK_TEST_ACT=") + c.act});
    // The outcome of a call is a result, not a failure of the bench, so the exit status is 0 even
    // when no call returned normally.
    EXPECT_EQ(run.status, 0) << run.err;
    const BenchOutput bench = parse_output(run.out);
    ASSERT_EQ(bench.calls.size(), 6u) << c.act << ": " << run.err;
    for (const json& call : bench.calls) {
      EXPECT_EQ(call["outcome"], c.outcome) << c.act << ": " << call;
      EXPECT_NE(call["error"].get<std::string>().find(c.says), std::string::npos) << call;
    }
  }
}

// ---- Stopping early --------------------------------------------------------

// Slow enough per call that a run of a few hundred seeds is still going
// when the first line appears, fast enough to finish within a test.
const std::string kSlowTrack = "num_variables=500,clause_ratio_permille=4200";

TEST_F(ZelkBench, AnInterruptedRunEndsInWholeLinesAndResumes) {
  // Background receives the command line as it is, so "bench" and "--json" are part of this plan.
  // The order matters: the seed count has to stay at index 4, where it is replaced further down.
  const std::vector<std::string> plan = {"bench", "--track", kSlowTrack, "--seeds",
                                         "200",   "--jobs",  "2",        "--json"};
  // SIGHUP: the terminal or ssh session it ran in has gone.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    // O_TRUNC empties the file for each signal, so the wait below sees only this run's lines.
    // After the loop, "part" holds the output of the last signal's run, and the rest of the test
    // works on that.
    const int out = ::open(path("part").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    Background run(ZELK_BINARY, dir_.path(), plan, out);
    ::close(out);
    // A signal sent right after the start could arrive before zelk is ready to handle it, or
    // before any call is done. Waiting for a line makes sure that there is at least one call to
    // keep.
    wait_for_a_line(path("part"));
    run.signal(signal);
    // For example 130 for SIGINT (2) and 143 for SIGTERM (15). wait() gives -1 for a process that
    // a signal killed, so this also proves that zelk caught the signal and exited by itself.
    EXPECT_EQ(run.wait(), 128 + signal) << read_file(path("stderr"));
  }
  const BenchOutput part = parse_output(read_file(path("part")));
  EXPECT_EQ(part.summary["run"]["interrupted"], true);
  EXPECT_EQ(part.summary["calls"], part.calls.size()) << "the calls that completed, all printed";
  EXPECT_GE(part.calls.size(), 1u);
  // Fewer than all 200 calls: the signal did cut the run short, without which the checks below
  // would say nothing.
  EXPECT_LT(part.calls.size(), 200u);

  const ZelkRun refused = merge({"part"});
  // Exit status 2 stands for input that zelk refuses. Without --allow-partial, that includes a run
  // that says it was interrupted.
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("an interrupted run"), std::string::npos) << refused.err;
  const ZelkRun partial = merge({"part"}, {"--json", "--allow-partial"});
  ASSERT_EQ(partial.status, 0) << partial.err;
  EXPECT_EQ(parse_output(partial.out).summary["run"]["interrupted"], true)
      << "every shard is there, but one of them was interrupted";
  // Read as raw lines because the file is written out again with one change. The last object is
  // the summary line, still in its wrapper.
  std::vector<json> said_whole = zelk::test::each_json_line(read_file(path("part")));
  // The file now claims to be a whole run although calls are missing, so the merge has to compare
  // the number of calls with the plan and not rely on this flag alone.
  said_whole.back()["summary"]["run"]["interrupted"] = false;
  std::string said_whole_text;
  for (const json& object : said_whole) {
    said_whole_text += object.dump() + "\n";
  }
  write("said-whole", said_whole_text);
  const ZelkRun lacking = merge({"said-whole"});
  EXPECT_EQ(lacking.status, 2);
  EXPECT_NE(lacking.err.find("the file lacks calls of its run, and the run says it was not "
                             "interrupted"),
            std::string::npos)
      << lacking.err;

  std::vector<std::string> resume = plan;
  resume.insert(resume.end(), {"--resume", path("part").string()});
  // The resumed run writes to "whole" because "part" is its input and is needed once more by the
  // mismatch check at the end.
  const ZelkRun resumed = zelk(resume, "whole");
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  const BenchOutput whole = parse_output(resumed.out);
  EXPECT_EQ(seeds_of(whole.calls), range(0, 200)) << "every seed once, in seed order";
  EXPECT_EQ(whole.summary["run"]["interrupted"], false);
  for (const json& call : part.calls) {
    // The seed serves as an index because the plan starts at 0 and the calls are in seed order.
    // The whole call is compared, and a second run would have changed its times.
    EXPECT_EQ(whole.calls[call["seed"].get<size_t>()], call) << "kept as it was, not run again";
  }
  // Without its first word, since bench_json puts "bench" in front itself.
  std::vector<std::string> fresh(plan.begin() + 1, plan.end());
  EXPECT_EQ(timeless(whole.calls), timeless(bench_json(fresh).calls));
  EXPECT_EQ(merge({"whole"}).status, 0) << "the resumed output verifies";

  // Only a part of the same plan resumes.
  std::vector<std::string> other = resume;
  // Index 4 is the value of --seeds, so this plan asks for 300 seeds while the file was written by
  // a plan of 200.
  other[4] = "300";
  const ZelkRun mismatched = zelk(other);
  EXPECT_EQ(mismatched.status, 2);
  EXPECT_NE(mismatched.err.find("part:" + std::to_string(part.calls.size() + 1) +
                                ": not an earlier part of this run: seeds 0 (200 of them)"),
            std::string::npos)
      << mismatched.err;
}

TEST_F(ZelkBench, SeedsAreNotListedUpFront) {
  const int out = ::open(path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The largest 64-bit count of seeds. No list of that length fits in memory, so a first line can
  // only appear if seeds are handed out while the run goes on.
  Background run(ZELK_BINARY, dir_.path(),
                 {"bench", "--track", kTrack, "--seeds", "18446744073709551615", "--json"}, out);
  ::close(out);
  wait_for_a_line(path("out"));
  run.signal(SIGINT);
  // 128 + SIGINT (2): the run must still stop and write its summary with nearly all of the plan
  // ahead of it.
  EXPECT_EQ(run.wait(), 130) << read_file(path("stderr"));
  // The count must come back exactly. Passed through a double, it would round up to 2^64.
  EXPECT_EQ(parse_output(read_file(path("out"))).summary["run"]["seeds"], UINT64_MAX);
}

// Like any filter, a bench whose reader has gone stops, in either form of
// output; the plan here would otherwise run for hours.
TEST_F(ZelkBench, AClosedPipeStopsTheRun) {
  for (const bool json_lines : {false, true}) {
    int fds[2];
    // The read end is closed before zelk starts, so its first write to the pipe already fails and
    // the test does not depend on timing.
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    std::vector<std::string> arguments = {"bench", "--track", kSlowTrack, "--seeds", "100000000"};
    if (json_lines) {
      arguments.push_back("--json");
    }
    Background run(ZELK_BINARY, dir_.path(), arguments, fds[1]);
    ::close(fds[1]);
    // A process ended by SIGPIPE would give -1 here, so zelk has to see the failed write, report
    // it and exit with 1.
    EXPECT_EQ(run.wait(), 1);
    // The whole of standard error is compared: the message comes once, and no worker adds one of
    // its own.
    EXPECT_EQ(read_file(path("stderr")), "zelk: standard output: cannot write: Broken pipe\n");
  }
}

TEST_F(ZelkBench, WorkersFitTheOpenFileLimit) {
  // The limit is lowered in a child because it holds for the rest of a process's life: without
  // privileges, a hard limit cannot be raised again.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Soft and hard limit alike, so zelk cannot make room for itself by raising the soft one.
    const rlimit limit{64, 64};
    ::setrlimit(RLIMIT_NOFILE, &limit);
    const ZelkRun run = zelk({"bench", "--track", kTrack, "--seeds", "40", "--jobs", "200"});
    // The child hands its verdict back as an exit status, since a gtest failure recorded in it
    // would be lost to the parent. _exit also skips destructors and exit handlers, which leaves
    // the fixture to the parent.
    _exit(run.status == 0 && run.err.find("workers, not 200") != std::string::npos &&
                  run.out.find("calls                        40") != std::string::npos
              ? 0
              : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "under ulimit -n 64, --jobs 200 runs with fewer workers and says so: "
      << read_file(path("stderr"));
}

// A call past the time limit ends its worker; the seed is recorded as
// timeout, with the report it made, and a new worker takes the next seed.
TEST_F(ZelkBench, CallsPastTheTimeLimitAreRecordedAsTimeout) {
  // Three seeds for two workers: both first calls spin until the limit, so the third seed can only
  // run in a replacement.
  const ZelkRun run = zelk({"bench", "--track", kTrack, "--seeds", "3", "--jobs", "2", "--plugin",
                            ZELK_MISBEHAVING_PLUGIN, "--timeout", "0.2", "--json"},
                           "stdout", {"ZELK_TEST_ACT=spin"});
  ASSERT_EQ(run.status, 0) << run.err;
  const BenchOutput output = parse_output(run.out);
  ASSERT_EQ(seeds_of(output.calls), range(0, 3));
  for (const json& call : output.calls) {
    EXPECT_EQ(call["outcome"], "timeout") << call;
    // The plug-in reports before it spins, and that report is kept although the call never
    // returned.
    EXPECT_EQ(call["reports"], 1) << call;
    EXPECT_GE(call["seconds"].get<double>(), 0.2) << call;
    EXPECT_GT(call["resources"]["cpu_seconds"].get<double>(), 0.0) << "it spun: " << call;
  }
  EXPECT_EQ(output.summary["timeout"], 3);
  // The worker is killed in both cases, but a kill at the time limit counts as a timeout and not
  // as a crash.
  EXPECT_EQ(output.summary["crashed"], 0);
  EXPECT_TRUE(output.summary["resources"]["cpu_seconds"]["max"].is_number()) << output.summary;
  EXPECT_GT(output.summary["resources"]["max_rss"]["median"].get<int64_t>(), 0);
  // An exact comparison is right here: 0.2 on the command line, in the output and in this source
  // all read as the same double.
  EXPECT_EQ(output.summary["run"]["timeout_seconds"], 0.2);

  // Timed-out calls carry no fuel figures; the merge recounts them as such.
  write("timed-out", run.out);
  const ZelkRun merged = merge({"timed-out"}, {"--json"});
  ASSERT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(parse_output(merged.out).summary["timeout"], 3);
}

// Loaded in each worker, not in zelk: what it prints while loading or
// calling goes to standard error, marked with the seed.
TEST_F(ZelkBench, PluginOutputGoesToStandardErrorMarked) {
  // One worker for both seeds, so the plug-in is loaded once and its message appears under the
  // seed being served at that time, 0.
  const ZelkRun run = zelk({"bench", "--track", kTrack, "--seeds", "2", "--jobs", "1", "--plugin",
                            ZELK_MISBEHAVING_PLUGIN, "--json"},
                           "stdout", {"ZELK_TEST_ON_LOAD=print"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Standard output still parses as two calls and a summary, so nothing the plug-in printed got in
  // between the JSON lines.
  EXPECT_EQ(parse_output(run.out).calls.size(), 2u);
  EXPECT_NE(run.err.find("[seed 0] printed while loading\n"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("[seed 1] printed"), std::string::npos) << "loaded once per worker";
}

// ---- Comparing two plug-ins ----------------------------------------------

// A call stopped at the time limit made no report of its own to compare:
// the seed is listed apart, not as a difference, and the run does not fail.
TEST_F(ZelkBench, ACompareWithTimedOutCallsListsThemApart) {
  const ZelkRun run =
      zelk({"bench", "--track", kTrack, "--seeds", "2", "--jobs", "2", "--plugin", ZELK_PLUGIN,
            "--compare", ZELK_MISBEHAVING_PLUGIN, "--timeout", "0.2", "--json"},
           "stdout", {"ZELK_TEST_ACT=spin"});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string last = run.out.substr(run.out.rfind("{\"summary\""));
  const json comparison = json::parse(last)["comparison"];
  EXPECT_EQ(comparison["report_mismatches"].size(), 0u) << comparison;
  ASSERT_EQ(comparison["stopped"].size(), 2u) << comparison;
  for (const json& seed : comparison["stopped"]) {
    // Only the second plug-in spins. An entry gives the outcome of both calls of its seed, so a
    // reader can tell which of them was stopped.
    EXPECT_EQ(seed["second"], "timeout") << seed;
  }
}

// One plug-in compared with ZELK_PLUGIN over seeds 0 to 7, and what the comparison must find.
struct CompareCase {
  const char* name;
  const char* second;
  // The expected exit status: 1 when some seed's reports differ, otherwise 0. Seeds that could not
  // be compared do not raise it.
  int status;
  size_t mismatches;
  std::vector<uint64_t> stopped; // seeds where a call did not return
};

// gtest finds this function through the argument's type and uses it in failure messages; without
// it, the parameter would be printed as raw bytes.
void PrintTo(const CompareCase& test, std::ostream* out) {
  *out << test.name;
}

class ZelkBenchCompare : public ZelkBench, public ::testing::WithParamInterface<CompareCase> {};

TEST_P(ZelkBenchCompare, ChecksThatBothReportAlike) {
  const CompareCase& test = GetParam();
  const ZelkRun run = zelk({"bench", "--track", kTrack, "--seeds", "8", "--jobs", "2", "--plugin",
                            ZELK_PLUGIN, "--compare", test.second, "--json"});
  EXPECT_EQ(run.status, test.status) << run.err;
  const std::vector<json> objects = zelk::test::each_json_line(run.out);
  // Eight seeds with two calls each, and one summary line: 8 * 2 + 1 = 17.
  ASSERT_EQ(objects.size(), 17u) << "two calls per seed, then the summary";
  for (size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(objects[i]["seed"], i / 2) << "both plug-ins' calls of a seed side by side";
    EXPECT_EQ(objects[i]["plugin"], i % 2 == 0 ? ZELK_PLUGIN : test.second);
  }
  const json& last = objects.back();
  // Each plug-in gets a summary over its own 8 calls; there is none over all 16.
  EXPECT_EQ(last["summary"]["calls"], 8);
  EXPECT_EQ(last["compare"]["summary"]["calls"], 8);
  EXPECT_EQ(last["comparison"]["report_mismatches"].size(), test.mismatches) << last;
  std::vector<uint64_t> stopped;
  for (const json& seed : last["comparison"]["stopped"]) {
    stopped.push_back(seed["seed"]);
    // The two calls of seed s are at 2s and 2s + 1, so the outcomes listed for seed 3 must be
    // those of objects 6 and 7.
    EXPECT_EQ(seed["first"], objects[2 * seed["seed"].get<size_t>()]["outcome"]);
    EXPECT_EQ(seed["second"], objects[2 * seed["seed"].get<size_t>() + 1]["outcome"]);
  }
  EXPECT_EQ(stopped, test.stopped) << last;
  EXPECT_GT(last["comparison"]["wall_time_ratio_median"].get<double>(), 0);
}

// The lambda makes `name` the last part of the test's name, so the names have to be unique and
// consist of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Plugins, ZelkBenchCompare,
    ::testing::Values(CompareCase{"MeteredAndUnmetered", ZELK_UNMETERED_PLUGIN, 0, 0, {}},
                      // It crashes or runs out of fuel on odd seeds and solves alike on the
                      // rest: no seed differs, four are not comparable.
                      CompareCase{"ProductAndFaulty", ZELK_BENCH_FAULTS_PLUGIN, 0, 0, {1, 3, 5, 7}},
                      // It reports all-true and returns: every seed differs.
                      CompareCase{"ProductAndAllTrue", ZELK_MISBEHAVING_PLUGIN, 1, 8, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// One merge refusal: the files, where it must point and what it must say,
// and a figure it must not print (the value it recomputed, which would let
// a forger fix a summary up by trial).
struct Refusal {
  // Given to zelk in this order, which decides which file a complaint about two files names.
  std::vector<std::string> files;
  // Lines count from 1. A problem of the file as a whole has no line, as in "empty: ".
  std::string where; // "file:line: "
  // Has to follow `where` directly, since the tests search for the two joined together. Left
  // empty, only the place is checked.
  std::string says;
  // Empty means that there is nothing to look for.
  std::string hidden = "";
};

// ---- File sets ----------------------------------------------------------------

// A small benchmark set as sets ship: SATLIB's comments and '%' ending,
// clauses across lines, CRLF and tabs, an unsatisfiable formula, compressed
// files; beside them a note, a folder and a pipe named like a formula (which
// would hold the run up), all of which the set leaves out.
class ZelkBenchFiles : public ZelkBench {
protected:
  void SetUp() override {
    fs::create_directories(path("set/sub"));
    // Six clauses, as the header says; the fourth is "2 -6" with "7 0" on the next line. The "0"
    // after '%' must not be read: it would count as a seventh, empty clause that nothing
    // satisfies.
    write("set/a-uf8.cnf", "c This Formular is generated by mcnf\nc\nc    horn? no\n"
                           "p cnf 8 6\n 1 -5 4 0\n-1 5 3 4 0\nc between clauses\n-3 -4 0\n"
                           "2 -6\n 7 0\n-2 8 0\n6 -8 0\n%\n0\n\n");
    write("set/b-crlf.cnf", "c made on another system\r\np cnf 3 2\r\n1\t-2 0\r\n2 3 0\r\n");
    write("set/notes.txt", "not a formula\n");
    write("set/sub/deeper.cnf", "p cnf 1 1\n1 0\n");
    ASSERT_EQ(::mkfifo(path("set/waiting.cnf").c_str(), 0600), 0);
    // The four clauses rule out one each of the four assignments of two variables, so every call
    // on this file ends unsolved.
    write("set/c-unsat.cnf.gz", zelk::test::gzip_of("p cnf 2 4\n1 2 0\n-1 2 0\n1 -2 0\n-1 -2 0\n"));
    write("set/d.cnf.xz", zelk::test::xz_of("p cnf 4 3\n1 2 3 0\n-2 4 0\n-1 -4 0\n"));
    // Here '%' is the last line, with no "0" behind it, so the reader must not require one.
    write("set/e.cnf.bz2", zelk::test::bzip2_of("p cnf 2 1\n-1 -2 0\n%\n"));
  }

  // The files of "set" that a run takes, in name order. Keep this in step with SetUp; tests also
  // use positions, such as index 2 for the unsatisfiable formula.
  std::vector<std::string> set_files() const {
    std::vector<std::string> files = {"set/a-uf8.cnf", "set/b-crlf.cnf"};
    files.insert(files.end(), {"set/c-unsat.cnf.gz", "set/d.cnf.xz", "set/e.cnf.bz2"});
    return files;
  }

  // The hash sha256sum gives the file's bytes, as stored.
  std::string sha256sum(const std::string& name) const {
    const std::string command = "sha256sum '" + path(name).string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    // 64 hex digits and a terminator. The array starts as zeros and only 64 bytes are read, so the
    // string ends where the digits do and the file name sha256sum prints next is left out.
    char digits[65] = {};
    EXPECT_EQ(std::fread(digits, 1, 64, pipe), 64u) << command;
    ::pclose(pipe);
    return digits;
  }
};

// Every file of the folder, in name order, with each seed; each call reads
// as `zelk solve FILE --seed k` prints it, and names its file and hash.
TEST_F(ZelkBenchFiles, EveryFileRunsWithEachSeed) {
  const BenchOutput bench = bench_json({"set", "--seeds", "2", "--first-seed", "5"});
  const std::vector<std::string> files = set_files();
  ASSERT_EQ(bench.calls.size(), 2 * files.size());
  for (size_t i = 0; i < bench.calls.size(); ++i) {
    const json& call = bench.calls[i];
    // The seeds of one file come together: call 7 is files[3] with seed 5 + 1 = 6.
    const std::string& file = files[i / 2];
    EXPECT_EQ(call["file"], file);
    EXPECT_EQ(call["sha256"], sha256sum(file));
    EXPECT_EQ(call["seed"], 5 + i % 2);
    const ZelkRun solve = zelk({"solve", file, "--seed", std::to_string(5 + i % 2), "--json"});
    json expected = without_time(json::parse(solve.out));
    expected["file"] = file;
    // Copied from the call, whose hash has just been checked against sha256sum; the comparison is
    // about all the other keys.
    expected["sha256"] = call["sha256"];
    expected["seed"] = call["seed"];
    expected["seed_text"] = call["seed"].dump();
    EXPECT_EQ(without_time(call), expected) << file;
  }
  const json& rows = bench.summary["instances"];
  ASSERT_EQ(rows.size(), files.size());
  uint64_t solved = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(rows[i]["file"], files[i]);
    // Call 2 * i is the first of the two calls on file i, so the row must carry the same hash as
    // its calls.
    EXPECT_EQ(rows[i]["sha256"], bench.calls[2 * i]["sha256"]);
    EXPECT_EQ(rows[i]["calls"], 2);
    solved += rows[i]["solved"].get<uint64_t>();
  }
  EXPECT_EQ(bench.summary["solved"], solved);
  EXPECT_EQ(bench.summary["run"]["instances"].size(), files.size());
  EXPECT_EQ(rows[2]["unsolved"], 2) << "no assignment satisfies it";
  // Without --json, to read the table's heading. Files given one by one run without a folder, and
  // leaving out --seeds means seed 0 alone.
  const ZelkRun table = zelk({"bench", "set/b-crlf.cnf", "set/a-uf8.cnf"});
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_NE(table.out.find("2 files, seeds 0..0"), std::string::npos) << "one seed each by default";
  EXPECT_NE(table.out.find("  set/b-crlf.cnf "), std::string::npos) << table.out;
}

// With a time limit the summary gives PAR-2: a solved call's seconds, twice
// the limit for any other, averaged, overall and per file.
TEST_F(ZelkBenchFiles, TheTimeLimitGivesPar2) {
  const BenchOutput bench = bench_json({"set", "--seeds", "3", "--timeout", "50"});
  const auto par2 = [](const std::vector<json>& calls) {
    double sum = 0;
    for (const json& call : calls) {
      // 100 is twice the limit of 50 given above, so the two numbers change together. Solved calls
      // of 2 and 4 seconds and one unsolved call give (2 + 4 + 100) / 3 = 35.33.
      sum += call["outcome"] == "solved" ? call["seconds"].get<double>() : 100.0;
    }
    return sum / static_cast<double>(calls.size());
  };
  EXPECT_DOUBLE_EQ(bench.summary["par2"].get<double>(), par2(bench.calls));
  // The first three calls are the three seeds of the first file, which makes them the calls behind
  // the first row.
  const std::vector<json> first(bench.calls.begin(), bench.calls.begin() + 3);
  EXPECT_DOUBLE_EQ(bench.summary["instances"][0]["par2"].get<double>(), par2(first));
  // The key is still there, with a null value, so readers of the output find the same keys with or
  // without a limit.
  EXPECT_TRUE(bench_json({"set"}).summary["par2"].is_null()) << "no limit, no PAR-2";
}

TEST_F(ZelkBenchFiles, AFileThatCannotBeReadIsNamedBeforeAnyCall) {
  // The header allows variables 1 to 3, and the 9 stands on the third line, which the message has
  // to name.
  write("bad.cnf", "p cnf 3 1\n1 -2 0\n2 9 0\n");
  // The literal is split because a hex escape takes every hex digit that follows, and the E of
  // "ELF" is one. The length is given so that the string has exactly these 7 bytes before the
  // zeros.
  write("binary.cnf", std::string("\x7f"
                                  "ELF\x02\x01\x01",
                                  7) +
                          std::string(64, '\0'));
  fs::create_directories(path("empty"));
  const std::vector<Refusal> cases = {
      {{"set", "bad.cnf"}, "bad.cnf:3: ", "literal 9 is outside 1..3"},
      {{"binary.cnf"}, "binary.cnf: ", ""},
      {{"set", "missing.cnf"}, "missing.cnf: ", "no such file or folder"},
      {{"empty"}, "empty: ", "the folder holds no .cnf, .cnf.gz, .cnf.xz or .cnf.bz2 file"},
      {{"set/b-crlf.cnf", "set"}, "set/b-crlf.cnf: ", "given twice"},
  };
  for (const Refusal& test : cases) {
    // This plug-in prints as soon as it is loaded, so a missing message proves that no worker got
    // as far as loading it.
    std::vector<std::string> arguments = {"bench", "--plugin", ZELK_MISBEHAVING_PLUGIN};
    arguments.insert(arguments.end(), test.files.begin(), test.files.end());
    const ZelkRun run = zelk(arguments, "stdout", {"ZELK_TEST_ON_LOAD=print"});
    EXPECT_EQ(run.status, 2) << test.where;
    // Position 0: the refusal must be the first thing on standard error, with no progress or
    // warning ahead of it.
    EXPECT_EQ(run.err.find("zelk: " + test.where + test.says), 0u) << run.err;
    EXPECT_EQ(run.err.find("printed while loading"), std::string::npos) << "no call ran";
    EXPECT_EQ(run.out, "");
  }
  const ZelkRun both = zelk({"bench", "set", "--track", kTrack});
  EXPECT_EQ(both.status, 2);
  EXPECT_NE(both.err.find("--track and FILE arguments cannot be combined"), std::string::npos);
  const ZelkRun neither = zelk({"bench"});
  EXPECT_EQ(neither.status, 2);
  EXPECT_NE(neither.err.find("give the challenges"), std::string::npos) << neither.err;
}

// A file set stops and resumes as a track does: the resumed output is the
// whole run's, each call once, in plan order.
TEST_F(ZelkBenchFiles, AnInterruptedFileSetResumes) {
  fs::create_directories(path("slow"));
  // 40 files with 5 seeds each make 200 calls on the slow track, enough for the signal to arrive
  // while the run is going.
  for (int i = 0; i < 40; ++i) {
    // Adding 100 gives every name three digits, f100 to f139, so that name order is also the order
    // of the numbers.
    ASSERT_EQ(zelk({"generate", "--track", kSlowTrack, "--seed", std::to_string(i), "-o",
                    "slow/f" + std::to_string(100 + i) + ".cnf"})
                  .status,
              0);
  }
  const std::vector<std::string> plan = {"bench", "slow", "--seeds", "5", "--jobs", "2", "--json"};
  const int out = ::open(path("part").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  Background run(ZELK_BINARY, dir_.path(), plan, out);
  ::close(out);
  wait_for_a_line(path("part"));
  run.signal(SIGINT);
  ASSERT_EQ(run.wait(), 130) << read_file(path("stderr"));
  const BenchOutput part = parse_output(read_file(path("part")));
  // The interruption must have left calls to do, or resuming would have nothing to add.
  ASSERT_LT(part.calls.size(), 200u);

  std::vector<std::string> resume = plan;
  resume.insert(resume.end(), {"--resume", path("part").string()});
  const ZelkRun resumed = zelk(resume, "whole");
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  const BenchOutput whole = parse_output(resumed.out);
  // Without the first and the last word: bench_json adds "bench" and "--json" itself.
  std::vector<std::string> fresh(plan.begin() + 1, plan.end() - 1);
  EXPECT_EQ(timeless(whole.calls), timeless(bench_json(fresh).calls));
  EXPECT_EQ(whole.summary["run"]["interrupted"], false);
  EXPECT_EQ(merge({"whole"}).status, 0) << "the resumed output verifies";
}

// Shards of a file set merge into the one run; the merge verifies every
// assignment against the file, read again, so a file that changed or went
// is refused by name.
TEST_F(ZelkBenchFiles, ShardsMergeIntoTheWholeRunWhileTheFilesStayTheSame) {
  const std::vector<std::string> plan = {"set", "--seeds", "3", "--jobs", "2"};
  const BenchOutput whole = bench_json(plan);
  for (const std::string shard : {"0", "1"}) {
    std::vector<std::string> arguments = plan;
    arguments.insert(arguments.end(), {"--shard", shard + "/2"});
    bench_json(arguments, "shard" + shard);
  }
  // The later shard comes first, so the merge has to restore the plan's order, by file and then by
  // seed.
  const ZelkRun merged = merge({"shard1", "shard0"}, {"--json"});
  ASSERT_EQ(merged.status, 0) << merged.err;
  const BenchOutput output = parse_output(merged.out);
  EXPECT_EQ(timeless(output.calls), timeless(whole.calls));
  EXPECT_EQ(timeless_summary(output.summary), timeless_summary(whole.summary));

  // The same two clauses, without the comment, the tab and the CRLF line ends. The formula is
  // equal but the bytes are not, and since the hash covers the bytes, the merge refuses it.
  write("set/b-crlf.cnf", "p cnf 3 2\n1 -2 0\n2 3 0\n");
  const ZelkRun changed = merge({"shard0", "shard1"});
  EXPECT_EQ(changed.status, 2);
  EXPECT_NE(changed.err.find("the run's file set/b-crlf.cnf has changed since the run"),
            std::string::npos)
      << changed.err;
  // Removing the file gives a different refusal from changing it, so the user can tell the two
  // apart.
  fs::remove(path("set/b-crlf.cnf"));
  const ZelkRun gone = merge({"shard0", "shard1"});
  EXPECT_EQ(gone.status, 2);
  EXPECT_NE(gone.err.find("the run's file set/b-crlf.cnf cannot be read again"), std::string::npos)
      << gone.err;
}

// ---- Bad input ------------------------------------------------------------

// Every edit a hand or a script might make to a shard, and every set of
// files that is not one run, is refused, naming the file and the line.
TEST_F(ZelkBench, MergeRefusesEveryForgery) {
  const std::vector<std::string> plan = {"--track", kTrack, "--seeds", "12", "--jobs", "2"};
  for (int shard = 0; shard < 3; ++shard) {
    std::vector<std::string> arguments = plan;
    arguments.insert(arguments.end(), {"--shard", std::to_string(shard) + "/3"});
    bench_json(arguments, "shard" + std::to_string(shard));
  }
  const auto variant = [&](const std::string& name, std::vector<std::string> more,
                           const std::string& track = kTrack) {
    std::vector<std::string> arguments = plan;
    // Index 1 is the value of --track in the plan above. Extra options come after the plan's own.
    arguments[1] = track;
    arguments.insert(arguments.end(), more.begin(), more.end());
    bench_json(arguments, name);
  };
  // Most variants take shard 2/3 and change one setting, so each can stand in for "shard2" and the
  // merge has only that setting to object to.
  variant("other-track", {"--shard", "2/3"}, "num_variables=60,clause_ratio_permille=4000");
  variant("other-budget", {"--fuel", "99999999", "--shard", "2/3"});
  variant("other-limits", {"--timeout", "600", "--shard", "2/3"});
  // Ran with neither sandbox nor memory limit, so an edited line can claim an outcome that this
  // run could not have had.
  variant("unsandboxed", {"--no-sandbox", "--memory-limit", "none", "--shard", "0/3"});
  // A budget so small that every call runs out of fuel; the "starved-" edits below start from this
  // file.
  variant("starved", {"--fuel", "20", "--shard", "0/3"});
  variant("other-first-seed", {"--first-seed", "1", "--shard", "2/3"});
  std::vector<std::string> more_seeds = plan;
  more_seeds[3] = "15";
  more_seeds.insert(more_seeds.end(), {"--shard", "2/3"});
  bench_json(more_seeds, "other-seeds");
  variant("other-shards", {"--shard", "3/4"});
  variant("other-memory", {"--memory-limit", "1G", "--shard", "2/3"});
  variant("other-sandbox", {"--no-sandbox", "--shard", "2/3"});
  variant("other-plugin", {"--plugin", ZELK_MISBEHAVING_PLUGIN, "--shard", "2/3"});
  // The unedited shards must merge, otherwise the refusals below could come from something other
  // than the edits.
  ASSERT_EQ(merge({"shard0", "shard1", "shard2"}, {"--json"}).status, 0);
  write("merged", merge({"shard0", "shard1", "shard2"}, {"--json"}).out);

  // `from` with its line `index` (0 first) changed by `edit`.
  const auto edited = [&](const std::string& name, size_t index,
                          const std::function<void(json&)>& edit,
                          const std::string& from = "shard0") {
    std::vector<json> objects = zelk::test::each_json_line(read_file(path(from)));
    // at() throws when the line does not exist, so a wrong index stops the test and cannot leave a
    // file without its edit.
    edit(objects.at(index));
    std::string text;
    for (const json& object : objects) {
      text += object.dump() + "\n";
    }
    write(name, text);
  };
  const std::string text = read_file(path("shard0"));
  const std::vector<json> calls = parse_output(text).calls;
  ASSERT_EQ(calls.size(), 4u);
  // The edits need a call that returned without solving, since claiming a solve must be false.
  // Which seed that is depends on the solver, so it is looked up.
  size_t unsolved = 0;
  while (unsolved < calls.size() && calls[unsolved]["outcome"] != "unsolved") {
    ++unsolved;
  }
  ASSERT_LT(unsolved, calls.size()) << "shard 0 has an unsolved call to edit";
  // Messages count lines from 1, so the call at index 2 is reported as ":3: ".
  const std::string on_its_line = ":" + std::to_string(unsolved + 1) + ": ";
  // The index of the summary line for edited(), one past the last call.
  const size_t summary = calls.size();
  // Binding the reference to a member keeps the whole temporary alive until the end of the test.
  const json& totals = parse_output(text).summary;

  // A number and its text twin, as a careful forger would keep them.
  const auto set_number = [](json& object, const std::string& key, const json& value) {
    object[key] = value;
    // The text twin follows the number, and a null number gets a null twin. Otherwise the merge
    // would stop at the mismatch of the twins and never reach the check being tested.
    if (object.contains(key + "_text")) {
      object[key + "_text"] = value.is_null() ? json() : json(value.dump());
    }
  };
  const int64_t budget = calls[unsolved]["fuel_budget"].get<int64_t>();

  edited("claimed-solved", unsolved, [](json& call) {
    call["outcome"] = "solved";
    call["verified"] = true;
  });
  // This also claims a solve that is false, but the expected message is about fuel: the fuel
  // figures are checked before the assignment.
  edited("claimed-solved-for-less", unsolved, [](json& call) {
    call["outcome"] = "solved";
    call["verified"] = true;
    call["fuel_used"] = -5;
    call["fuel_used_text"] = "-5";
  });
  // Only the amount used is raised, so used and remaining exceed the budget by 1.
  edited("more-fuel", unsolved, [](json& call) {
    call["fuel_used"] = call["fuel_used"].get<int64_t>() + 1;
    call["fuel_used_text"] = call["fuel_used"].dump();
  });
  edited("twin-apart", unsolved, [](json& call) { call["fuel_used_text"] = "1"; });
  // Seed 1 belongs to the run but to shard 1/3, so it cannot appear in a file of shard 0/3.
  edited("foreign-seed", unsolved, [](json& call) {
    call["seed"] = 1;
    call["seed_text"] = "1";
  });
  // One above the newest format the merge reads.
  edited("newer", summary, [](json& last) { last["summary"]["run"]["format"] = 4; });
  edited("timed-out", unsolved, [](json& call) {
    call["outcome"] = "timeout";
    call["error"] = "killed at the time limit";
  });
  edited(
      "out-of-memory", 0,
      [](json& call) {
        call["outcome"] = "memory_limit";
        call["error"] = "a request for memory failed at the memory limit";
      },
      "unsandboxed");
  edited(
      "sandboxed", 0,
      [](json& call) {
        call["outcome"] = "sandbox";
        call["error"] = "the sandbox stopped a system call that a call may not make";
      },
      "unsandboxed");
  edited("extra-key", unsolved, [](json& call) { call["note"] = "hand-made"; });
  // The two figures still add up: -5 + (budget + 5) = budget. Checking the sum is not enough; the
  // range of each has to be checked too.
  edited("overdrawn", unsolved, [&](json& call) {
    set_number(call, "fuel_used", -5);
    set_number(call, "fuel_remaining", budget + 5);
  });
  // The mirror case, again with a correct sum. A negative remainder is fine for a call that ran
  // out of fuel, but this one says it ended as unsolved.
  edited("underdrawn", unsolved, [&](json& call) {
    set_number(call, "fuel_used", budget + 5);
    set_number(call, "fuel_remaining", -5);
  });
  edited("no-fuel", unsolved, [&](json& call) { set_number(call, "fuel_used", json()); });
  // The whole budget used and nothing said about the rest: one figure without the other is
  // refused, even though it could be worked out.
  edited("half-fuel", unsolved, [&](json& call) {
    set_number(call, "fuel_used", budget);
    set_number(call, "fuel_remaining", json());
  });
  // The line is at odds with the budget in the run record, which is what the expected message
  // names.
  edited("other-call-budget", unsolved,
         [&](json& call) { set_number(call, "fuel_budget", budget + 1); });
  edited("other-track-line", unsolved,
         [](json& call) { call["track"] = "num_variables=60,clause_ratio_permille=4000"; });
  // Turns a call into a believable crash, error text included, so that each edit using it has one
  // thing wrong.
  const auto crashed = [](json& call) {
    call["outcome"] = "crashed";
    call["error"] = "its process was killed by signal 11";
  };
  // A crashed call may have done anything, but the fuel figures it carries still have to add up.
  edited("crashed-more-fuel", unsolved, [&](json& call) {
    crashed(call);
    set_number(call, "fuel_used", call["fuel_used"].get<int64_t>() + 1);
  });
  edited("crashed-half-fuel", unsolved, [&](json& call) {
    crashed(call);
    set_number(call, "fuel_remaining", json());
  });
  edited("crashed-silent", unsolved, [&](json& call) {
    crashed(call);
    call["error"] = json();
  });
  edited("unsolved-with-error", unsolved, [](json& call) { call["error"] = "hand-made"; });
  edited("no-signature", unsolved, [&](json& call) { set_number(call, "signature", json()); });
  edited("no-memory", unsolved, [](json& call) {
    call["memory"] = {{"total", json()}, {"peak", json()}, {"held", json()}};
  });
  // The budget of these calls is 20, so a call that ran out cannot have used 19.
  edited(
      "starved-used", 0, [&](json& call) { set_number(call, "fuel_used", 19); }, "starved");
  // The other side of the same rule: fuel left over means that the budget did not run out.
  edited(
      "starved-left", 0, [&](json& call) { set_number(call, "fuel_remaining", 1); }, "starved");
  edited(
      "starved-with-error", 0, [](json& call) { call["error"] = "hand-made"; }, "starved");
  edited(
      "starved-memory", 0,
      [&](json& call) {
        call["memory"] = {{"total", 64}, {"peak", 0}, {"held", 0}};
      },
      "starved");
  // Only a --compare run writes "plugin" into its call lines, and the merge recognises such a run
  // by it.
  edited("compared-line", unsolved, [](json& call) { call["plugin"] = ZELK_PLUGIN; });
  edited("compared-summary", summary, [](json& last) { last["compare"] = json::object(); });
  edited("summary-and-more", summary, [](json& last) { last["note"] = "hand-made"; });
  edited("no-rate", summary, [](json& last) { last["summary"].erase("calls_per_second"); });
  edited("run-note", summary, [](json& last) { last["summary"]["run"]["note"] = "hand-made"; });
  edited("unreported", unsolved, [](json& call) { call["reports"] = 0; });
  edited("recount", summary, [](json& last) { last["summary"]["unsolved"] = 0; });
  // One unit too many. The expected message names the field, and its table row also checks that
  // the true total is not printed.
  edited("fuel-total", summary, [](json& last) {
    last["summary"]["fuel_used"]["total"] =
        last["summary"]["fuel_used"]["total"].get<int64_t>() + 1;
  });
  edited("per-instance", summary, [](json& last) {
    last["summary"]["instances"][0]["solved"] = last["summary"]["solved"].get<int64_t>() + 1;
  });
  double longest = 0;
  for (const json& call : calls) {
    longest = std::max(longest, call["seconds"].get<double>());
  }
  // A wall time `wall` on `jobs` workers, with the rate it gives.
  const auto wall_time = [&](json& last, double wall, uint64_t jobs) {
    // The rate is recomputed from the new wall time, so the two agree and only the length of the
    // wall time is left to object to.
    last["summary"]["run"]["wall_seconds"] = wall;
    last["summary"]["run"]["jobs"] = jobs;
    last["summary"]["calls_per_second"] = static_cast<double>(calls.size()) / wall;
  };
  // One worker runs calls one after another, so four calls cannot fit into the time of the longest
  // alone.
  edited("under-the-calls", summary, [&](json& last) { wall_time(last, longest, 1); });
  // With 100 workers the sum is no obstacle: four calls take at most 4 * longest, and a hundredth
  // of that is far less than half the longest. Only the rule that no call outlasts the run catches
  // this.
  edited("under-the-longest", summary, [&](json& last) { wall_time(last, longest / 2, 100); });
  // One part in a million off, which is still more than the merge puts down to rounding.
  edited("rate-off", summary, [](json& last) {
    last["summary"]["calls_per_second"] =
        last["summary"]["calls_per_second"].get<double>() * 1.000001;
  });
  edited("said-solved", unsolved, [](json& call) { call["outcome"] = "solved"; });
  // A call with outcome "error" did return, unlike a crashed one, so its signature has to be
  // there.
  edited("error-unsigned", unsolved, [&](json& call) {
    call["outcome"] = "error";
    call["error"] = "hand-made";
    set_number(call, "signature", json());
  });
  edited("fast", summary, [](json& last) { last["summary"]["calls_per_second"] = 1e12; });
  // The wall time is shortened to fit the claimed rate, so the rate check passes and the time of
  // the calls has to give it away.
  edited("fast-and-short", summary, [](json& last) {
    last["summary"]["calls_per_second"] = 1e12;
    last["summary"]["run"]["wall_seconds"] = last["summary"]["calls"].get<double>() / 1e12;
  });
  // In a merged file the rate is a sum of the shards' rates and need not match the wall time.
  // Claiming to be merged must not become a way around the rate check.
  edited("said-merged", summary, [](json& last) {
    last["summary"]["calls_per_second"] = 1e9;
    last["summary"]["run"]["merged_files"] = 1;
  });
  edited("no-run", summary, [](json& last) { last["summary"].erase("run"); });
  // The run record takes the shape of format 2 while its number still says 3; the older shape is
  // accepted only under the older number.
  edited("no-instances", summary, [](json& last) {
    json& run = last["summary"]["run"];
    run["track"] = run["instances"][0]["track"];
    run.erase("instances");
  });
  // A first-key reader and a last-key reader would see different calls.
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    lines.push_back(line);
  }
  std::string repeated;
  for (size_t i = 0; i < lines.size(); ++i) {
    repeated += lines[i] + "\n" + (i == unsolved ? lines[i] + "\n" : "");
  }
  write("line-twice", repeated);
  // Edited as text because a JSON object in memory holds each key once. This comes after
  // "line-twice" is written, which needs the line unchanged.
  lines[unsolved] = std::regex_replace(lines[unsolved], std::regex("\"outcome\":\"unsolved\""),
                                       "\"outcome\":\"unsolved\",\"outcome\":\"solved\"");
  std::string twice;
  for (const std::string& line : lines) {
    twice += line + "\n";
  }
  write("key-twice", twice);

  // The broken line goes between the first call and the rest; the + 1 skips the newline that ended
  // the first line.
  write("garbled",
        lines[0] + "\n{\"seed\": 9, \"outcome\": \"sol\n" + text.substr(lines[0].size() + 1));
  // Cut right before the summary, as if the writer had stopped there: every call line is whole and
  // only the last line is missing.
  write("truncated", text.substr(0, text.rfind("{\"summary\"")));

  const std::string fuel_total = totals["fuel_used"]["total"].dump();
  // Each row is a merge that must fail. Edited shards come with the two untouched ones so that the
  // set is complete and the edit is the only fault; edits of "unsandboxed" and "starved" stand
  // alone, since those runs have no matching shards.
  const std::vector<Refusal> cases = {
      {{"claimed-solved", "shard1", "shard2"},
       "claimed-solved" + on_its_line,
       "the line says verified, but its assignment does not satisfy"},
      {{"claimed-solved-for-less", "shard1", "shard2"},
       "claimed-solved-for-less" + on_its_line,
       "fuel_used and fuel_remaining do not add up to the budget"},
      {{"more-fuel", "shard1", "shard2"},
       "more-fuel" + on_its_line,
       "fuel_used and fuel_remaining do not add up to the budget"},
      {{"twin-apart", "shard1", "shard2"},
       "twin-apart" + on_its_line,
       "not a bench call: \"fuel_used_text\" is not the digits of \"fuel_used\""},
      {{"newer", "shard1", "shard2"},
       "newer:5: ",
       "written by zelk " ZELK_VERSION " in JSON format 4; zelk " ZELK_VERSION
       " reads formats 1 to 3"},
      {{"foreign-seed", "shard1", "shard2"},
       "foreign-seed" + on_its_line,
       "seed 1 of this instance is not one of the run's calls"},
      {{"timed-out", "shard1", "shard2"},
       "timed-out" + on_its_line,
       "a timeout, but the run had no time limit"},
      {{"out-of-memory"},
       "out-of-memory:1: ",
       "a memory_limit outcome, but the run had no memory limit"},
      {{"sandboxed"}, "sandboxed:1: ", "a sandbox outcome, but the run's calls ran without"},
      {{"overdrawn", "shard1", "shard2"},
       "overdrawn" + on_its_line,
       "fuel_used and fuel_remaining do not add up to the budget"},
      {{"underdrawn", "shard1", "shard2"},
       "underdrawn" + on_its_line,
       "fuel_used and fuel_remaining do not add up to the budget"},
      {{"no-fuel", "shard1", "shard2"},
       "no-fuel" + on_its_line,
       "fuel_used and fuel_remaining do not add up to the budget"},
      {{"half-fuel", "shard1", "shard2"},
       "half-fuel" + on_its_line,
       "fuel_used and fuel_remaining do not add up to the budget"},
      {{"other-call-budget", "shard1", "shard2"},
       "other-call-budget" + on_its_line,
       "the call's fuel_budget is not the run's"},
      {{"other-track-line", "shard1", "shard2"},
       "other-track-line" + on_its_line,
       "the track is not one of the run's instances"},
      {{"crashed-more-fuel", "shard1", "shard2"},
       "crashed-more-fuel" + on_its_line,
       "fuel_used and fuel_remaining do not add up to the budget"},
      {{"crashed-half-fuel", "shard1", "shard2"},
       "crashed-half-fuel" + on_its_line,
       "fuel_used and fuel_remaining do not add up to the budget"},
      {{"crashed-silent", "shard1", "shard2"},
       "crashed-silent" + on_its_line,
       "the call carries no error message for its outcome"},
      {{"unsolved-with-error", "shard1", "shard2"},
       "unsolved-with-error" + on_its_line,
       "a call that ended well or ran out of fuel carries an error"},
      {{"no-signature", "shard1", "shard2"},
       "no-signature" + on_its_line,
       "a call that returned lacks its memory figures or signature"},
      {{"no-memory", "shard1", "shard2"},
       "no-memory" + on_its_line,
       "a call that returned lacks its memory figures or signature"},
      {{"starved-used"}, "starved-used:1: ", "an out_of_fuel call uses at least its whole budget"},
      {{"starved-left"}, "starved-left:1: ", "an out_of_fuel call uses at least its whole budget"},
      {{"starved-memory"}, "starved-memory:1: ", "a call whose budget ran out has no memory"},
      {{"starved-with-error"},
       "starved-with-error:1: ",
       "a call that ended well or ran out of fuel carries an error"},
      {{"compared-line", "shard1", "shard2"},
       "compared-line" + on_its_line,
       "the output of a --compare run cannot be merged"},
      {{"compared-summary", "shard1", "shard2"},
       "compared-summary:5: ",
       "the output of a --compare run cannot be merged"},
      {{"summary-and-more", "shard1", "shard2"},
       "summary-and-more:5: ",
       "the summary line is not {\"summary\": {...}} alone"},
      {{"no-rate", "shard1", "shard2"}, "no-rate:5: ", "the summary has no \"calls_per_second\""},
      {{"run-note", "shard1", "shard2"},
       "run-note:5: ",
       "the run record's \"note\" is not what a bench writes there"},
      {{"line-twice", "shard1", "shard2"},
       "line-twice:" + std::to_string(unsolved + 2) + ": ",
       "seed " + calls[unsolved]["seed"].dump() + " of this instance already appears at " +
           path("line-twice").string() + on_its_line.substr(0, on_its_line.size() - 2)},
      {{"unreported", "shard1", "shard2"},
       "unreported" + on_its_line,
       "\"assignment\" and \"reports\" do not agree"},
      {{"extra-key", "shard1", "shard2"},
       "extra-key" + on_its_line,
       "not a bench call: \"note\" is not what a bench writes there"},
      {{"key-twice", "shard1", "shard2"},
       "key-twice" + on_its_line,
       "the key \"outcome\" appears twice in one object"},
      {{"garbled"}, "garbled:2: ", "not JSON"},
      {{"truncated"}, "truncated: ", "no summary line"},
      {{"recount", "shard1", "shard2"},
       "recount:5: ",
       "the summary's \"unsolved\" does not match the calls of the file"},
      {{"fuel-total", "shard1", "shard2"},
       "fuel-total:5: ",
       "the summary's \"fuel_used.total\" does not match",
       fuel_total},
      {{"per-instance", "shard1", "shard2"},
       "per-instance:5: ",
       "the summary's \"instances[0].solved\" does not match"},
      {{"fast", "shard1", "shard2"}, "fast:5: ", "calls_per_second is not the calls over"},
      {{"rate-off", "shard1", "shard2"}, "rate-off:5: ", "calls_per_second is not the calls over"},
      {{"under-the-calls", "shard1", "shard2"}, "under-the-calls:5: ", "wall_seconds is shorter"},
      {{"under-the-longest", "shard1", "shard2"},
       "under-the-longest:5: ",
       "wall_seconds is shorter"},
      {{"said-solved", "shard1", "shard2"},
       "said-solved" + on_its_line,
       "outcome \"solved\" does not match the verification of its assignment"},
      {{"error-unsigned", "shard1", "shard2"},
       "error-unsigned" + on_its_line,
       "a call that returned lacks its memory figures or signature"},
      {{"fast-and-short", "shard1", "shard2"}, "fast-and-short:5: ", "wall_seconds is shorter"},
      {{"said-merged", "shard1", "shard2"}, "said-merged:5: ", "a merged file cannot be merged"},
      {{"merged"}, "merged:13: ", "a merged file cannot be merged again"},
      {{"no-run", "shard1"}, "no-run:5: ", "the summary has no \"run\" record"},
      {{"no-instances", "shard1"}, "no-instances:5: ", "no \"instances\" key of the run record"},
      {{"shard0", "shard0"}, "shard0:1: ", "seed 0 of this instance already appears at "},
      {{"shard0", "shard1", "other-track"}, "other-track:5: ", "not the same run as"},
      {{"shard0", "shard1", "other-budget"}, "other-budget:5: ", "not the same run as"},
      {{"shard0", "shard1", "other-limits"}, "other-limits:5: ", "not the same run as"},
      {{"shard0", "shard1", "other-first-seed"}, "other-first-seed:5: ", "not the same run as"},
      {{"shard0", "shard1", "other-seeds"}, "other-seeds:6: ", "not the same run as"},
      {{"shard0", "shard1", "other-shards"}, "other-shards:4: ", "not the same run as"},
      {{"shard0", "shard1", "other-memory"}, "other-memory:5: ", "not the same run as"},
      {{"shard0", "shard1", "other-sandbox"}, "other-sandbox:5: ", "not the same run as"},
      {{"shard0", "shard1", "other-plugin"}, "other-plugin:5: ", "not the same run as"},
      {{"shard0", "shard1"}, "shard0:5: ", "shard 2/3 of the run is not among the files"},
  };
  for (const Refusal& test : cases) {
    if (zelk::test::kEmulated && test.where == "other-sandbox:5: ") {
      continue; // under the emulator every shard runs without the sandbox
    }
    const ZelkRun merged = merge(test.files);
    EXPECT_EQ(merged.status, 2) << test.where;
    EXPECT_NE(merged.err.find(path(test.where).string() + test.says), std::string::npos)
        << "expected: " << test.where << test.says << "\ngot: " << merged.err;
    if (!test.hidden.empty()) {
      EXPECT_EQ(merged.err.find(test.hidden), std::string::npos) << merged.err;
    }
    // A refused merge writes no calls at all, so all files have to be checked before the first
    // line is printed.
    EXPECT_EQ(merged.out, "") << test.where;
  }

  // One shard of three, so --allow-partial is needed here for the missing shards, not for the
  // calls without fuel.
  EXPECT_EQ(merge({"starved"}, {"--allow-partial"}).status, 0)
      << "calls that ran out of fuel merge";
  const ZelkRun partial = merge({"shard0", "shard1"}, {"--json", "--allow-partial"});
  ASSERT_EQ(partial.status, 0) << partial.err;
  const BenchOutput output = parse_output(partial.out);
  // Two shards of four calls each.
  EXPECT_EQ(output.calls.size(), 8u);
  EXPECT_EQ(output.summary["run"]["interrupted"], true) << "a partial merge says so";
  EXPECT_EQ(output.summary["run"]["merged_files"], 2);
  const ZelkRun whole = merge({"shard2", "shard0", "shard1"}, {"--json"});
  ASSERT_EQ(whole.status, 0) << whole.err;
  // With all three shards there is nothing missing, and the flag must not be set merely because
  // the files were merged.
  EXPECT_EQ(parse_output(whole.out).summary["run"]["interrupted"], false);
}

TEST_F(ZelkBench, RejectsArgumentsItCannotUse) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  // The numbers sit at the edges. Shards count from 0, so 2/2 is one too far. 18446744073709551616
  // is 2^64, one more than 64 bits hold. With two calls per seed, 9223372036854775807 seeds make
  // 2^64 - 2 calls, and one seed more would overflow.
  const std::vector<Case> cases = {
      {{"--track", "num_variables=50"}, "--track"},
      {{"--track", kTrack, "--shard", "2/2"}, "--shard: expected I/M"},
      {{"--track", kTrack, "--first-seed", "18446744073709551615", "--seeds", "2"}, "2^64"},
      {{"--track", kTrack, "--plugin", "no-such-plugin.so"}, "no-such-plugin.so"},
      {{"--track", kTrack, "--jobs", "0"},
       "--jobs: expected a whole number from 1 to 1048576, got '0'"},
      {{"--track", kTrack, "--seeds", "18446744073709551616"},
       "--seeds: expected a whole number from 0 to 18446744073709551615, got "},
      {{"--track", kTrack, "--first-seed", "-1"}, "--first-seed: expected a whole number"},
      {{"--track", kTrack, "--fuel", "0x10"}, "--fuel: expected a whole number from 0 to "},
      {{"--track", kTrack, "--seeds", "18446744073709551615", "--compare", ZELK_PLUGIN},
       "--seeds: at most 9223372036854775807 seeds when each makes 2 calls"},
  };
  for (const Case& test : cases) {
    std::vector<std::string> arguments = test.arguments;
    arguments.insert(arguments.begin(), "bench");
    const ZelkRun run = zelk(arguments);
    // Status 2 marks a request that zelk refused, as it does for a refused merge.
    EXPECT_EQ(run.status, 2) << test.message;
    EXPECT_NE(run.err.find(test.message), std::string::npos)
        << "expected: " << test.message << "\ngot: " << run.err;
  }
}

} // namespace
