// `zelk report` end to end: the page written from bench and sweep results,
// the refusals it shares with the merges, and the page opened in headless
// Chromium (skipped, saying why, where it is not installed).
#include "report_page.h"
#include "zelk_runner.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using zelk::test::occurrences;
using zelk::test::page_rows;
using zelk::test::PageRow;
using zelk::test::read_file;
using zelk::test::write_file;
using zelk::test::ZelkRun;

const std::string kTrack = "num_variables=40,clause_ratio_permille=4200";
// The rows of the run table: plug-in, SHA-256, what ran, budget, limits,
// zelk, machine, workers, wall seconds, state, results files.
constexpr size_t kRunFields = 11;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line + "\n";
  }
  return text;
}

// `text` with the first `from` in it replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

class ZelkReport : public ::testing::Test {
protected:
  ZelkRun zelk(std::vector<std::string> arguments) {
    return zelk::test::run_in(dir_, ZELK_BINARY, std::move(arguments), {"", "stdout", true, ""});
  }

  // A bench's --json output, kept in `name`.
  void bench(const std::string& name, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"bench", "--json", "--jobs", "4"});
    const ZelkRun run = zelk(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    write_file(dir_ / name, run.out);
  }

  // Writes report.html from `arguments`; its status and messages.
  ZelkRun report(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "report");
    arguments.insert(arguments.end(), {"-o", "report.html"});
    return zelk(arguments);
  }

  std::string page() const { return read_file(dir_ / "report.html"); }
  fs::path path(const std::string& name) const { return dir_ / name; }

  zelk::test::ScratchFolder dir_{"zelk-report-test"};
};

// ---- The page ------------------------------------------------------------------

