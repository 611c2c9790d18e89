// `zelk sweep`, `zelk sweep-merge` and the pictures of `--plot`, end to
// end through the built binary: the sweep finds the phase transition of
// random 3-SAT, gives every ratio its own track, survives a split into
// shards, refuses to merge what is not one sweep, and draws SVG files that
// parse, with a marker per ratio, whatever the plug-in's path holds.
#include "zelk_background.h"
#include "zelk_json_lines.h"
#include "zelk_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using zelk::test::ZelkRun;

// Small enough to run in a moment, large enough to show the transition.
const std::vector<std::string> kSweep = {
    "sweep", "--variables", "40", "--ratios", "3000:5600:200", "--seeds", "60", "--jobs", "4"};
// Both ends of the range are included: (5600 - 3000) / 200 + 1 = 14. It must change together with
// the ratios in kSweep, as must the 60 seeds written out in the first test.
constexpr size_t kRatios = 14;

// A sweep's --json output is a bench's over its tracks: a line per call,
// then the summary, with a row per ratio (track) in "instances".
struct SweepOutput {
  // In the order printed, which the tests index by position.
  std::vector<json> calls;
  std::vector<json> rows;
  json summary;
};

// The summary is moved into the result first, so the rows are copied from there and not from the
// emptied source. A summary without "instances" gives no rows, since indexing a missing key yields
// null and a null has nothing to iterate; the tests' checks on the number of rows then catch it.
SweepOutput parse_sweep(const std::string& out) {
  zelk::test::JsonLines lines = zelk::test::parse_json_lines(out);
  SweepOutput output;
  output.calls = std::move(lines.objects);
  output.summary = std::move(lines.summary);
  for (const json& row : output.summary["instances"]) {
    output.rows.push_back(row);
  }
  return output;
}

// A row less its times, which no two runs share.
json timeless(json row) {
  // The row is taken by value, so the caller's copy keeps its times. Erasing a key that is absent
  // does nothing.
  row.erase("seconds_per_call");
  row.erase("par2");
  return row;
}

// The track's name as zelk prints it and as bench's --track takes it: track_of(40, 3200) is
// "num_variables=40,clause_ratio_permille=3200", which stands for 3.2 clauses per variable.
std::string track_of(int variables, uint64_t ratio) {
  return "num_variables=" + std::to_string(variables) +
         ",clause_ratio_permille=" + std::to_string(ratio);
}

// What gnuplot drew, as a user's SVG viewer reads it.
class Svg {
public:
  explicit Svg(const fs::path& path) : parsed_(document_.load_file(path.c_str())) {}

  // False for a file that is missing or unreadable as well as for one that is not well-formed XML;
  // error() then says which.
  bool parsed() const { return static_cast<bool>(parsed_); }
  std::string error() const { return parsed_.description(); }

  // Each plotted series is a group of its own, its key entry inside.
  std::vector<pugi::xml_node> series() const {
    // The nodes are handles into document_, so they can be used only as long as this Svg lives.
    // The queries match on local-name() so that a namespace prefix on the elements makes no
    // difference.
    std::vector<pugi::xml_node> groups;
    for (const pugi::xpath_node& node :
         document_.select_nodes("//*[local-name()='g'][starts-with(@id, 'gnuplot_plot_')]")) {
      groups.push_back(node.node());
    }
    return groups;
  }

  // The match is on the whole of an element's first piece of text, not on a part of it, so a test
  // has to spell out the full label or title.
  bool has_text(const std::string& text) const {
    for (const pugi::xpath_node& node : document_.select_nodes("//*[local-name()='text']")) {
      if (node.node().child_value() == text) {
        return true;
      }
    }
    return false;
  }

  // Takes the first text element at any depth in the group, which is the key entry's; a group
  // without one gives an empty string.
  std::string title_of(const pugi::xml_node& group) const {
    const pugi::xpath_node text = group.select_node(".//*[local-name()='text']");
    return text ? text.node().child_value() : "";
  }