// Two plug-ins on the same seeds: one solves every seed, the other crashes
// or runs out of fuel on the odd ones.
TEST_F(ZelkReport, PageHoldsRunsSummaryPlotsAndEveryCallSideBySide) {
  bench("product.jsonl", {"--track", kTrack, "--seeds", "12", "--timeout", "30"});
  bench("faults.jsonl", {"--track", kTrack, "--seeds", "12", "--timeout", "30", "--plugin",
                         ZELK_BENCH_FAULTS_PLUGIN});
  const ZelkRun run = report({"product.jsonl", "faults.jsonl"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string html = page();

  // A field a row, a run a column.
  const std::vector<PageRow> runs = page_rows(html, "run-table");
  ASSERT_EQ(runs.size(), kRunFields);
  EXPECT_EQ(runs[0].cells, (std::vector<std::string>{ZELK_PLUGIN, ZELK_BENCH_FAULTS_PLUGIN}));
  EXPECT_EQ(runs[1].cells[0].size(), 64u) << "the plug-in's SHA-256";
  EXPECT_NE(runs[1].cells[0], runs[1].cells[1]);
  EXPECT_NE(runs[4].cells[0].find("timeout 30 s"), std::string::npos) << runs[4].cells[0];
  EXPECT_EQ(runs[5].cells[0], ZELK_VERSION);
  EXPECT_NE(runs[6].cells[0].find(" processors, "), std::string::npos) << "the machine";

  const std::vector<PageRow> summary = page_rows(html, "summary-table");
  ASSERT_EQ(summary.size(), 2u) << "one row per plug-in";
  EXPECT_EQ(summary[1].cells[0], "libzelk_test_bench_faults.so");
  EXPECT_EQ(summary[1].cells[1], "12");
  EXPECT_NE(html.find("<th>PAR-2 seconds</th>"), std::string::npos) << "a timeout was set";
  // Six odd seeds: three crash, three run out of fuel, so PAR-2 is at least
  // half of the calls at twice 30 s.
  EXPECT_GE(std::stod(summary[1].cells[4]), 30.0);

  const std::vector<PageRow> calls = page_rows(html, "call-table");
  ASSERT_EQ(calls.size(), 12u) << "one row per seed, the plug-ins side by side";
  for (size_t seed = 0; seed < calls.size(); ++seed) {
    const PageRow& row = calls[seed];
    EXPECT_EQ(row.cells[1], std::to_string(seed));
    const bool odd = seed % 2 == 1;
    EXPECT_EQ(row.attributes.find("differs") != std::string::npos, odd) << "seed " << seed;
    EXPECT_EQ(row.cells[2], odd ? "\u2260" : "");
    EXPECT_EQ(row.cells[7], seed % 4 == 1   ? "crashed"
                            : seed % 4 == 3 ? "out_of_fuel"
                                            : row.cells[3]);
  }

  EXPECT_EQ(occurrences(html, "<svg"), 2u) << "the cactus plots by fuel and by seconds, inline";
  EXPECT_NE(html.find("<figure id=\"cactus\"><svg"), std::string::npos);
  EXPECT_NE(html.find("<figure id=\"cactus-seconds\"><svg"), std::string::npos);
  // Self-contained: nothing to fetch, and only our script may run.
  for (const char* fetch : {" src=", "<link", "@import", "url(http"}) {
    EXPECT_EQ(html.find(fetch), std::string::npos) << fetch;
  }
  EXPECT_NE(html.find("Content-Security-Policy\" content=\"default-src 'none'"), std::string::npos);
}

// A page for a device or a link is written through it: renaming over it
// would replace the device or the link itself.
TEST_F(ZelkReport, APageForALinkOrDeviceIsWrittenThroughIt) {
  bench("product.jsonl", {"--track", kTrack, "--seeds", "2"});
  fs::create_symlink(path("kept.html"), path("link.html"));
  for (const char* target : {"link.html", "/dev/stdout"}) {
    const ZelkRun run = zelk({"report", "product.jsonl", "-o", target});
    ASSERT_EQ(run.status, 0) << target << ": " << run.err;
    if (std::string(target) == "/dev/stdout") {
      EXPECT_NE(run.out.find("<table"), std::string::npos) << "the page on standard output";
    }
  }
  EXPECT_TRUE(fs::is_symlink(path("link.html")));
  EXPECT_NE(read_file(path("kept.html")).find("<table"), std::string::npos);
  EXPECT_TRUE(fs::is_symlink("/dev/stdout"));
}

TEST_F(ZelkReport, ShardsOfOneRunAreMergedIntoOneColumn) {
  bench("shard-0.jsonl", {"--track", kTrack, "--seeds", "9", "--shard", "0/2"});
  bench("shard-1.jsonl", {"--track", kTrack, "--seeds", "9", "--shard", "1/2"});
  const ZelkRun run = report({"shard-1.jsonl", "shard-0.jsonl"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<PageRow> runs = page_rows(page(), "run-table");
  ASSERT_EQ(runs.size(), kRunFields);
  EXPECT_EQ(runs[9].cells, std::vector<std::string>{"complete, 2 shards merged"});
  const std::vector<PageRow> calls = page_rows(page(), "call-table");
  ASSERT_EQ(calls.size(), 9u);
  for (size_t seed = 0; seed < calls.size(); ++seed) {
    EXPECT_EQ(calls[seed].cells[1], std::to_string(seed)) << "in seed order, whichever shard";
  }
}

TEST_F(ZelkReport, SweepShardsDrawThePhaseTransition) {
  for (const char* shard : {"0/2", "1/2"}) {
    const ZelkRun run = zelk({"sweep", "--variables", "30", "--ratios", "3000:5000:1000", "--seeds",
                              "4", "--shard", shard, "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    write_file(path(std::string("sweep-") + shard[0] + ".jsonl"), run.out);
  }
  const ZelkRun run = report({"sweep-0.jsonl", "sweep-1.jsonl"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string html = page();
  EXPECT_NE(html.find("<figure id=\"phase-transition\"><svg"), std::string::npos);
  EXPECT_NE(html.find("<figure id=\"cactus\"><svg"), std::string::npos);
  // Two of gnuplot's pictures on one page: each keeps its own ids, or the
  // second would draw with the first's markers.
  std::set<std::string> ids;
  for (size_t at = html.find(" id="); at != std::string::npos; at = html.find(" id=", at + 1)) {
    const char quote = html[at + 4];
    const size_t end = html.find(quote, at + 5);
    const std::string id = html.substr(at + 5, end - at - 5);
    EXPECT_TRUE(ids.insert(id).second) << "id " << id << " twice";
  }
  const std::vector<PageRow> calls = page_rows(html, "call-table");
  ASSERT_EQ(calls.size(), 12u) << "3 ratios of 4 seeds";
  EXPECT_EQ(calls[0].cells[0], "num_variables=30,clause_ratio_permille=3000");
  EXPECT_EQ(calls[11].cells[0], "num_variables=30,clause_ratio_permille=5000");
}

TEST_F(ZelkReport, AFileSetNamesEachFileAndItsHash) {
  fs::create_directories(path("set"));
  for (const char* seed : {"1", "2"}) {
    const ZelkRun made = zelk({"generate", "--track", kTrack, "--seed", seed, "-o",
                               path(std::string("set/f") + seed + ".cnf").string()});
    ASSERT_EQ(made.status, 0) << made.err;
  }
  bench("set.jsonl", {"set", "--seeds", "2"});
  ASSERT_EQ(report({"set.jsonl"}).status, 0);
  const std::string html = page();
  const std::vector<PageRow> calls = page_rows(html, "call-table");
  ASSERT_EQ(calls.size(), 4u) << "2 files of 2 seeds";
  EXPECT_EQ(calls[0].cells[0], "set/f1.cnf");
  EXPECT_EQ(calls[3].cells[0], "set/f2.cnf");
  const std::string sha = "title=\"sha256 ";
  EXPECT_EQ(occurrences(html, "<td class=\"path\" " + sha), 4u) << "each file's SHA-256";
  const std::vector<PageRow> runs = page_rows(html, "run-table");
  EXPECT_EQ(runs.at(2).cells.at(0), "file set: 2 files, seeds 0..1 each");
}

TEST_F(ZelkReport, WithoutGnuplotThePageIsWrittenWithoutItsPictures) {
  bench("run.jsonl", {"--track", kTrack, "--seeds", "3"});
  const ZelkRun run =
      zelk::test::run_in(dir_, ZELK_BINARY, {"report", "run.jsonl", "-o", "report.html"},
                         {"", "stdout", false, ""}, {"PATH=/nonexistent"});
  EXPECT_EQ(run.status, 1) << "a picture that was asked for is missing";
  EXPECT_NE(run.err.find("gnuplot"), std::string::npos) << run.err;
  const std::string html = page();
  EXPECT_EQ(html.find("<svg"), std::string::npos);
  EXPECT_NE(html.find("<figure id=\"cactus\"><p class=\"note\">Not drawn: "), std::string::npos);
  EXPECT_EQ(page_rows(html, "call-table").size(), 3u) << "the figures are all there";
}

// ---- What the merges refuse, the report refuses --------------------------------

TEST_F(ZelkReport, RefusesResultsThatDoNotVerifyUnlessToldToShowThem) {
  bench("run.jsonl", {"--track", kTrack, "--seeds", "8"});
  const std::string text = read_file(path("run.jsonl"));
  std::vector<std::string> lines = lines_of(text);
  // A call that did not solve its challenge, edited to say it did.
  size_t unsolved = 0;
  while (unsolved < lines.size() && lines[unsolved].find("\"unsolved\"") == std::string::npos) {
    ++unsolved;
  }
  ASSERT_LT(unsolved, lines.size() - 1) << "the track leaves some seeds unsolved";
  std::vector<std::string> forged = lines;
  forged[unsolved] = replaced(replaced(forged[unsolved], "\"unsolved\"", "\"solved\""),
                              "\"verified\":false", "\"verified\":true");
  write_file(path("forged.jsonl"), joined(forged));
  write_file(path("cut.jsonl"), joined({lines.begin(), lines.end() - 1}));
  const ZelkRun merged = zelk({"bench-merge", "--json", "run.jsonl"});
  ASSERT_EQ(merged.status, 0) << merged.err;
  write_file(path("merged.jsonl"), merged.out);

  const struct {
    const char* name;
    std::vector<std::string> files;
    std::string where; // the start of the message
  } cases[] = {
      {"a call edited into solved",
       {"forged.jsonl"},
       "forged.jsonl:" + std::to_string(unsolved + 1) + ":"},
      {"no summary line", {"cut.jsonl"}, "cut.jsonl: no summary line"},
      {"the same run twice",
       {"run.jsonl", "run.jsonl"},
       "run.jsonl:1: seed 0 of this instance already appears"},
      // Its rate no longer that of one wall time: the files it was made
      // from are the input.
      {"a merged file", {"merged.jsonl"}, "merged.jsonl:"},
  };
  for (const auto& test : cases) {
    fs::remove(path("report.html"));
    const ZelkRun refused = report(test.files);
    EXPECT_EQ(refused.status, 2) << test.name << ": " << refused.err;
    EXPECT_EQ(refused.err.rfind("zelk: " + test.where, 0), 0u) << test.name << ": " << refused.err;
    EXPECT_FALSE(fs::exists(path("report.html"))) << test.name << ": no page of unverified figures";

    std::vector<std::string> shown = test.files;
    shown.push_back("--unverified");
    const ZelkRun run = report(shown);
    EXPECT_EQ(run.status, 0) << test.name << ": " << run.err;
    const std::string html = page();
    EXPECT_NE(html.find("<div class=\"banner\" id=\"unverified\""), std::string::npos) << test.name;
    EXPECT_NE(html.find(test.where), std::string::npos) << test.name << ": the banner says why";
  }
  // The forged figures are shown as written, under the banner.
  ASSERT_EQ(report({"forged.jsonl", "--unverified"}).status, 0);
  const std::vector<PageRow> calls = page_rows(page(), "call-table");
  ASSERT_EQ(calls.size(), 8u);
  EXPECT_EQ(calls[unsolved].cells[2], "solved");

  ASSERT_EQ(report({"run.jsonl"}).status, 0);
  EXPECT_EQ(page().find("id=\"unverified\""), std::string::npos) << "no banner when all verify";
}

// ---- In a browser --------------------------------------------------------------

// The first `chromium` in an absolute folder of PATH.
std::optional<std::string> find_chromium() {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const fs::path candidate = fs::path(folder) / "chromium";
    if (!folder.empty() && folder.front() == '/' && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate.string();
    }
  }
  return std::nullopt;
}

// PNG's header: the signature, then the IHDR chunk with width and height.
std::pair<uint32_t, uint32_t> png_size(const std::string& png) {
  if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) {
    return {0, 0};
  }
  const auto word = [&png](size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
      value = value << 8 | static_cast<uint8_t>(png[at + i]);
    }
    return value;
  };
  return {word(16), word(20)};
}

// Headless Chromium on the report a test wrote, each run with a profile of
// its own, nothing it does by itself (updates, sync, background fetches),
// and no sandbox only where it cannot have one: as root. Bounded in time,
// whatever the page does.
class Browser {
public:
  Browser(const zelk::test::ScratchFolder& dir, std::string chromium)
      : dir_(dir), chromium_(std::move(chromium)) {}

  ZelkRun run(const std::vector<std::string>& arguments) {
    const fs::path profile = dir_ / ("profile-" + std::to_string(++profiles_));
    fs::create_directories(profile);
    std::vector<std::string> command = {"120",
                                        chromium_,
                                        "--headless",
                                        "--disable-gpu",
                                        "--disable-quic",
                                        "--no-first-run",
                                        "--disable-background-networking",
                                        "--disable-component-update",
                                        "--disable-sync",
                                        "--user-data-dir=" + profile.string()};
    if (::geteuid() == 0) {
      command.push_back("--no-sandbox");
    }
    command.insert(command.end(), arguments.begin(), arguments.end());
    return zelk::test::run_in(dir_, "/usr/bin/timeout", command);
  }

  std::string page_url(const std::string& fragment = "") const {
    return "file://" + (dir_ / "report.html").string() + fragment;
  }

  // The report's DOM once its script has run, with `fragment` in its address.
  std::string dom(const std::string& fragment = "") {
    const ZelkRun dumped = run({"--dump-dom", page_url(fragment)});
    EXPECT_EQ(dumped.status, 0) << dumped.err;
    EXPECT_NE(dumped.out.find("data-shown="), std::string::npos) << "the script ran";
    return dumped.out;
  }

private:
  const zelk::test::ScratchFolder& dir_;
  std::string chromium_;
  int profiles_ = 0;
};

#define SKIP_WITHOUT_CHROMIUM(chromium)                                                            \
  if (!(chromium)) {                                                                               \
    GTEST_SKIP() << "chromium is not installed (scripts/bootstrap installs Debian's chromium)";    \
  }

// ---- Text from results ---------------------------------------------------------

// A plug-in path and an error message that would be markup if pasted in:
// the path comes from the run record, the message from a crashed call's
// line (no check ties it down).
class HostileText : public ZelkReport {
protected:
  static constexpr const char* kInjected = "<script>document.body.dataset.pwned=1</script>";

  void SetUp() override {
    const fs::path folder = path(kInjected);
    fs::create_directories(folder);
    plugin_ = (folder / "libzelk_test_bench_faults.so").string();
    fs::copy_file(ZELK_BENCH_FAULTS_PLUGIN, plugin_);
    bench("hostile.jsonl", {"--track", kTrack, "--seeds", "4", "--plugin", plugin_});
    std::vector<std::string> lines = lines_of(read_file(path("hostile.jsonl")));
    ASSERT_NE(lines[1].find("\"crashed\""), std::string::npos) << lines[1];
    const size_t error = lines[1].find("\"error\":\"") + 9;
    lines[1].replace(error, lines[1].find('"', error) - error,
                     "</script><img src=x "
                     "onerror=\\\"document.body.dataset.pwned=2\\\">&amp;");
    write_file(path("hostile.jsonl"), joined(lines));
    const ZelkRun run = report({"hostile.jsonl"});
    ASSERT_EQ(run.status, 0) << run.err;
  }

  std::string plugin_;
};

TEST_F(HostileText, IsEscapedWhereverItLands) {
  const std::string html = page();
  EXPECT_EQ(html.find(kInjected), std::string::npos);
  EXPECT_EQ(html.find("<img"), std::string::npos);
  EXPECT_EQ(occurrences(html, "<script"), 2u) << "the call data and our script, no other";
  const std::vector<PageRow> runs = page_rows(html, "run-table");
  ASSERT_EQ(runs.size(), kRunFields);
  EXPECT_NE(runs[0].cells[0].find("&lt;script&gt;document.body.dataset.pwned=1&lt;/script&gt;"),
            std::string::npos)
      << runs[0].cells[0];
  // In the title of the crashed call's outcome, and in the script's data.
  EXPECT_NE(html.find("title=\"&lt;/script&gt;&lt;img src=x onerror=&quot;"), std::string::npos);
  EXPECT_NE(html.find("\\u003c/script\\u003e\\u003cimg"), std::string::npos);
}

class InBrowser : public ZelkReport {
protected:
  void SetUp() override {
    const std::optional<std::string> chromium = find_chromium();
    SKIP_WITHOUT_CHROMIUM(chromium);
    browser_.emplace(dir_, *chromium);
  }

  std::string dom(const std::string& fragment = "") { return browser_->dom(fragment); }

  std::optional<Browser> browser_;
};

TEST_F(InBrowser, TablesAndPlotsRender) {
  bench("product.jsonl", {"--track", kTrack, "--seeds", "30"});
  bench("faults.jsonl", {"--track", kTrack, "--seeds", "30", "--plugin", ZELK_BENCH_FAULTS_PLUGIN});
  ASSERT_EQ(report({"product.jsonl", "faults.jsonl"}).status, 0);

  const ZelkRun shot =
      browser_->run({"--hide-scrollbars", "--window-size=1280,1600",
                     "--screenshot=" + path("report.png").string(), browser_->page_url()});
  ASSERT_EQ(shot.status, 0) << shot.err;
  const std::string png = read_file(path("report.png"));
  EXPECT_EQ(png_size(png), std::make_pair(1280u, 1600u));
  // A blank page of that size compresses to a few kilobytes; tables and a
  // chart do not.
  EXPECT_GT(png.size(), 50'000u);

  const std::string page = dom();
  EXPECT_EQ(page_rows(page, "call-table").size(), 30u);
  EXPECT_EQ(page_rows(page, "summary-table").size(), 2u);
  EXPECT_EQ(page_rows(page, "run-table").front().cells.size(), 2u);
  EXPECT_NE(page.find("<figure id=\"cactus\"><svg"), std::string::npos);
  EXPECT_NE(page.find("Calls 1\u201330 of 30, page 1 of 1."), std::string::npos);

  // Filtered by outcome: the calls in which either plug-in crashed.
  const std::vector<PageRow> crashed = page_rows(dom("#outcome=crashed"), "call-table");
  EXPECT_EQ(crashed.size(), 8u) << "seeds 1, 5, ..., 29";
  for (const PageRow& row : crashed) {
    EXPECT_EQ(row.cells[7], "crashed");
  }
  EXPECT_EQ(page_rows(dom("#differs=1"), "call-table").size(), 15u) << "the odd seeds";
}

TEST_F(InBrowser, SortingByFuelOrdersTheRows) {
  bench("product.jsonl", {"--track", kTrack, "--seeds", "25"});
  bench("faults.jsonl", {"--track", kTrack, "--seeds", "25", "--plugin", ZELK_BENCH_FAULTS_PLUGIN});
  ASSERT_EQ(report({"product.jsonl", "faults.jsonl"}).status, 0);
  const struct {
    const char* fragment;
    size_t column; // the cell of the fuel sorted by
    bool descending;
  } cases[] = {
      {"#sort=fuel.0&order=asc", 4, false},
      {"#sort=fuel.0&order=desc", 4, true},
      // The crashed calls have no fuel figure: last, either way.
      {"#sort=fuel.1&order=asc", 8, false},
      {"#sort=fuel.1&order=desc", 8, true},
  };
  for (const auto& test : cases) {
    const std::vector<PageRow> rows = page_rows(dom(test.fragment), "call-table");
    ASSERT_EQ(rows.size(), 25u) << test.fragment;
    std::vector<int64_t> fuel;
    size_t missing = 0;
    for (const PageRow& row : rows) {
      if (row.cells[test.column].empty()) {
        ++missing;
      } else {
        EXPECT_EQ(missing, 0u) << test.fragment << ": a call without fuel before one with";
        fuel.push_back(std::stoll(row.cells[test.column]));
      }
    }
    EXPECT_EQ(missing, test.column == 8 ? 6u : 0u) << test.fragment << ": seeds 1, 5, ..., 21";
    std::vector<int64_t> sorted = fuel;
    std::sort(sorted.begin(), sorted.end());
    if (test.descending) {
      std::reverse(sorted.begin(), sorted.end());
    }
    EXPECT_EQ(fuel, sorted) << test.fragment;
    EXPECT_NE(fuel.front(), fuel.back()) << test.fragment << ": the calls' fuel differs";
  }
}

TEST_F(InBrowser, LongTablesArePaged) {
  bench("many.jsonl",
        {"--track", "num_variables=10,clause_ratio_permille=3000", "--seeds", "1234"});
  ASSERT_EQ(report({"many.jsonl"}).status, 0);
  EXPECT_EQ(page_rows(page(), "call-table").size(), 1000u) << "without the script: page one";
  EXPECT_NE(page().find("<noscript>"), std::string::npos);
  const struct {
    const char* fragment;
    size_t rows;
    const char* first_seed;
  } cases[] = {{"", 1000, "0"}, {"#page=2", 234, "1000"}, {"#page=9", 234, "1000"}};
  for (const auto& test : cases) {
    const std::vector<PageRow> rows = page_rows(dom(test.fragment), "call-table");
    ASSERT_EQ(rows.size(), test.rows) << test.fragment;
    EXPECT_EQ(rows.front().cells[1], test.first_seed) << test.fragment;
  }
}

TEST_F(HostileText, StaysTextInTheBrowser) {
  const std::optional<std::string> chromium = find_chromium();
  SKIP_WITHOUT_CHROMIUM(chromium);
  const std::string dom = Browser(dir_, *chromium).dom();
  EXPECT_EQ(dom.find("data-pwned"), std::string::npos) << "neither the path nor the message ran";
  const std::vector<PageRow> runs = page_rows(dom, "run-table");
  ASSERT_EQ(runs.size(), kRunFields);
  EXPECT_NE(runs[0].cells[0].find("&lt;script&gt;document.body.dataset.pwned=1&lt;/script&gt;"),
            std::string::npos)
      << runs[0].cells[0];
  // The rows the script drew carry the message as the outcome's title, as
  // text.
  EXPECT_NE(dom.find("title=\"&lt;/script&gt;&lt;img src=x onerror=&quot;"
                     "document.body.dataset.pwned=2&quot;&gt;&amp;amp;\">crashed</td>"),
            std::string::npos);
}

} // namespace