  // Where each marker of `group` sits, in the order drawn; the key's sample
  // marker is one of them.
  static std::vector<std::pair<double, double>> markers(const pugi::xml_node& group) {
    std::vector<std::pair<double, double>> places;
    for (const pugi::xpath_node& node : group.select_nodes(".//*[local-name()='use']")) {
      double x = 0, y = 0;
      // Both numbers must be read for a marker to count: "translate(54.5,200.1) scale(4.5)" gives
      // (54.5, 200.1), and what follows the bracket is ignored. An element without such a
      // transform is skipped, as its attribute reads as an empty string.
      if (std::sscanf(node.node().attribute("transform").value(), "translate(%lf,%lf)", &x, &y) ==
          2) {
        places.emplace_back(x, y);
      }
    }
    return places;
  }

private:
  // Declared before parsed_ because members are built in this order: the constructor loads the
  // file into document_ while it initialises parsed_, so the document must exist by then.
  pugi::xml_document document_;
  pugi::xml_parse_result parsed_;
};

class ZelkSweep : public ::testing::Test {
protected:
  // Runs zelk inside dir_, so the plain file names in the arguments and those given to path() mean
  // the same files. Standard error goes to the same file at each run and is overwritten; a test
  // that needs a run's output as a later run's input gives it an out_name of its own.
  ZelkRun zelk(const std::vector<std::string>& arguments, const std::string& out_name = "stdout",
               const std::vector<std::string>& environment = {}) {
    zelk::test::RunOptions options;
    options.out_name = out_name;
    return zelk::test::run_in(dir_, ZELK_BINARY, zelk::test::unsandboxed_when_emulated(arguments),
                              options, environment);
  }

  // Works on a copy of the base, so one plan can be extended in several ways within a test.
  static std::vector<std::string> with(std::vector<std::string> base,
                                       const std::vector<std::string>& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
  }

  fs::path path(const std::string& name) const { return dir_ / name; }

  // GoogleTest builds a new fixture for each test, so tests share no files, and the folder goes
  // when the test ends.
  zelk::test::ScratchFolder dir_{"zelk_sweep_test"};
};

// ---- The phase transition ---------------------------------------------------

TEST_F(ZelkSweep, SolveRateFallsAcrossTheThresholdAndThePictureShowsEveryRatio) {
  const ZelkRun run = zelk(with(kSweep, {"--json", "--plot", "phase.svg"}));
  ASSERT_EQ(run.status, 0) << run.err;
  const SweepOutput output = parse_sweep(run.out);
  // 60 seeds at 14 ratios: 840 lines besides the summary.
  EXPECT_EQ(output.calls.size(), 60 * kRatios);
  ASSERT_EQ(output.rows.size(), kRatios);

  uint64_t solved = 0;
  for (size_t i = 0; i < kRatios; ++i) {
    const json& row = output.rows[i];
    EXPECT_EQ(row["track"], track_of(40, 3000 + 200 * i));
    // The first call of ratio i sits at 60 * i even though four jobs run at once, so the output
    // must follow the plan and not the order in which calls finish.
    EXPECT_EQ(output.calls[60 * i]["track"], row["track"]) << "by ratio, then seed";
    EXPECT_EQ(row["calls"], 60);
    // The two outcomes must make up all 60 calls, which leaves no room for a call that failed,
    // crashed or ran out of fuel.
    EXPECT_EQ(row["solved"].get<uint64_t>() + row["unsolved"].get<uint64_t>(), 60u) << row;
    EXPECT_DOUBLE_EQ(row["solve_rate"].get<double>(), row["solved"].get<double>() / 60) << row;
    EXPECT_LE(row["fuel_used"]["median"].get<int64_t>(), row["fuel_used"]["p95"].get<int64_t>());
    // Times differ from run to run, so nothing more exact than being positive can be asked of
    // them.
    EXPECT_GT(row["seconds_per_call"]["median"].get<double>(), 0);
    solved += row["solved"].get<uint64_t>();
  }
  // Mostly satisfiable well below 4.27 clauses per variable, mostly not above.
  EXPECT_GT(output.rows.front()["solve_rate"].get<double>(), 0.8);
  // With 60 calls per ratio, the two bounds ask for at least 49 solved at ratio 3.0 and at most 17
  // at ratio 5.6, which leaves room for chance on both sides.
  EXPECT_LT(output.rows.back()["solve_rate"].get<double>(), 0.3);
  // Harder near the threshold than far below it.
  EXPECT_GT(output.rows[6]["fuel_used"]["median"].get<int64_t>(),
            output.rows[0]["fuel_used"]["median"].get<int64_t>());

  const json& summary = output.summary;
  // The "instances" under "run" describe the plan, unlike the "instances" beside it, which hold
  // the results; both must cover all the ratios.
  EXPECT_EQ(summary["run"]["instances"].size(), kRatios);
  EXPECT_EQ(summary["run"]["seeds"], 60);
  EXPECT_EQ(summary["calls"], 60 * kRatios);
  EXPECT_EQ(summary["solved"], solved);

  const Svg svg(path("phase.svg"));
  ASSERT_TRUE(svg.parsed()) << svg.error();
  for (const char* label :
       {"solve rate", "median fuel used", "clauses per variable (clause_ratio_permille / 1000)"}) {
    EXPECT_TRUE(svg.has_text(label)) << label;
  }
  // The command names no plug-in, so this is the default one, shown by its file name without the
  // folder.
  EXPECT_TRUE(svg.has_text("zelk sweep: libzelk_mt_sat.so"));
  EXPECT_TRUE(
      svg.has_text("num_variables=40, clause_ratio_permille 3000..5600 step 200, seeds 0..59"));
  // The order matters here: the solve rate is drawn first and the fuel second.
  const std::vector<pugi::xml_node> series = svg.series();
  ASSERT_EQ(series.size(), 2u) << "solve rate and median fuel";
  EXPECT_EQ(svg.title_of(series[0]), "solve rate, libzelk_mt_sat.so");
  EXPECT_EQ(svg.title_of(series[1]), "median fuel, libzelk_mt_sat.so");
  for (const pugi::xml_node& group : series) {
    EXPECT_EQ(Svg::markers(group).size(), kRatios + 1) << "one per ratio, and the key's";
  }
}

// Each ratio's row is that ratio's bench: the calls of one pool reach the
// track they were planned for.
TEST_F(ZelkSweep, EachRowIsTheBenchOfItsRatio) {
  // Three ratios, 3600, 4200 and 4800, with seeds 5 to 34. A first seed other than 0 shows that
  // the sweep hands it on to its calls.
  const ZelkRun sweep = zelk({"sweep", "--variables", "40", "--ratios", "3600:4800:600", "--seeds",
                              "30", "--first-seed", "5", "--json"});
  ASSERT_EQ(sweep.status, 0) << sweep.err;
  const SweepOutput output = parse_sweep(sweep.out);
  ASSERT_EQ(output.rows.size(), 3u);
  for (const json& row : output.rows) {
    // The row's own text is passed to bench unchanged, so this also checks that a track printed by
    // one command is accepted by the other.
    const std::string track = row["track"];
    const ZelkRun bench =
        zelk({"bench", "--track", track, "--seeds", "30", "--first-seed", "5", "--json"});
    ASSERT_EQ(bench.status, 0) << bench.err;
    // The output is one JSON value per line, which cannot be parsed as a whole, so the text is cut
    // at the last line that opens with the summary.
    const json summary = json::parse(bench.out.substr(bench.out.rfind("{\"summary\"")))["summary"];
    // Counts and fuel are compared exactly because the same track and seeds must give the same
    // calls; times are left out.
    for (const char* key : {"calls", "solved", "unsolved", "error", "out_of_fuel", "crashed"}) {
      EXPECT_EQ(row[key], summary[key]) << track << ": " << key;
    }
    EXPECT_EQ(row["fuel_used"]["median"], summary["fuel_used"]["median"]) << track;
    EXPECT_EQ(row["fuel_used"]["p95"], summary["fuel_used"]["p95"]) << track;
  }
}

// ---- Shards -----------------------------------------------------------------

TEST_F(ZelkSweep, ShardsMergeIntoTheWholeSweep) {
  // Three ratios of 25 seeds, 75 calls, to be split over three shards. The whole run and the
  // shards share this plan, so nothing but --shard tells them apart.
  const std::vector<std::string> plan = {"sweep",         "--variables", "40", "--ratios",
                                         "3800:4600:400", "--seeds",     "25", "--json"};
  const ZelkRun whole = zelk(plan);
  ASSERT_EQ(whole.status, 0) << whole.err;
  std::vector<std::string> merge = {"sweep-merge", "--json", "--plot", "merged.svg"};
  for (const std::string shard : {"0", "1", "2"}) {
    const std::string name = "shard" + shard + ".jsonl";
    // Each shard's output is kept under its own name, since the merge reads all three files
    // afterwards.
    const ZelkRun run = zelk(with(plan, {"--shard", shard + "/3"}), name);
    ASSERT_EQ(run.status, 0) << run.err;
    const SweepOutput output = parse_sweep(run.out);
    // A shard's summary counts its own calls, not those of the whole sweep.
    EXPECT_EQ(output.calls.size(), output.summary["calls"].get<size_t>());
    merge.push_back(name);
  }
  const ZelkRun merged = zelk(merge);
  ASSERT_EQ(merged.status, 0) << merged.err;

  const SweepOutput expected = parse_sweep(whole.out);
  const SweepOutput got = parse_sweep(merged.out);
  ASSERT_EQ(got.calls.size(), expected.calls.size());
  // Compared line by line, so the merge must also restore the order of the whole run and not just
  // join the files one after the other.
  for (size_t i = 0; i < got.calls.size(); ++i) {
    EXPECT_EQ(got.calls[i]["track"], expected.calls[i]["track"]);
    EXPECT_EQ(got.calls[i]["signature"], expected.calls[i]["signature"]);
  }
  ASSERT_EQ(got.rows.size(), expected.rows.size());
  for (size_t i = 0; i < got.rows.size(); ++i) {
    EXPECT_EQ(timeless(got.rows[i]), timeless(expected.rows[i]));
  }
  for (const char* key : {"calls", "solved", "solve_rate", "fuel_used"}) {
    EXPECT_EQ(got.summary[key], expected.summary[key]) << key;
  }
  EXPECT_EQ(got.summary["run"]["instances"], expected.summary["run"]["instances"]);
  const Svg svg(path("merged.svg"));
  ASSERT_TRUE(svg.parsed()) << svg.error();
  EXPECT_EQ(Svg::markers(svg.series().at(0)).size(), 3u + 1);

  // The same shards again without --json, which prints a table. The spaces around 4200 tie the
  // match to a column of its own and not to digits inside another number.
  const ZelkRun table = zelk({"sweep-merge", "shard0.jsonl", "shard1.jsonl", "shard2.jsonl"});
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_NE(table.out.find("      4200 "), std::string::npos) << "a row per ratio: " << table.out;
}

// The sweep's merge is the bench's: it refuses what bench-merge refuses, a
// forged call first of all, and what is not one sweep.
TEST_F(ZelkSweep, MergeRefusesWhatIsNotOneWholeSweep) {
  const std::vector<std::string> plan = {"sweep",         "--variables", "30", "--ratios",
                                         "4000:4200:200", "--seeds",     "6",  "--json"};
  ASSERT_EQ(zelk(with(plan, {"--shard", "0/2"}), "a.jsonl").status, 0);
  ASSERT_EQ(zelk(with(plan, {"--shard", "1/2"}), "b.jsonl").status, 0);
  // The same shard as b.jsonl with another budget, so that a.jsonl and this file would make a full
  // set but for the fuel.
  ASSERT_EQ(zelk(with(plan, {"--shard", "1/2", "--fuel", "99999999"}), "other_fuel.jsonl").status,
            0);
  // Shard 0/1 is the whole sweep, so no missing shard can be the reason for the refusal.
  ASSERT_EQ(zelk(with(plan, {"--shard", "0/1", "--compare", ZELK_PLUGIN}), "compared.jsonl").status,
            0);
  zelk::test::write_file(path("one.cnf"), "p cnf 2 1\n1 2 0\n");
  ASSERT_EQ(zelk({"bench", "one.cnf", "--json"}, "bench.jsonl").status, 0);
  const std::string a = zelk::test::read_file(path("a.jsonl"));
  // Keeps all the call lines and drops the summary, as if the shard had been stopped while
  // writing.
  zelk::test::write_file(path("cut.jsonl"), a.substr(0, a.rfind("{\"summary\"")));
  std::string b = zelk::test::read_file(path("b.jsonl"));
  // 17 is the length of the text searched for, so sha points at the first digit of the hash. If
  // the text is absent, npos + 17 wraps round to 16, which is why the check below adds 17 to npos
  // as well.
  const size_t sha = b.find("\"plugin_sha256\":\"") + 17;
  ASSERT_NE(sha, std::string::npos + 17) << b;
  // A SHA-256 in hexadecimal is 64 digits, so the line keeps its length and form and names a
  // different plug-in file.
  b.replace(sha, 64, std::string(64, '0'));
  zelk::test::write_file(path("other_plugin.jsonl"), b);
  // An unsolved call of shard a, forged into a solved one.
  std::string forged = a;
  const size_t unsolved = forged.find("\"outcome\":\"unsolved\"");
  ASSERT_NE(unsolved, std::string::npos) << a;
  forged.replace(unsolved, 20, "\"outcome\":\"solved\"");
  // Searched for after the first replacement, which made the text two characters shorter, and from
  // the forged outcome onwards so that an earlier call's field is not hit.
  const size_t verified = forged.find("\"verified\":false", unsolved);
  forged.replace(verified, 16, "\"verified\":true");
  zelk::test::write_file(path("forged.jsonl"), forged);
  // Lines count from 1: the newlines before the forged call, plus one. The count is made in the
  // original text, where the offset was found; the edits come after it and add no newline.
  const uint64_t forged_line = std::count(a.begin(), a.begin() + unsolved, '\n') + 1;
  // The summary is the last line and ends in a newline, so the number of newlines is its line
  // number, 7 here.
  const std::string summary_line = std::to_string(std::count(b.begin(), b.end(), '\n'));

  const struct {
    const char* name;
    std::vector<std::string> files;
    std::string message;
  } cases[] = {
      {"a shard missing", {"a.jsonl"}, "a.jsonl:7: shard 1/2 of the run is not among the files"},
      {"a shard given twice",
       {"a.jsonl", "b.jsonl", "b.jsonl"},
       "b.jsonl:1: seed 1 of this instance already appears at b.jsonl:1"},
      {"another sweep's shard", {"a.jsonl", "other_fuel.jsonl"}, "not the same run as"},
      {"another plug-in file's shard",
       {"a.jsonl", "other_plugin.jsonl"},
       "other_plugin.jsonl:" + summary_line + ": not the same run as"},
      {"a forged call",
       {"forged.jsonl", "b.jsonl"},
       "forged.jsonl:" + std::to_string(forged_line) + ": the line says verified"},
      {"a compared sweep", {"compared.jsonl"}, ": the output of a --compare run cannot be merged"},
      {"a shard cut short", {"cut.jsonl", "b.jsonl"}, "cut.jsonl: no summary line"},
      {"a bench of a file", {"bench.jsonl"}, "bench.jsonl: not a sweep's output"},
  };
  // A refusal is status 2 with the reason on standard error. Standard output must stay empty, so
  // that no figures come from files that do not belong together.
  for (const auto& test : cases) {
    const ZelkRun run = zelk(with({"sweep-merge"}, test.files));
    EXPECT_EQ(run.status, 2) << test.name << ": " << run.err;
    EXPECT_NE(run.err.find(test.message), std::string::npos) << test.name << ": " << run.err;
    EXPECT_EQ(run.out, "") << test.name;
  }
}

// A sweep stops as a bench does: whole lines, the figures of the calls
// that ended, marked interrupted, and such a shard does not merge.
TEST_F(ZelkSweep, AnInterruptedSweepEndsInWholeLinesAndDoesNotMerge) {
  const int out = ::open(path("part.jsonl").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Large formulas and 3 * 200 = 600 calls on two jobs keep the sweep busy well past its first
  // line. Shard 0/1 is complete in itself, so the merge further down cannot refuse it for a
  // missing shard.
  zelk::test::Background run(ZELK_BINARY, dir_.path(),
                             {"sweep", "--variables", "500", "--ratios", "4000:4400:200", "--seeds",
                              "200", "--jobs", "2", "--shard", "0/1", "--json", "--plot",
                              "part.svg"},
                             out);
  ::close(out);
  // Interrupting before a call has been printed would leave no line to check and break the minimum
  // of one call expected below.
  zelk::test::wait_for_a_line(path("part.jsonl"));
  run.signal(SIGINT);
  // 130 is 128 + 2, the shell's convention for a process ended by SIGINT.
  EXPECT_EQ(run.wait(), 130) << zelk::test::read_file(path("stderr"));

  const SweepOutput part = parse_sweep(zelk::test::read_file(path("part.jsonl")));
  EXPECT_EQ(part.summary["run"]["interrupted"], true);
  EXPECT_EQ(part.summary["calls"], part.calls.size()) << "the calls that ended, all printed";
  EXPECT_GE(part.calls.size(), 1u);
  // Fewer than the 600 planned calls shows that the signal cut the run short and did not arrive
  // after its end.
  EXPECT_LT(part.calls.size(), 3u * 200);
  EXPECT_FALSE(fs::exists(path("part.svg"))) << "no picture of a part";

  const ZelkRun refused = zelk({"sweep-merge", "part.jsonl"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("an interrupted run"), std::string::npos) << refused.err;
}

TEST_F(ZelkSweep, RejectsNumbersItCannotUse) {
  // Each case is added to a sweep of three ratios. 18446744073709551616 is 2^64, one more than 64
  // bits hold. The seed limit is the largest 64-bit number divided by the three calls each seed
  // makes: 18446744073709551615 / 3 = 6148914691236517205.
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"--seeds", "0x10"}, "--seeds: expected a whole number from 0 to 18446744073709551615"},
      {{"--seeds", "4", "--jobs", "0"}, "--jobs: expected a whole number from 1 to 1048576"},
      {{"--seeds", "4", "--fuel", "18446744073709551616"}, "--fuel: expected a whole number"},
      // Three ratios: every call of the sweep must still have a number.
      {{"--seeds", "18446744073709551615"},
       "--seeds: at most 6148914691236517205 seeds when each makes 3 calls"},
  };
  for (const auto& test : cases) {
    const ZelkRun run =
        zelk(with({"sweep", "--variables", "30", "--ratios", "4000:4400:200"}, test.arguments));
    EXPECT_EQ(run.status, 2) << test.message;
    EXPECT_NE(run.err.find(test.message), std::string::npos)
        << "expected: " << test.message << "\ngot: " << run.err;
  }
}

// ---- Pictures that cannot be drawn -------------------------------------------

TEST_F(ZelkSweep, APictureThatCannotBeDrawnFailsOnceTheFiguresArePrinted) {
  // An empty environment leaves the test's own in place. The PATH setting hides gnuplot but not
  // zelk itself, which run_in starts with execv, and that does not search PATH.
  const struct {
    const char* name;
    std::string plot;
    std::vector<std::string> environment;
    std::string message;
  } cases[] = {
      {"no gnuplot", "phase.svg", {"PATH=/nonexistent"}, "gnuplot-nox"},
      {"no such folder", "missing/phase.svg", {}, "missing/phase.svg: cannot write the picture"},
      {"a full disk", "/dev/full", {}, "/dev/full: cannot write the picture: No space left"},
  };
  for (const auto& test : cases) {
    const ZelkRun run = zelk({"sweep", "--variables", "30", "--ratios", "4000:4400:200", "--seeds",
                              "4", "--json", "--plot", test.plot},
                             "stdout", test.environment);
    // Status 1, unlike the 2 of a refused command line: the sweep itself ran, and its complete
    // JSON must still be on standard output.
    EXPECT_EQ(run.status, 1) << test.name << ": " << run.err;
    EXPECT_NE(run.err.find(test.message), std::string::npos) << test.name << ": " << run.err;
    const SweepOutput output = parse_sweep(run.out);
    EXPECT_EQ(output.rows.size(), 3u) << test.name << ": the figures come first";
    // An absolute path replaces the folder when joined to it, so path("/dev/full") is the device
    // itself, which exists whether or not a picture was drawn.
    if (fs::path(test.plot).is_relative()) {
      EXPECT_FALSE(fs::exists(path(test.plot))) << test.name;
    }
  }
}

// A plug-in's path is the user's text: in the picture's title it is drawn,
// never run, substituted or let break the SVG.
TEST_F(ZelkSweep, APluginPathIsDrawnAsWritten) {
  // Quotes and backquotes matter to a shell, the at sign and backslash to gnuplot's text markup,
  // and the angle brackets and ampersand to XML; the newline could end a command line. All of them
  // are allowed in a file name, as it has no slash.
  const std::string name = "it's `touch ran` @name \\ \"q\" <&>\n.so";
  fs::create_symlink(ZELK_PLUGIN, path(name));
  const ZelkRun run = zelk({"sweep", "--variables", "30", "--ratios", "4000:4000:1", "--seeds", "3",
                            "--plugin", path(name).string(), "--plot", "hostile.svg"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Had the backquoted command run, it would have left this file in the scratch folder, which is
  // zelk's working folder.
  EXPECT_FALSE(fs::exists(path("ran")));
  const Svg svg(path("hostile.svg"));
  ASSERT_TRUE(svg.parsed()) << svg.error();
  // The XML parser has turned the entities back into characters, so the text compares as written,
  // except that the newline is drawn as a question mark.
  EXPECT_EQ(svg.title_of(svg.series().at(0)),
            "solve rate, it's `touch ran` @name \\ \"q\" <&>?.so");
}

// A path need not be UTF-8; the JSON lines that name it must be.
TEST_F(ZelkSweep, APluginPathThatIsNotUtf8KeepsEveryLine) {
  // In UTF-8 the byte E9 opens a three-byte character, and the dot after it cannot continue one,
  // so the name is invalid at that point.
  const std::string name = "latin1-\xe9.so";
  fs::create_symlink(ZELK_PLUGIN, path(name));
  // The path reaches the output in two ways, as the plug-in under test and as the one compared
  // with.
  const struct {
    const char* name;
    std::vector<std::string> arguments;
  } cases[] = {
      {"sweep",
       {"sweep", "--variables", "30", "--ratios", "4000:4000:1", "--seeds", "2", "--json",
        "--plugin", path(name).string()}},
      {"bench --compare",
       {"bench", "--track", "num_variables=30,clause_ratio_permille=4000", "--seeds", "2", "--json",
        "--compare", path(name).string()}},
  };
  for (const auto& test : cases) {
    const ZelkRun run = zelk(test.arguments);
    EXPECT_EQ(run.status, 0) << test.name << ": " << run.err;
    parse_sweep(run.out); // every line JSON, the summary last
    // The byte that is not UTF-8 becomes U+FFFD.
    const std::string last = run.out.substr(run.out.rfind("{\"summary\""));
    EXPECT_NE(last.find("latin1-\xEF\xBF\xBD.so"), std::string::npos) << test.name << ": " << last;
  }
}

// ---- The bench's cactus plot --------------------------------------------------

TEST_F(ZelkSweep, CactusPlotDrawsTheSolvedCallsByFuel) {
  const ZelkRun run =
      zelk({"bench", "--track", "num_variables=50,clause_ratio_permille=4000", "--seeds", "30",
            "--json", "--compare", ZELK_UNMETERED_PLUGIN, "--plot", "cactus.svg"});
  ASSERT_EQ(run.status, 0) << run.err;
  const json summary = json::parse(run.out.substr(run.out.rfind("{\"summary\"")))["summary"];
  const size_t solved = summary["solved"].get<size_t>();
  // At least three solved calls give the loop at the end two or more steps to compare.
  ASSERT_GT(solved, 2u);
  ASSERT_LT(solved, 30u) << "unsolved calls are left out: some are needed to show it";

  const Svg svg(path("cactus.svg"));
  ASSERT_TRUE(svg.parsed()) << svg.error();
  EXPECT_TRUE(svg.has_text("calls solved"));
  EXPECT_TRUE(svg.has_text("fuel used"));
  const std::vector<pugi::xml_node> series = svg.series();
  ASSERT_EQ(series.size(), 2u) << "one line per plug-in";
  EXPECT_EQ(svg.title_of(series[0]), "libzelk_mt_sat.so");
  // The unmetered copy uses no fuel: nothing to draw on a log scale.
  EXPECT_EQ(svg.title_of(series[1]), "libzelk_mt_sat_unmetered.so (no data)");

  std::vector<std::pair<double, double>> markers = Svg::markers(series[0]);
  ASSERT_EQ(markers.size(), solved + 1) << "one per solved call, and the key's";
  // The key is below the chart: its marker is the lowest on the page.
  markers.erase(std::max_element(markers.begin(), markers.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; }));
  // SVG's y grows downwards, so a smaller y is higher on the chart. That is why the key's marker,
  // lowest on the page, was the one with the largest y, and why y may not increase from one solved
  // call to the next.
  for (size_t i = 1; i < markers.size(); ++i) {
    EXPECT_GT(markers[i].first, markers[i - 1].first) << "one more call solved at each step";
    EXPECT_LE(markers[i].second, markers[i - 1].second)
        << "for as much fuel or more (drawn higher)";
  }
}

// --plot-by time sorts the solved calls by their seconds instead: the
// unmetered copy, which reports no fuel, then has its line too.
TEST_F(ZelkSweep, CactusPlotByTimeDrawsEveryPluginsSolvedCalls) {
  const ZelkRun run = zelk({"bench", "--track", "num_variables=50,clause_ratio_permille=4000",
                            "--seeds", "20", "--json", "--compare", ZELK_UNMETERED_PLUGIN, "--plot",
                            "by-time.svg", "--plot-by", "time"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The summary's top-level figures are those of the first plug-in, hence the comparison with
  // series[0] below.
  const json summary = json::parse(run.out.substr(run.out.rfind("{\"summary\"")))["summary"];
  const Svg svg(path("by-time.svg"));
  ASSERT_TRUE(svg.parsed()) << svg.error();
  EXPECT_TRUE(svg.has_text("seconds"));
  const std::vector<pugi::xml_node> series = svg.series();
  ASSERT_EQ(series.size(), 2u);
  // The full title, without the "(no data)" that the same plug-in gets when the plot is by fuel.
  EXPECT_EQ(svg.title_of(series[1]), "libzelk_mt_sat_unmetered.so");
  EXPECT_EQ(Svg::markers(series[0]).size(), summary["solved"].get<size_t>() + 1);

  // A measure that is neither fuel nor time is a usage error, status 2, and the message repeats
  // the word that was given.
  const ZelkRun bad = zelk({"bench", "--track", "num_variables=50,clause_ratio_permille=4000",
                            "--plot", "x.svg", "--plot-by", "memory"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("--plot-by: expected fuel or time, got 'memory'"), std::string::npos)
      << bad.err;
}

} // namespace
