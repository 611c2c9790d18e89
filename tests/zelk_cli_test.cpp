// The zelk command line end to end: the built binary is run as a user runs
// it, and its exit status, standard output and standard error are checked.
// Every run starts in a scratch folder, so nothing depends on the working
// directory (the default plug-in is found beside the executable).
#include "compressed_texts.h"
#include "target/emulation.h"
#include "zelk/plugin.h"
#include "zelk_background.h"
#include "zelk_runner.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The product plug-in gives this one text for a literal out of range, for hyperparameters it
// refuses and for memory it was denied, so the tests that compare with it tell those cases apart
// by the outcome and the number of reports.
const char kPanic[] = "Panic occurred calling solve_challenge";
// 64 hex digits spell the 32 bytes of a seed. challenge_json puts this one into its documents,
// because a JSON challenge carries its own seed.
const std::string kZeroSeed(64, '0');

using zelk::test::read_file;
using zelk::test::write_file;
using zelk::test::ZelkRun;

// A scratch folder for one test: the working directory of every run and the
// home of its input and output files.
class ZelkCli : public ::testing::Test {
protected:
  // Returns the full path, which the tests pass to zelk and then look for in its messages. Loops
  // call this with one name again and again, so a case's file holds that case's text only until
  // the next turn.
  fs::path file(const std::string& name, const std::string& text) const {
    write_file(dir_ / name, text);
    return dir_ / name;
  }

  // Runs zelk with `arguments`, `input` on its standard input. Under an
  // emulator, which cannot apply the sandbox, calls run without it unless
  // the test asks for the sandbox (to see it refused).
  ZelkRun zelk(std::vector<std::string> arguments, const std::string& input = "") const {
    // Tests that expect the sandbox to refuse the call under an emulator set keep_sandbox_ first.
    // Without that the arguments would be changed here and the refusal would not be seen.
    if (!keep_sandbox_) {
      arguments = zelk::test::unsandboxed_when_emulated(std::move(arguments));
    }
    // dir_ is the working directory, so a relative name such as the one given to -o lands in the
    // scratch folder. environment_ and child_may_die_ are read at this moment, so a test has to
    // set them before the run they are meant for.
    return zelk::test::run_in(dir_, ZELK_BINARY, arguments, {input, "stdout", child_may_die_, ""},
                              environment_);
  }

  // zelk solve --json: the one JSON object it prints.
  json solve_json(std::vector<std::string> arguments, const std::string& input = "",
                  int expected_status = -2) const {
    // The command goes in front and --json at the end, so callers pass just the input and its
    // options. The vector is taken by value, and the caller's copy stays as it was.
    arguments.insert(arguments.begin(), "solve");
    arguments.push_back("--json");
    const ZelkRun run = zelk(arguments, input);
    // -2 is the default and means that the caller does not care about the status. The failure
    // message carries standard error, where zelk explains a refusal.
    if (expected_status != -2) {
      EXPECT_EQ(run.status, expected_status) << run.err;
    }
    // With exceptions turned off, text that does not parse gives a discarded value. That value is
    // no object, so the next expectation fails and shows both outputs. Extra text before or after
    // the object fails in the same way.
    json parsed = json::parse(run.out, nullptr, false);
    EXPECT_TRUE(parsed.is_object()) << "not one JSON object: " << run.out << run.err;
    return parsed;
  }

  // For the rest of the test, zelk's child may die mid-call.
  void let_child_die() { child_may_die_ = true; }

  // GoogleTest builds a new fixture for each test, so files, environment and flags set in one test
  // do not reach the next.
  zelk::test::ScratchFolder dir_{"zelk_cli_test"};
  std::vector<std::string> environment_; // NAME=value for every run
  bool keep_sandbox_ = false;            // under an emulator too

private:
  // Set through let_child_die and handed to run_in with each later run. There is no way back
  // within a test, so a test with a normal run to check strictly should make it before the call.
  bool child_may_die_ = false;
};

// Tests count on this formula having 300 variables and more than 1000 clauses, and on the default
// seed and budget solving it. Replacing the file means changing those numbers too.
const std::string kExample = std::string(ZELK_EXAMPLES_DIR) + "/random-3sat-300.cnf";

// ---- An independent model check ---------------------------------------------
// Written apart from the host's reader and verifier, so a fault shared by
// the two cannot hide.

std::vector<std::vector<long>> clauses_of(const std::string& dimacs) {
  // The last element is the clause still open. A 0 closes it by opening the next, so a clause may
  // run over several lines. "1 -2 0" and then "3 0" give {1, -2}, {3} and an empty one.
  std::vector<std::vector<long>> clauses(1);
  std::istringstream lines(dimacs);
  std::string line;
  while (std::getline(lines, line)) {
    // The header is skipped without a look at its counts, so the number of clauses returned comes
    // from the literals alone and can be compared with what the header declares.
    if (line.empty() || line[0] == 'c' || line[0] == 'p') {
      continue;
    }
    std::istringstream words(line);
    for (long literal; words >> literal;) {
      if (literal == 0) {
        clauses.emplace_back();
      } else {
        clauses.back().push_back(literal);
      }
    }
  }
  // Removes the clause opened by the final 0. The text must end its last clause with 0, or this
  // would drop a real clause.
  clauses.pop_back();
  return clauses;
}

// The true variables of the `v` lines of competition output.
std::vector<bool> model_of(const std::string& output, size_t variables) {
  // One element more than there are variables, so that a literal's absolute value is the index;
  // element 0 is unused. Variables that no v line names stay false.
  std::vector<bool> model(variables + 1, false);
  std::istringstream lines(output);
  std::string line;
  bool ended = false;
  while (std::getline(lines, line)) {
    // Searching backwards from position 0 can match only at the start, which makes this a test for
    // the prefix. Comment lines and the s line are passed over.
    if (line.rfind("v ", 0) != 0) {
      continue;
    }
    std::istringstream words(line.substr(2));
    for (long literal; words >> literal;) {
      // Checked before `ended` is updated, so the closing 0 itself passes, while a further value,
      // even a second 0 on a later v line, fails.
      EXPECT_FALSE(ended) << "values after the closing 0";
      ended = literal == 0;
      // Negative literals need no action, since false is the starting value: "v 1 -2 3 0" sets
      // elements 1 and 3. A number above `variables` is ignored and so cannot write past the end.
      if (literal > 0 && static_cast<size_t>(literal) <= variables) {
        model[literal] = true;
      }
    }
  }
  EXPECT_TRUE(ended) << "the v lines must end with 0";
  return model;
}

// `model` must have an element for each variable the clauses name, as the index is not checked.
// With no clauses the answer is true, so a caller should first make sure that clauses were read.
bool model_satisfies(const std::vector<bool>& model,
                     const std::vector<std::vector<long>>& clauses) {
  for (const std::vector<long>& clause : clauses) {
    bool satisfied = false;
    for (const long literal : clause) {
      // A literal holds when its variable's value equals its sign: -2 with variable 2 false
      // compares false with false and is satisfied. A clause without literals stays unsatisfied
      // and makes the whole check fail.
      satisfied = satisfied || model[std::labs(literal)] == (literal > 0);
    }
    if (!satisfied) {
      return false;
    }
  }
  return true;
}

// ---- Solving ------------------------------------------------------------------

TEST_F(ZelkCli, SolvesTheExampleInCompetitionForm) {
  // Status 10 is the SAT competition's code for a satisfiable formula. If it is missing, the
  // assertion ends the test, because there would be no model to check.
  const ZelkRun run = zelk({"solve", kExample});
  ASSERT_EQ(run.status, 10) << run.err;
  // The newline in front ties the match to the start of a line, so the same words inside a comment
  // line would not count.
  EXPECT_NE(run.out.find("\ns SATISFIABLE\n"), std::string::npos) << run.out;
  for (const char* comment : {"c outcome: solved", "c fuel budget: 1000000000000", "c fuel used:",
                              "c signature:", "c memory peak:", "c memory held:", "c seconds:"}) {
    EXPECT_NE(run.out.find(comment), std::string::npos) << comment;
  }
  const std::vector<std::vector<long>> clauses = clauses_of(read_file(kExample));
  // Guards the check below: had the reader found no clauses, every model would satisfy them.
  ASSERT_GT(clauses.size(), 1000u);
  EXPECT_TRUE(model_satisfies(model_of(run.out, 300), clauses));
}

TEST_F(ZelkCli, JsonReportOfASolvedCall) {
  // No plug-in is named, so this is the default one with the default budget of 1000000000000. The
  // figures below are tied to each other or to the 300 variables rather than to exact values,
  // apart from the budget and the memory held.
  const json report = solve_json({kExample}, "", 10);
  EXPECT_EQ(report["outcome"], "solved");
  EXPECT_TRUE(report["error"].is_null());
  EXPECT_TRUE(report["verified"].get<bool>());
  EXPECT_GE(report["reports"].get<int>(), 2) << "the all-false report, then the solution";
  // One character for each variable, variable 1 first, where "1" means true.
  const std::string bits = report["assignment"];
  EXPECT_EQ(bits.size(), 300u);
  EXPECT_EQ(bits.find_first_not_of("01"), std::string::npos);
  EXPECT_EQ(report["fuel_budget"], 1000000000000);
  // Used and remaining fuel must add up to the budget exactly. The same sum holds for an overdrawn
  // call, where the remainder is negative.
  EXPECT_EQ(report["fuel_used"].get<int64_t>() + report["fuel_remaining"].get<int64_t>(),
            1000000000000);
  EXPECT_TRUE(report["signature"].is_number_unsigned());
  EXPECT_EQ(report["memory"]["held"], 0) << "a call without a text releases all it takes";
  EXPECT_GE(report["memory"]["peak"].get<int64_t>(), 300) << "at least one byte per variable";
  // The total counts what was taken over the whole call and the peak what was held at one time, so
  // the total cannot be the smaller one.
  EXPECT_GE(report["memory"]["total"].get<int64_t>(), report["memory"]["peak"].get<int64_t>());
  EXPECT_GE(report["seconds"].get<double>(), 0.0);
  EXPECT_GE(report["resources"]["cpu_seconds"].get<double>(), 0.0);
  EXPECT_GT(report["resources"]["max_rss"].get<int64_t>(), 300)
      << "the child's peak resident bytes";
}

// Every 64-bit figure has its digits beside it, exact where a reader that
// holds numbers as doubles rounds (a budget past 2^53, any signature).
TEST_F(ZelkCli, JsonNumbersPast2To53HaveExactTwins) {
  // 9007199254740993 is 2^53 + 1, the first whole number that a double cannot hold.
  const json report = solve_json({kExample, "--fuel", "9007199254740993"}, "", 10);
  for (const char* key : {"fuel_budget", "fuel_used", "fuel_remaining", "signature"}) {
    // The parser keeps these as 64-bit integers, so dump() gives back the digits that were
    // printed, and the text twin must match them character by character.
    EXPECT_EQ(report[std::string(key) + "_text"], report[key].dump()) << key;
  }
  EXPECT_EQ(report["fuel_budget_text"], "9007199254740993");
  // Shows that the chosen budget does test the twin: going through a double gives
  // 9007199254740992, one less than the budget.
  const int64_t budget = report["fuel_budget"].get<int64_t>();
  EXPECT_NE(static_cast<int64_t>(static_cast<double>(budget)), budget)
      << "a double cannot hold this budget, so the twin is what keeps it";
  EXPECT_EQ(report["format"], 3);
  EXPECT_EQ(report["zelk_version"], ZELK_VERSION);

  // Has to come before the run with "crash". The solved call above it is still run under the
  // strict setting.
  let_child_die();
  const json crashed =
      solve_json({kExample, "--plugin", ZELK_TEST_PLUGIN, "--hyperparameters", "crash"}, "", 1);
  // The null checks below have a meaning only for a call that died, so a different outcome ends
  // the test here.
  ASSERT_EQ(crashed["outcome"], "crashed");
  EXPECT_TRUE(crashed["fuel_used"].is_null());
  EXPECT_TRUE(crashed["fuel_used_text"].is_null()) << "a missing figure's twin is null too";
}

TEST_F(ZelkCli, VersionIsPrintedByOptionAndCommand) {
  const ZelkRun version = zelk({"--version"});
  EXPECT_EQ(version.status, 0) << version.err;
  // The whole output is compared, but the exact clang version depends on the build. It is
  // therefore cut out of the output itself, from after "clang " up to the first closing bracket,
  // and put back into the expected text.
  EXPECT_EQ(version.out,
            "zelk " ZELK_VERSION "\nplug-in ABI: " + std::to_string(ZELK_PLUGIN_ABI_VERSION) +
                "\nmetering pass: LLVM " ZELK_LLVM_MAJOR " (built by clang " +
                version.out.substr(version.out.find("clang ") + 6,
                                   version.out.find(")") - version.out.find("clang ") - 6) +
                ")\nJSON format: 3\n");
  // Both searches must stop at the same place, so the first "clang " is followed by the LLVM major
  // version. The dot after it keeps a longer number that begins with the same digits from
  // matching.
  EXPECT_EQ(version.out.find("clang " ZELK_LLVM_MAJOR "."), version.out.find("clang "))
      << "the clang that built the pass is of its LLVM";
  for (const char* form : {"-V", "version"}) {
    const ZelkRun run = zelk({form});
    EXPECT_EQ(run.status, 0) << form << ": " << run.err;
    EXPECT_EQ(run.out, version.out) << form;
  }
}

TEST_F(ZelkCli, StandardInputAndEquivalentSeedsGiveTheSameCall) {
  // The reference for the rest of the test. The same formula, seed and budget must repeat the same
  // search, so the signature and the fuel are compared along with the answer.
  const json from_file = solve_json({kExample, "--seed", "5"});
  // A decimal seed fills the bytes from the lowest up, so 5 is the byte 05 followed by 31 zero
  // bytes, written as 62 zeros.
  std::string hex_five = "05" + std::string(62, '0');
  const json from_stdin = solve_json({"-", "--seed", hex_five}, read_file(kExample));
  EXPECT_EQ(from_file["assignment"], from_stdin["assignment"]);
  EXPECT_EQ(from_file["signature"], from_stdin["signature"]);
  EXPECT_EQ(from_file["fuel_used"], from_stdin["fuel_used"]);
  // Bytes 8-31 of the seed do not reach the solver; byte 0 does.
  hex_five[63] = 'f';
  // Index 63 is the last hex digit, which belongs to byte 31, so the seed now ends in 0f and the
  // assignment must still be the same.
  EXPECT_EQ(solve_json({kExample, "--seed", hex_five})["assignment"], from_file["assignment"]);
  // Without this the equalities above would also hold for a solver that ignored its seed.
  EXPECT_NE(solve_json({kExample, "--seed", "6"})["assignment"], from_file["assignment"]);
}

TEST_F(ZelkCli, AnUnsatisfiableFormulaIsUnknown) {
  // One clause wants variable 1 true and the other wants it false, so no search can succeed.
  const fs::path contradiction = file("unsat.cnf", "p cnf 1 2\n1 0\n-1 0\n");
  const ZelkRun run = zelk({"solve", contradiction});
  // The call ran properly and found nothing, which is status 0. The s line says UNKNOWN because an
  // unsuccessful search is no proof that the formula has no solution.
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\ns UNKNOWN\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("\nv "), std::string::npos);
  const json report = solve_json({contradiction}, "", 0);
  EXPECT_EQ(report["outcome"], "unsolved");
  EXPECT_EQ(report["reports"], 1) << "only the all-false report";
  // The assignment shown is the last one reported, here all false for one variable. "verified" is
  // what tells it from a solution.
  EXPECT_EQ(report["assignment"], "0");
  EXPECT_FALSE(report["verified"].get<bool>());
}

// ---- DIMACS input -------------------------------------------------------------

struct WellFormedCase {
  const char* name;
  const char* text;
  // 10 when the formula is solved, 0 when it is accepted but has no solution.
  int status;
};

TEST_F(ZelkCli, WellFormedDimacsVariants) {
  // The reader takes clauses as a stream of numbers, whatever the line breaks. After "%" the lone
  // 0 is not counted as a clause, or it would exceed the declared one. "p cnf 0 0" is solved by
  // the empty assignment, while an empty clause is valid input that nothing can satisfy.
  const WellFormedCase cases[] = {
      {"clause across lines", "p cnf 3 2\n1\n-2\n 0 3\n0\n", 10},
      {"comments anywhere", "c first\np cnf 2 1\nc between\n1 2 0\nc after\n", 10},
      {"end marker", "p cnf 2 1\n1 -2 0\n%\n0\n", 10},
      {"tabs and CRLF", "p\tcnf 2 1\r\n1\t2 0\r\n", 10},
      {"no clauses", "p cnf 0 0\n", 10},
      {"an empty clause", "p cnf 1 1\n0\n", 0},
  };
  for (const WellFormedCase& c : cases) {
    const ZelkRun run = zelk({"solve", file("ok.cnf", c.text)});
    EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
  }
}

struct MalformedCase {
  const char* name;
  const char* text;
  // Counted from 1, as it stands in the "path:line: " prefix of the message.
  int line;
  const char* says;
};

TEST_F(ZelkCli, MalformedDimacsNamesFileAndLine) {
  // The line blamed is where the mistake can be seen. Too few clauses point at the header that
  // declared them, too many at the line where the surplus clause starts, and an open clause at the
  // last line, with its first line in the text. A closing newline starts no further line, so two
  // comment lines without a header give 2, and an empty file gives 1. The 32-bit cases lie one
  // past each end of the range, at 2^31 and -2^31 - 1.
  const MalformedCase cases[] = {
      {"no header", "1 2 0\n", 1, "before the 'p cnf"},
      {"only comments", "c nothing\nc here\n", 2, "no 'p cnf"},
      {"empty file", "", 1, "no 'p cnf"},
      {"short header", "c x\np cnf 3\n1 0\n", 2, "malformed header"},
      {"wrong format", "p dnf 3 1\n1 0\n", 1, "malformed header"},
      {"non-numeric header", "p cnf three 1\n1 0\n", 1, "malformed header"},
      {"negative header", "p cnf -3 1\n1 0\n", 1, "malformed header"},
      {"extra header word", "p cnf 3 1 7\n1 0\n", 1, "malformed header"},
      {"second header", "p cnf 3 1\np cnf 3 1\n1 0\n", 2, "second header"},
      {"header again after a clause", "p cnf 3 2\n1 0\np cnf 3 2\n", 3, "second header"},
      {"literal above V", "p cnf 3 1\n1 4 0\n", 2, "literal 4 is outside 1..3"},
      {"negative literal above V", "p cnf 3 1\nc\n-4 0\n", 3, "literal -4 is outside 1..3"},
      {"not an integer", "p cnf 3 1\n1 x2 0\n", 2, "'x2' is not an integer"},
      {"a fraction", "p cnf 3 1\n1.5 0\n", 2, "'1.5' is not an integer"},
      {"beyond 32 bits", "p cnf 3 1\n2147483648 0\n", 2, "'2147483648' does not fit in 32 bits"},
      {"below 32 bits", "p cnf 3 1\n\n-2147483649 0\n", 3, "does not fit in 32 bits"},
      {"beyond 64 bits", "p cnf 3 1\n99999999999999999999 0\n", 2, "does not fit in 32 bits"},
      {"fewer clauses", "c\np cnf 3 3\n1 0\n2 0\n", 2, "declares 3 clauses, but the file has 2"},
      {"more clauses", "p cnf 3 1\n1 0\n\n2\n3 0\n", 4, "more clauses than the 1"},
      {"last clause open", "p cnf 3 1\n1\n2\n", 3, "the last clause (from line 2) does not end"},
  };
  for (const MalformedCase& c : cases) {
    const fs::path path = file("bad.cnf", c.text);
    const ZelkRun run = zelk({"solve", path});
    EXPECT_EQ(run.status, 2) << c.name;
    // The full path is part of the expected prefix, so a message with the right words but the
    // wrong file or line fails.
    const std::string where = path.string() + ":" + std::to_string(c.line) + ": ";
    EXPECT_NE(run.err.find(where), std::string::npos) << c.name << ": " << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.name << ": " << run.err;
    // Unusable input must leave standard output empty, so a program reading it sees no half-made
    // result.
    EXPECT_EQ(run.out, "") << c.name;
  }
}

TEST_F(ZelkCli, StandardInputIsNamedInErrors) {
  // Standard input has no path, so "<stdin>" takes its place before the line number.
  const ZelkRun run = zelk({"solve", "-"}, "p cnf 2 1\n1 3 0\n");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("<stdin>:2: literal 3"), std::string::npos) << run.err;
}

TEST_F(ZelkCli, OutsideTextInMessagesIsEscapedAndShort) {
  struct Case {
    const char* name;
    std::string text;
    std::string says;
  };
  // Far longer than the part of a token that a message quotes, so an uncut copy would show up in
  // the length check below.
  const std::string huge(10'000'000, '7');
  // A quoted token is cut after 40 characters: the x and 39 sevens in the first case, 40 sevens in
  // the second. Bytes that are not printable text appear as \x escapes, so they cannot act on the
  // terminal that shows the message.
  const Case cases[] = {
      {"a 10 MB token", "p cnf 3 1\n1 x" + huge + " 0\n", "'x" + huge.substr(0, 39) + "...'"},
      {"a 10 MB literal", "p cnf 3 1\n" + huge + " 0\n", "'" + huge.substr(0, 40) + "...'"},
      {"control bytes", "p cnf 3 1\n1 \x1b[2J\x07 0\n", "'\\x1b[2J\\x07' is not an integer"},
      {"bytes that are not UTF-8", "p cnf 3 1\n\xff\xfe 0\n", "'\\xff\\xfe' is not an integer"},
  };
  for (const Case& c : cases) {
    const ZelkRun run = zelk({"solve", file("bad.cnf", c.text)});
    EXPECT_EQ(run.status, 2) << c.name;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.name << ": " << run.err.substr(0, 200);
    // Bounds the whole message, path included, and so also catches a long token that is repeated
    // elsewhere in the text.
    EXPECT_LT(run.err.size(), 300u) << c.name;
  }
  const ZelkRun key =
      zelk({"solve", "--challenge", file("c.json", "{\"\\u001b" + huge + "\": 1}")});
  EXPECT_EQ(key.status, 2);
  EXPECT_NE(key.err.find("unknown field '\\x1b" + huge.substr(0, 39) + "...'"), std::string::npos)
      << key.err.substr(0, 200);
  // A raw newline from the argument would break the message in two, so it has to appear as the two
  // characters \n.
  const ZelkRun seed = zelk({"solve", kExample, "--seed", "1\n2"});
  EXPECT_EQ(seed.status, 2);
  EXPECT_NE(seed.err.find("got '1\\n2'"), std::string::npos) << seed.err;
}

// ---- Compressed and unusable input files --------------------------------------

using zelk::test::bzip2_of;
using zelk::test::gzip_of;
using zelk::test::xz_of;

TEST_F(ZelkCli, CompressedDimacsReadsAsThePlainText) {
  const std::string text = read_file(kExample);
  // What each compressed form is compared with. An equal signature means that the solver did the
  // same work, which is stricter than an equal answer.
  const json plain = solve_json({kExample}, "", 10);
  struct Compressor {
    const char* name;
    // A plain function pointer, so that one loop can run the same checks with the three
    // compressors.
    std::string (*compress)(const std::string&);
  };
  for (const Compressor c :
       {Compressor{"gzip", gzip_of}, Compressor{"xz", xz_of}, Compressor{"bzip2", bzip2_of}}) {
    const std::string packed = c.compress(text);
    // By content: the name says nothing, and standard input works alike.
    for (const json& report :
         {solve_json({file("challenge", packed)}), solve_json({"-"}, packed)}) {
      EXPECT_EQ(report["assignment"], plain["assignment"]) << c.name;
      EXPECT_EQ(report["signature"], plain["signature"]) << c.name;
    }
    // Two streams one after the other read as one text, as their tools do.
    const size_t half = text.find('\n', text.size() / 2) + 1;
    // `half` lies just past a newline near the middle, so the two parts join into exactly the
    // original text. A reader that stopped after the first stream would see about half of the
    // clauses the header declares.
    const std::string two = c.compress(text.substr(0, half)) + c.compress(text.substr(half));
    EXPECT_EQ(solve_json({file("two", two)})["assignment"], plain["assignment"]) << c.name;

    // Half of the packed bytes can still give some valid text at first. The call must fail all the
    // same, instead of solving what was read up to the break.
    const ZelkRun cut = zelk({"solve", file("cut", packed.substr(0, packed.size() / 2))});
    EXPECT_EQ(cut.status, 2) << c.name;
    EXPECT_NE(cut.err.find("cut: corrupt or truncated " + std::string(c.name)), std::string::npos)
        << cut.err;
    // A fault inside the text is reported on its line of the decompressed text.
    const ZelkRun bad = zelk({"solve", file("bad", c.compress("p cnf 2 1\n1 3 0\n"))});
    EXPECT_EQ(bad.status, 2) << c.name;
    EXPECT_NE(bad.err.find("bad:2: literal 3 is outside"), std::string::npos) << bad.err;
  }
}

// A few kilobytes that decompress to far more text than a challenge needs:
// read as a stream, they cost time, not memory, up to the input limit.
TEST_F(ZelkCli, ADecompressionBombIsReadAsAStreamUpToTheLimit) {
  const std::string comments(std::string(63, 'c') + '\n', 1);
  std::string text;
  for (int i = 0; i < (1 << 20); ++i) {
    text += comments; // 64 MiB of comment lines
  }
  // The example follows the comments, so the formula is reached only by reading through all the
  // padding.
  const fs::path bomb = file("bomb.gz", gzip_of(text + read_file(kExample)));
  EXPECT_EQ(solve_json({bomb}, "", 10)["outcome"], "solved") << "no cap it is under";
  // 16M is 16 times 2^20, or 16777216. The limit counts decompressed text: the file on disk is far
  // smaller than that and would pass.
  const ZelkRun capped = zelk({"solve", bomb, "--max-input", "16M"});
  EXPECT_EQ(capped.status, 2);
  EXPECT_NE(capped.err.find(bomb.string() + ": more than 16777216 bytes of text"),
            std::string::npos)
      << capped.err;

  // Zero bytes compress very well too, but here no limit is given: the content itself is refused
  // as binary.
  const fs::path zeros = file("zeros.gz", gzip_of(std::string(64 << 20, '\0')));
  const ZelkRun binary = zelk({"solve", zeros});
  EXPECT_EQ(binary.status, 2);
  EXPECT_NE(binary.err.find(zeros.string() + ": binary data"), std::string::npos) << binary.err;
}

// A FIFO that a thread fills with `head`, then with `line` over and over
// until its reader goes: input without an end.
class EndlessFifo {
public:
  // Returns without waiting for a reader, as the blocking open happens in the thread. SIGPIPE is
  // ignored for the whole test process, because its default action would end the process when zelk
  // closes its end.
  EndlessFifo(const fs::path& path, const std::string& head, const std::string& line)
      : path_(path) {
    ::signal(SIGPIPE, SIG_IGN); // the writer learns of the reader's end from EPIPE
    // The FIFO has to exist before the thread starts, or the thread's open would fail and nothing
    // would ever be written.
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // `head` and `line` are copied, as the caller's strings may be gone while the thread still
    // runs. path_ is reached through `this`, so the object must outlive the thread, which the join
    // in the destructor ensures.
    writer_ = std::thread([this, head, line] {
      // Opening a FIFO for writing blocks until someone opens it for reading, so the thread waits
      // here for zelk.
      const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
      std::string block;
      // Gathers at least 65536 bytes to keep the number of writes small: "y\n" is repeated 32768
      // times. `line` must not be empty, or this loop would not end.
      while (block.size() < (1 << 16)) {
        block += line;
      }
      // An empty head writes 0 bytes, which still counts as success, so >= 0 is needed here. The
      // blocks below are not empty and have to write more than 0.
      bool open = fd >= 0 && ::write(fd, head.data(), head.size()) >= 0;
      while (open) {
        // Once the last reader has closed its end, the write returns -1 and the loop ends.
        open = ::write(fd, block.data(), block.size()) > 0;
      }
      ::close(fd);
    });
  }
  // The thread holds a pointer to this object, so a copy at another address could not take it
  // over.
  EndlessFifo(const EndlessFifo&) = delete;
  EndlessFifo& operator=(const EndlessFifo&) = delete;
  // A writer still waiting for a reader is released by one that goes at once.
  ~EndlessFifo() {
    ::close(::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    // A std::thread that is still joinable when destroyed ends the whole program. The short open
    // above makes sure that a writer whose reader never came gets past its own open, so this join
    // returns.
    writer_.join();
  }

private:
  fs::path path_;
  // Empty until the constructor's body has made the FIFO, and joined just once, in the destructor.
  std::thread writer_;
};

TEST_F(ZelkCli, EndlessInputEndsInAnErrorNamingTheFile) {
  struct Case {
    const char* name;
    std::string head;
    std::string line;                 // repeated for ever
    std::vector<std::string> options; // after the input's name
    std::string says;
  };
  // Declares 2^64 - 1 clauses, so the complaint about surplus clauses cannot come before the size
  // limit is reached.
  const std::string claims_all = "p cnf 1 18446744073709551615\n";
  const std::string limit = ": more than 1048576 bytes of text";
  // "yes" and "binary" need no limit, because their first bytes are already wrong. The two cases
  // without a newline show that the limit also works inside a single line: a reader that first
  // gathered the whole line would not come back. Hyperparameters are read by another path, whose
  // message lacks "of text".
  const Case cases[] = {
      {"yes", "", "y\n", {}, ":1: 'y' is not an integer"},
      {"comments", "", "c more\n", {"--max-input", "1M"}, limit},
      {"clauses", claims_all, "1 0\n", {"--max-input", "1M"}, limit},
      {"a line without end", claims_all, "1 ", {"--max-input", "1M"}, limit},
      {"a comment without end", "c", " more", {"--max-input", "1M"}, limit},
      {"binary", "", std::string(1, '\0'), {}, ": binary data"},
      {"hyperparameters", "", "{", {"--max-input", "1M"}, ": more than 1048576 bytes"},
  };
  for (const Case& c : cases) {
    const fs::path path = dir_ / c.name;
    // Lives for one turn. Its destructor ends and joins the writer before the next case makes its
    // own FIFO.
    const EndlessFifo fifo(path, c.head, c.line);
    std::vector<std::string> arguments = {"solve", path.string()};
    // This case feeds the endless input to the option and solves an ordinary formula. Comparing
    // with a std::string compares the characters, where two plain pointers would compare
    // addresses.
    if (c.name == std::string("hyperparameters")) {
      arguments = {"solve", kExample, "--hyperparameters-file", path.string()};
    }
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const ZelkRun run = zelk(arguments);
    EXPECT_EQ(run.status, 2) << c.name;
    EXPECT_NE(run.err.find(path.string() + c.says), std::string::npos) << c.name << ": " << run.err;
  }
  // A plain return rather than a skip, since the FIFO cases above have already been checked.
  if (!fs::exists("/dev/zero")) {
    return;
  }
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"solve", "/dev/zero"},
                                             {"solve", "--challenge", "/dev/zero"},
                                             {"bench-merge", "/dev/zero"}}) {
    const ZelkRun zero = zelk(arguments);
    EXPECT_EQ(zero.status, 2) << arguments[1];
    EXPECT_NE(zero.err.find("/dev/zero: binary data"), std::string::npos) << zero.err;
  }
}

TEST_F(ZelkCli, InputThatIsNoTextSaysWhatItIs) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* says;
  };
  // The executable and zip cases hold zero bytes, so their lengths are given; otherwise the string
  // would end at the first zero. The executable's literal is split after \x7f because the E that
  // follows is a hex digit and would be read as part of the escape.
  const Case cases[] = {
      {"an executable",
       std::string("\x7f"
                   "ELF\x02\x01\x01\0\0\0",
                   10),
       "binary data: not text, nor gzip, xz or bzip2 compressed text"},
      {"zstd", "\x28\xb5\x2f\xfd\x04\x58", "zstd data, which zelk does not read"},
      {"zip", std::string("PK\x03\x04\x14\0", 6), "zip data, which zelk does not read"},
  };
  for (const Case& c : cases) {
    const fs::path path = file("input", c.bytes);
    const ZelkRun run = zelk({"solve", path});
    EXPECT_EQ(run.status, 2) << c.name;
    EXPECT_NE(run.err.find(path.string() + ": " + c.says), std::string::npos) << run.err;
  }
}

TEST_F(ZelkCli, ADirectoryIsNamedAndRefused) {
  fs::create_directory(dir_ / "folder");
  const std::string folder = (dir_ / "folder").string();
  // One case for each way a file name reaches zelk. On Linux a directory can be opened like a file
  // and fails only when it is read, so each way in needs the check.
  const std::vector<std::vector<std::string>> cases = {
      {"solve", folder},
      {"solve", "--challenge", folder},
      {"solve", kExample, "--hyperparameters-file", folder},
      {"bench-merge", folder},
  };
  for (const std::vector<std::string>& arguments : cases) {
    const ZelkRun run = zelk(arguments);
    EXPECT_EQ(run.status, 2) << arguments[1];
    // The whole of standard error is compared, so a second message after the first would fail too.
    EXPECT_EQ(run.err, "zelk: " + folder + ": is a directory, not a file\n") << arguments[1];
  }
}

// ---- JSON challenges ------------------------------------------------------------

std::string challenge_json(const std::string& clauses, const std::string& variables = "1") {
  // Writes three lines, one for each field, and ends with a newline. The test of text after a
  // challenge depends on that count. Both arguments go in as raw JSON, so a caller can pass values
  // that are not valid.
  return "{\"num_variables\": " + variables + ",\n \"seed\": \"" + kZeroSeed +
         "\",\n \"clauses\": " + clauses + "}\n";
}

TEST_F(ZelkCli, JsonChallengeIsSolved) {
  // The clause [-2] makes variable 2 false, and [1, 2] then needs variable 1 true. "10" is the one
  // solution, so the assignment can be compared exactly.
  const json report =
      solve_json({"--challenge", file("c.json", challenge_json("[[1, 2], [-2]]", "2"))}, "", 10);
  EXPECT_EQ(report["outcome"], "solved");
  EXPECT_EQ(report["assignment"], "10");
}

TEST_F(ZelkCli, BadLiteralsReachThePluginAndFailTheCall) {
  // With one variable just 1 and -1 are in range. The JSON reader checks that a literal fits 32
  // bits and leaves its range to the plug-in, so the status is 1 for a failed call, where the
  // DIMACS reader would give 2. -2147483648 is the lowest 32-bit value, whose negation does not
  // fit in 32 bits.
  for (const char* clauses : {"[[0]]", "[[2]]", "[[-2]]", "[[-2147483648]]"}) {
    const json report = solve_json({"--challenge", file("c.json", challenge_json(clauses))}, "", 1);
    EXPECT_EQ(report["outcome"], "error") << clauses;
    EXPECT_EQ(report["error"], kPanic) << clauses;
    EXPECT_EQ(report["reports"], 1) << clauses << ": the all-false report comes first";
    EXPECT_EQ(report["assignment"], "0") << clauses;
  }
}

// Where (line:column) and what a JSON challenge reader says about a bad document.
struct MalformedJsonCase {
  const char* name;
  const char* text;
  // "line:column", both counted from 1.
  const char* where;
  const char* says;
};

TEST_F(ZelkCli, MalformedJsonChallengeNamesFileLineAndColumn) {
  // The position is where the reader noticed the fault. A wrong value is blamed at its first
  // character: in " [4294967296" the number starts in column 3. A missing field is noticed at the
  // closing brace, and text that breaks off is blamed just past its end, so the six characters of
  // {"seed give 1:7.
  const MalformedJsonCase cases[] = {
      {"an array", "\n[1, 2]", "2:1", "expected struct Challenge"},
      {"empty", "", "1:1", "expected struct Challenge"},
      {"missing seed", "{\"num_variables\": 1,\n \"clauses\": []\n}", "3:1",
       "missing field 'seed', expected struct Challenge"},
      {"unknown field", "{\"num_variables\": 1,\n \"colour\": 3}", "2:2",
       "unknown field 'colour', expected field identifier"},
      {"a key that is not a name", "{\n 7: 1}", "2:2", "expected field identifier"},
      {"duplicate field", "{\"num_variables\": 1,\n\"num_variables\": 2}", "2:1",
       "duplicate field"},
      {"literal beyond 32 bits", "{\"clauses\": [[1],\n [4294967296]]}", "2:3", "4294967296"},
      {"fractional literal", "{\"clauses\": [[1.0]]}", "1:15", "1.0"},
      {"literal as a string", "{\"clauses\": [[\"1\"]]}", "1:15", "expected a literal"},
      {"clauses not a sequence", "{\"clauses\": {}}", "1:13", "expected a sequence of clauses"},
      {"negative variables", "{\"num_variables\": -1}", "1:19", "unsigned 64-bit"},
      {"variables beyond 64 bits", "{\"num_variables\":\n18446744073709551616}", "2:1",
       "unsigned 64-bit"},
      {"leading zero", "{\"num_variables\": 01}", "1:20", "leading zero"},
      {"minus without digits", "{\"clauses\": [[-]]}", "1:16", "expected a digit"},
      {"short seed", "{\"seed\":\n\"00ff\"}", "2:1", "64 hex digits"},
      {"seed not hex", "{\"seed\": \"zz\"}", "1:10", "64 hex digits"},
      {"empty seed", "{\"num_variables\": 0, \"seed\": \"\", \"clauses\": []}", "1:30", "seed"},
      {"raw bytes that are not UTF-8", "{\"se\xff\": 1}", "1:5", "invalid UTF-8"},
      {"a control character", "{\"se\tx\": 1}", "1:5", "control character"},
      {"the last control character", "{\"se\x1f\": 1}", "1:5", "control character"},
      {"unknown escape", "{\n\"\\q\": 1}", "2:3", "invalid escape"},
      {"lone trailing surrogate", "{\"seed\": \"\\udc00\"}", "1:12", "unpaired surrogate"},
      {"leading surrogate, bad trailer", "{\"seed\": \"\\ud800\\u0041\"}", "1:12",
       "unpaired surrogate"},
      {"unterminated string", "{\"seed", "1:7", "unterminated string"},
      {"missing comma", "{\"num_variables\": 0\n \"seed\": 1}", "2:2", "expected ',' or '}'"},
      {"unterminated", "{\"clauses\": [[1, 2]", "1:20", "expected ',' or ']'"},
  };
  for (const MalformedJsonCase& c : cases) {
    const fs::path path = file("bad.json", c.text);
    const ZelkRun run = zelk({"solve", "--challenge", path});
    EXPECT_EQ(run.status, 2) << c.name;
    const std::string where = path.string() + ":" + c.where + ": ";
    EXPECT_NE(run.err.find(where), std::string::npos) << c.name << ": " << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.name << ": " << run.err;
  }
  const std::string valid = challenge_json("[]");
  const ZelkRun trailing = zelk({"solve", "--challenge", file("t.json", valid + "\n\n{}")});
  EXPECT_EQ(trailing.status, 2);
  EXPECT_NE(trailing.err.find("t.json:6:1: unexpected a map after the challenge"),
            std::string::npos)
      << trailing.err;
}

// ---- Hyperparameters ------------------------------------------------------------

TEST_F(ZelkCli, HyperparameterTextArrivesByteForByte) {
  // The test plug-in answers a text that begins with "echo:" by returning it as its error. The
  // newline, the tab and the non-ASCII letters would show trimming, re-encoding or a parse and
  // reprint on the way.
  const std::string text = "echo: {\"flips\": 3,\n \"name\": \"gr\u00fc\u00df\"}\t";
  const json inline_text =
      solve_json({kExample, "--plugin", ZELK_TEST_PLUGIN, "--hyperparameters", text}, "", 1);
  EXPECT_EQ(inline_text["outcome"], "error");
  EXPECT_EQ(inline_text["error"], text);
  const json from_file = solve_json(
      {kExample, "--plugin", ZELK_TEST_PLUGIN, "--hyperparameters-file", file("h.json", text)});
  EXPECT_EQ(from_file["error"], text);
  // The challenge comes from a file here because standard input can serve one reader, in this case
  // the hyperparameters.
  const json from_stdin = solve_json({"--challenge", file("c.json", challenge_json("[]")),
                                      "--plugin", ZELK_TEST_PLUGIN, "--hyperparameters-file", "-"},
                                     text);
  EXPECT_EQ(from_stdin["error"], text);
}

TEST_F(ZelkCli, PluginErrorTextCannotForgeALine) {
  // Printed raw, the newline would start a false result line and the carriage return a false v
  // line, which a program reading the output could take for a solution.
  const std::string forged = "echo:oops\ns SATISFIABLE\rv 1 0\n";
  const ZelkRun run =
      zelk({"solve", kExample, "--plugin", ZELK_TEST_PLUGIN, "--hyperparameters", forged});
  EXPECT_EQ(run.status, 1) << run.err;
  // The whole error stays on its one comment line, with the breaks written as \n and \r.
  EXPECT_NE(run.out.find("\nc error: echo:oops\\ns SATISFIABLE\\rv 1 0\\n\n"), std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("\ns SATISFIABLE"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("\nv "), std::string::npos) << run.out;
  // JSON carries the text whole, as its own escapes.
  EXPECT_EQ(
      solve_json({kExample, "--plugin", ZELK_TEST_PLUGIN, "--hyperparameters", forged})["error"],
      forged);
}

TEST_F(ZelkCli, ProductAcceptsAnObjectAndRefusesOtherTexts) {
  // Five bytes with white space on both sides, which the product must accept around the object.
  // The memory held afterwards is then -5.
  const std::string object = " {} \n";
  const json accepted = solve_json({kExample, "--hyperparameters", object}, "", 10);
  EXPECT_EQ(accepted["outcome"], "solved");
  // The plug-in releases the text buffer it never counted as taken.
  EXPECT_EQ(accepted["memory"]["held"], -static_cast<int64_t>(object.size()));
  // The empty text counts as given and is refused, unlike leaving the option out, which the other
  // tests show to be accepted.
  for (const char* text : {"null", "[]", "", "{} x"}) {
    const json refused = solve_json({kExample, "--hyperparameters", text}, "", 1);
    EXPECT_EQ(refused["outcome"], "error") << text;
    EXPECT_EQ(refused["error"], kPanic) << text;
    EXPECT_EQ(refused["reports"], 0) << text << ": the solver is never called";
  }
}

// ---- Calls that end their process -----------------------------------------------

TEST_F(ZelkCli, ACrashIsReportedWithWhatCameBeforeIt) {
  let_child_die();
  struct Case {
    const char* act;
    const char* says;
  };
  // Signal 11 is the segmentation fault on Linux. The two cases cover both ways a process can end
  // without returning from the call: killed, or exiting by itself.
  for (const Case c :
       {Case{"crash", "killed by signal 11"}, Case{"exit", "exited with status 3"}}) {
    const json report =
        solve_json({kExample, "--plugin", ZELK_TEST_PLUGIN, "--hyperparameters", c.act}, "", 1);
    EXPECT_EQ(report["outcome"], "crashed") << c.act;
    EXPECT_NE(report["error"].get<std::string>().find(c.says), std::string::npos)
        << report["error"];
    EXPECT_EQ(report["reports"], 1) << c.act << ": the report before the end is kept";
    EXPECT_EQ(report["assignment"], std::string(300, '0'));
    // The fuel and signature belong to a call that returned or ran out of budget. This one did
    // neither, so null is printed rather than a 0 that would look like a measurement.
    EXPECT_TRUE(report["fuel_used"].is_null());
    EXPECT_TRUE(report["signature"].is_null());
  }
  const ZelkRun human =
      zelk({"solve", kExample, "--plugin", ZELK_TEST_PLUGIN, "--hyperparameters", "crash"});
  EXPECT_EQ(human.status, 1);
  EXPECT_NE(human.out.find("c outcome: crashed\n"), std::string::npos) << human.out;
  EXPECT_NE(human.out.find("\ns UNKNOWN\n"), std::string::npos) << human.out;
}

TEST_F(ZelkCli, AnExhaustedBudgetGivesThePrintedSignature) {
  let_child_die();
  const json report = solve_json(
      {kExample, "--plugin", ZELK_TEST_PLUGIN, "--hyperparameters", "burn", "--fuel", "5000"}, "",
      1);
  EXPECT_EQ(report["outcome"], "out_of_fuel");
  // The top bit is set, so the value is above the signed 64-bit maximum and must be read as
  // unsigned.
  EXPECT_EQ(report["signature"].get<uint64_t>(), 0xF00DFACE12345678u);
  EXPECT_EQ(report["reports"], 1);
  EXPECT_EQ(report["fuel_budget"], 5000);
  // Charged 1000 at a time: the charge that overdrew the budget counts.
  const int64_t used = report["fuel_used"];
  // With charges of 1000, five bring the budget of 5000 to exactly 0, which is not yet overdrawn.
  // The sixth overdraws it, so 6000 are used and -1000 remain.
  EXPECT_EQ(used + report["fuel_remaining"].get<int64_t>(), 5000);
#ifdef ZELK_TEST_SANITIZED
  // The sanitizer's checks add blocks of their own to each turn.
  EXPECT_GT(used, 5000);
  EXPECT_LT(used, 6000);
#else
  EXPECT_EQ(used, 6000);
#endif
  const ZelkRun human = zelk({"solve", kExample, "--plugin", ZELK_TEST_PLUGIN, "--hyperparameters",
                              "burn", "--fuel", "5000"});
  EXPECT_EQ(human.status, 1);
  EXPECT_NE(human.out.find("c outcome: out_of_fuel\n"), std::string::npos) << human.out;
  // The human form prints the signature in decimal, so the expected text is made from the number
  // and not from its hex digits.
  EXPECT_NE(human.out.find("c signature: " + std::to_string(0xF00DFACE12345678u) + "\n"),
            std::string::npos)
      << human.out;
  EXPECT_EQ(human.err.find("Runtime signature"), std::string::npos) << "parsed, not passed on";
}

TEST_F(ZelkCli, TheProductStopsAtItsBudget) {
  let_child_die();
  // Measures how much fuel this formula takes, so the two budgets below follow from the build
  // under test and not from a fixed number.
  const json normal = solve_json({kExample}, "", 10);
  if (normal["fuel_used"] == 0) {
    GTEST_SKIP() << "this build's product is not metered";
  }
  const int64_t needed = normal["fuel_used"];
  // Half of the needed fuel is sure to run out before the solver is done, since the same call
  // repeats the same work.
  const json stopped = solve_json({kExample, "--fuel", std::to_string(needed / 2)}, "", 1);
  EXPECT_EQ(stopped["outcome"], "out_of_fuel");
  EXPECT_TRUE(stopped["signature"].is_number_unsigned());
  EXPECT_NE(stopped["signature"], normal["signature"]) << "stopped part-way";
  EXPECT_EQ(stopped["reports"], 1) << "the all-false report precedes the search";
  // A budget equal to the need is enough: reaching 0 is allowed, and going below it ends the call.
  const json exact = solve_json({kExample, "--fuel", std::to_string(needed)}, "", 10);
  EXPECT_EQ(exact["fuel_remaining"], 0);
  EXPECT_EQ(exact["signature"], normal["signature"]);
}

// ---- Bounded, contained calls -------------------------------------------------------

#ifdef ZELK_TEST_SANITIZED
constexpr bool kSanitized = true; // the sanitizer's shadow memory exceeds any data limit
#else
constexpr bool kSanitized = false;
#endif

struct ContainedCase {
  // Passed as the hyperparameters, by which the test plug-in chooses what to do.
  const char* act;
  std::vector<std::string> options;
  const char* outcome;
  const char* says; // in the error
  // How many reports came before the end. 0 marks the acts that do not report before they are
  // stopped or return.
  uint64_t reports;
  bool sandboxed;      // needs the sandbox: not under the emulator
  bool memory_limited; // needs a data limit: nor under a sanitizer
};

TEST_F(ZelkCli, LimitsAndTheSandboxEndTheCallsThatMeetThem) {
  let_child_die();
  // "crash" under a memory limit must still be "crashed": having a limit does not make each death
  // its fault. "signal" makes a system call that ends the process, while the calls "escape" tries
  // come back refused, so it can return and list them. Its second run, without the sandbox, shows
  // that the same attempts succeed when nothing holds them back.
  const ContainedCase cases[] = {
      // act, options, outcome, error says, reports, sandboxed, memory limited
      {"spin", {"--timeout", "0.3"}, "timeout", "time limit", 1, false, false},
      {"hog", {"--memory-limit", "64M"}, "memory_limit", "memory limit", 1, false, true},
      {"crash", {"--memory-limit", "64M"}, "crashed", "signal 11", 1, false, true},
      {"signal", {}, "sandbox", "the sandbox stopped a system call", 0, true, false},
      {"escape",
       {},
       "error",
       "open refused socket refused process refused thread refused",
       0,
       true,
       false},
      {"escape",
       {"--no-sandbox"},
       "error",
       "open allowed socket allowed process allowed thread allowed",
       0,
       false,
       false},
  };
  for (const ContainedCase& c : cases) {
    // Leaves out single rows and keeps the test going, so the remaining rows are checked in each
    // kind of build.
    if ((c.sandboxed && zelk::test::kEmulated) ||
        (c.memory_limited && (kSanitized || zelk::test::kEmulated))) {
      continue;
    }
    std::vector<std::string> arguments = {kExample, "--plugin", ZELK_TEST_PLUGIN,
                                          "--hyperparameters", c.act};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const json report = solve_json(arguments, "", 1);
    EXPECT_EQ(report["outcome"], c.outcome) << c.act << ": " << report;
    EXPECT_NE(report["error"].get<std::string>().find(c.says), std::string::npos) << report;
    EXPECT_EQ(report["reports"], c.reports) << c.act << ": reports before the end are kept";
    // The processor time is known even for a call that was killed, unlike its fuel.
    EXPECT_TRUE(report["resources"]["cpu_seconds"].is_number()) << report;
  }
}

// A signal to zelk ends the call, not the report: what the call did until
// then is printed, in either form, before zelk exits as the signal says.
TEST_F(ZelkCli, AStopSignalEndsTheCallAndItsReportIsPrinted) {
  let_child_die();
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    for (const bool as_json : {true, false}) {
      std::vector<std::string> arguments = {
          "solve", kExample, "--plugin", ZELK_TEST_PLUGIN, "--hyperparameters", "wait"};
      if (as_json) {
        arguments.push_back("--json");
      }
      fs::remove(dir_ / "stderr"); // the last run's line is no sign of this one
      // Opened anew and truncated for each run, so the output read below cannot come from the run
      // before.
      const int out = ::open((dir_ / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      zelk::test::Background run(ZELK_BINARY, dir_.path(), arguments, out);
      ::close(out);
      zelk::test::wait_for_a_line(dir_ / "stderr"); // "[plug-in] waiting": the call is under way
      // Sent once the plug-in's line has appeared. Earlier, the signal could arrive before the
      // call had made its report, and the count of 1 below would depend on timing.
      run.signal(signal);
      // The shell's convention for a program ended by a signal: SIGINT is 2 and gives 130.
      EXPECT_EQ(run.wait(), 128 + signal) << read_file(dir_ / "stderr");
      const std::string printed = read_file(dir_ / "out");
      if (as_json) {
        const json report = json::parse(printed, nullptr, false);
        // An assertion, because looking up fields in something that is no object would not give a
        // useful failure.
        ASSERT_TRUE(report.is_object()) << printed;
        EXPECT_EQ(report["outcome"], "interrupted");
        EXPECT_NE(report["error"].get<std::string>().find("signal " + std::to_string(signal)),
                  std::string::npos)
            << report["error"];
        EXPECT_EQ(report["reports"], 1) << "the report made before the signal is kept";
        EXPECT_EQ(report["verified"], false);
      } else {
        EXPECT_NE(printed.find("c outcome: interrupted\n"), std::string::npos) << printed;
        EXPECT_NE(printed.find("c reports: 1\n"), std::string::npos) << printed;
        // The s line must come last, so no v line offers the unfinished assignment as a solution.
        EXPECT_TRUE(printed.ends_with("s UNKNOWN\n")) << printed;
      }
    }
  }
}

// The product survives a refused request and returns its panic error value:
// under a limit that is the limit's doing, and said so.
TEST_F(ZelkCli, TheProductStoppedByTheMemoryLimit) {
  if (kSanitized || zelk::test::kEmulated) {
    GTEST_SKIP() << "no data limit applies under a sanitizer or the emulator";
  }
  // The ratio is in thousandths: 20000 variables times 4.267 make 85340 clauses, large enough to
  // exceed the small limit.
  const std::string track = "num_variables=20000,clause_ratio_permille=4267";
  // The limit counts from what the process holds once the plug-in is
  // loaded; this call needs several times 2M.
  const json limited = solve_json({"--track", track, "--memory-limit", "2M"}, "", 1);
  EXPECT_EQ(limited["outcome"], "memory_limit") << limited;
  EXPECT_NE(limited["error"].get<std::string>().find(kPanic), std::string::npos) << limited;
  EXPECT_EQ(limited["reports"], 1) << "the all-false report came before";
  // Unlike a killed call, this one came back with an error value, so its fuel is present although
  // the outcome is the limit.
  EXPECT_GT(limited["fuel_used"].get<int64_t>(), 0) << "the call returned: its figures are known";
  // The same challenge with ample memory must not be put down to the limit. Whether it is solved
  // does not matter, so no status is given.
  const json ample = solve_json({"--track", track, "--memory-limit", "1G"});
  EXPECT_NE(ample["outcome"], "memory_limit") << ample;
}

TEST_F(ZelkCli, AnEmulatorThatCannotApplyTheSandboxRefusesTheCall) {
  if (!zelk::test::kEmulated) {
    GTEST_SKIP() << "native: the sandbox applies";
  }
  // Must be set before the run, or the fixture would turn the sandbox off and the call would go
  // ahead.
  keep_sandbox_ = true;
  const json report = solve_json({kExample}, "", 1);
  EXPECT_EQ(report["outcome"], "sandbox");
  EXPECT_NE(report["error"].get<std::string>().find("--no-sandbox"), std::string::npos) << report;
  EXPECT_EQ(report["reports"], 0) << "the plug-in is never called uncontained";
}

TEST_F(ZelkCli, ThePluginIsLoadedInTheChild) {
  let_child_die();
  struct Case {
    const char* on_load;
    const char* says;
  };
  // The status 4 differs from the 3 that the "exit" act gives during a call, so the message cannot
  // come from the wrong stage.
  for (const Case c : {Case{"crash", "failed while loading: its process killed by signal 11"},
                       Case{"exit", "failed while loading: its process exited with status 4"}}) {
    // The plug-in acts on this variable while it is being loaded, before it could see its
    // hyperparameters. The assignment replaces the value of the turn before.
    environment_ = {std::string("ZELK_TEST_ON_LOAD=") + c.on_load};
    const json report = solve_json({kExample, "--plugin", ZELK_TEST_PLUGIN}, "", 1);
    EXPECT_EQ(report["outcome"], "crashed") << c.on_load;
    const std::string error = report["error"];
    EXPECT_NE(error.find(ZELK_TEST_PLUGIN), std::string::npos) << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
  environment_ = {"ZELK_TEST_ON_LOAD=print"};
  const ZelkRun printing = zelk({"solve", kExample, "--plugin", ZELK_TEST_PLUGIN, "--json"});
  EXPECT_EQ(printing.status, 0) << printing.err; // its all-true report is no solution
  // What the plug-in prints while loading must go to standard error, or it would stand beside the
  // object and spoil the JSON.
  EXPECT_TRUE(json::parse(printing.out, nullptr, false).is_object()) << printing.out;
  EXPECT_NE(printing.err.find("[plug-in] printed while loading\n"), std::string::npos)
      << printing.err;
}

// A call's seconds run from its start: a plug-in that takes a second to
// load does not lend it to its call, and a call that never starts counts
// from the fork (here, to its time limit).
TEST_F(ZelkCli, SecondsCountFromTheCallsStart) {
  let_child_die();
  environment_ = {"ZELK_TEST_ON_LOAD=slow"};
  // Measures the whole run from outside, loading included, to compare with the seconds that zelk
  // reports for the call.
  const auto began = std::chrono::steady_clock::now();
  const json loaded = solve_json({kExample, "--plugin", ZELK_TEST_PLUGIN}, "", 0);
  const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - began;
  // If the load had not been slow, the next check would pass without showing anything.
  ASSERT_GE(waited.count(), 1.0) << "the constructor took its second";
  EXPECT_LT(loaded["seconds"].get<double>(), 1.0) << loaded;
  // The limit of 0.5 seconds ends during the one-second load, so the time limit covers loading as
  // well, and the call itself never starts.
  const json stopped =
      solve_json({kExample, "--plugin", ZELK_TEST_PLUGIN, "--timeout", "0.5"}, "", 1);
  EXPECT_EQ(stopped["outcome"], "timeout") << stopped;
  EXPECT_GE(stopped["seconds"].get<double>(), 0.5) << stopped;
}

TEST_F(ZelkCli, PluginOutputIsPassedOnMarkedAndCut) {
  const ZelkRun run = zelk(
      {"solve", kExample, "--plugin", ZELK_TEST_PLUGIN, "--hyperparameters", "flood", "--json"});
  EXPECT_EQ(run.status, 0) << run.err.substr(0, 200);
  EXPECT_TRUE(json::parse(run.out, nullptr, false).is_object()) << "stdout holds zelk's only";
  // Position 0 means that the mark comes before the plug-in's first byte.
  EXPECT_EQ(run.err.rfind("[plug-in] xxx", 0), 0u) << run.err.substr(0, 100);
  // 1 MiB of the plug-in's own text plus 64 KiB for the marks and the notes about the cut. The
  // lower bound that follows makes sure the text was cut near the limit and not thrown away.
  EXPECT_LT(run.err.size(), (1u << 20) + 64 * 1024) << "cut at 1 MiB, marks aside";
  EXPECT_GT(run.err.size(), 1u << 19);
  EXPECT_NE(run.err.find("output cut here"), std::string::npos);
  EXPECT_NE(run.err.find("more bytes not shown"), std::string::npos);
}

TEST_F(ZelkCli, BadLimitsAreUsageErrorsNamingTheOption) {
  // The timeout takes a plain decimal number above 0, with no exponent and no bare final point.
  // The memory limit takes a whole number with an optional unit. 9999999999G is about 1.07 * 10^19
  // bytes, above the signed 64-bit maximum, and 18446744073709551616 is 2^64.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"--timeout", "0"},
      {"--timeout", "-1"},
      {"--timeout", "1e3"},
      {"--timeout", "1."},
      {"--timeout", "soon"},
      {"--timeout", ""},
      {"--timeout", "99999999"},
      {"--memory-limit", "0"},
      {"--memory-limit", "-5M"},
      {"--memory-limit", "12X"},
      {"--memory-limit", "1.5G"},
      {"--memory-limit", "M"},
      {"--memory-limit", "9999999999G"},
      {"--memory-limit", "18446744073709551616"},
  };
  for (const auto& [option, value] : cases) {
    for (const char* command : {"solve", "bench"}) {
      // "bench" needs a track where "solve" takes a file. The rest is the same, so both commands
      // must refuse the same values.
      const std::vector<std::string> arguments =
          std::string(command) == "solve"
              ? std::vector<std::string>{"solve", kExample, option, value}
              : std::vector<std::string>{"bench", "--track",
                                         "num_variables=20,clause_ratio_permille=4000", option,
                                         value};
      const ZelkRun run = zelk(arguments);
      EXPECT_EQ(run.status, 2) << command << " " << option << " '" << value << "': " << run.err;
      EXPECT_NE(run.err.find(option + ": "), std::string::npos) << run.err;
      EXPECT_EQ(run.out, "") << option << " " << value;
    }
  }
}

// ---- Generated challenges ---------------------------------------------------------

const char kTrack[] = "num_variables=300,clause_ratio_permille=4000";

TEST_F(ZelkCli, GeneratedDimacsSolvesLikeTheTrackItself) {
  // The seed is decimal here and in hex further down, so the comparisons also show that both forms
  // mean the same challenge.
  const ZelkRun generated = zelk({"generate", "--track", kTrack, "--seed", "7"});
  ASSERT_EQ(generated.status, 0) << generated.err;
  EXPECT_EQ(generated.out.rfind("c ", 0), 0u) << "comment lines first";
  const std::string seed_hex = "07" + std::string(62, '0');
  EXPECT_NE(generated.out.find("\nc track: " + std::string(kTrack) + "\n"), std::string::npos);
  EXPECT_NE(generated.out.find("\nc seed: " + seed_hex + "\n"), std::string::npos);
  // 300 variables at 4000 thousandths make 1200 clauses. The next check counts them independently
  // of this header.
  EXPECT_NE(generated.out.find("\np cnf 300 1200\n"), std::string::npos);
  EXPECT_EQ(clauses_of(generated.out).size(), 1200u);

  // The formula goes through text and back, with the seed given again as an option. The run must
  // then match the direct one down to fuel, signature and memory, so the text form changes neither
  // the order of clauses nor that of literals.
  const json piped = solve_json({"-", "--seed", "7"}, generated.out);
  const json direct = solve_json({"--track", kTrack, "--seed", seed_hex});
  EXPECT_EQ(piped["outcome"], "solved");
  for (const char* key :
       {"outcome", "reports", "assignment", "verified", "fuel_used", "signature", "memory"}) {
    EXPECT_EQ(piped[key], direct[key]) << key;
  }

  // The relative name is resolved in the scratch folder, the run's working directory.
  const ZelkRun to_file =
      zelk({"generate", "--track", kTrack, "--seed", seed_hex, "-o", "generated.cnf"});
  EXPECT_EQ(to_file.status, 0) << to_file.err;
  EXPECT_EQ(to_file.out, "");
  EXPECT_EQ(read_file(dir_ / "generated.cnf"), generated.out) << "the same seed, either form";
  // A generator that ignored its seed would pass the equality above but not this.
  EXPECT_NE(zelk({"generate", "--track", kTrack, "--seed", "8"}).out, generated.out);
}

TEST_F(ZelkCli, TracksTheGeneratorCannotBuildAreUsageErrors) {
  struct Case {
    const char* track;
    const char* says;
  };
  // The range check looks at the low 32 bits as a signed number: 4294967295 reads as -1, and
  // 4294967296 as 0. 18446744069414584321 is 2^64 - 2^32 + 1, whose low bits are 1, so it passes
  // that check and is stopped by the memory it would need. "3oo" has letters in place of zeros.
  const Case cases[] = {
      {"num_variables=0,clause_ratio_permille=4000", "must be 1 to 2147483646 (here 0)"},
      {"num_variables=2147483647,clause_ratio_permille=1", "(here 2147483647)"},
      {"num_variables=4294967296,clause_ratio_permille=1", "low 32 bits"},
      {"num_variables=4294967295,clause_ratio_permille=1", "(here -1)"},
      {"num_variables=2147483646,clause_ratio_permille=4294967295", "of memory"},
      {"num_variables=18446744069414584321,clause_ratio_permille=1000", "of memory"},
      {"num_variables=300", "missing key clause_ratio_permille"},
      {"num_variables=3oo,clause_ratio_permille=4000", "key=value"},
  };
  for (const Case& c : cases) {
    // Both commands build the challenge from the track, so both must refuse it before printing
    // anything.
    for (const char* command : {"generate", "solve"}) {
      const ZelkRun run = zelk({command, "--track", c.track, "--seed", "1"});
      EXPECT_EQ(run.status, 2) << command << " " << c.track << "\n" << run.err;
      EXPECT_NE(run.err.find("--track: "), std::string::npos) << run.err;
      EXPECT_NE(run.err.find(c.says), std::string::npos) << c.track << ": " << run.err;
      EXPECT_EQ(run.out, "") << command << " " << c.track;
    }
  }
}

// ---- Usage ------------------------------------------------------------------------

TEST_F(ZelkCli, PluginHelpIsPrinted) {
  const ZelkRun run = zelk({"help"});
  EXPECT_EQ(run.status, 0) << run.err;
  // The text comes from the plug-in and is passed through unchanged, with one newline at its end.
  EXPECT_EQ(run.out, "No help information available.\n");
}

TEST_F(ZelkCli, HelpDocumentsEveryOption) {
  const ZelkRun solve_help = zelk({"solve", "--help"});
  EXPECT_EQ(solve_help.status, 0);
  for (const char* option : {"FILE", "--challenge", "--track", "--seed", "--fuel", "1000000000000",
                             "--hyperparameters", "--hyperparameters-file", "--plugin", "--json",
                             "--timeout", "--memory-limit", "--no-sandbox", "resources"}) {
    EXPECT_NE(solve_help.out.find(option), std::string::npos) << option;
  }
  const ZelkRun generate_help = zelk({"generate", "--help"});
  EXPECT_EQ(generate_help.status, 0);
  for (const char* option : {"--track", "--seed", "--output"}) {
    EXPECT_NE(generate_help.out.find(option), std::string::npos) << option;
  }
  const ZelkRun top = zelk({"--help"});
  EXPECT_EQ(top.status, 0);
  for (const char* word : {"solve", "generate", "help", "Exit status"}) {
    EXPECT_NE(top.out.find(word), std::string::npos) << word;
  }
}

// A result that could not be written is a failure, whatever the call did.
TEST_F(ZelkCli, AFailedWriteIsAnErrorNamingTheOutput) {
  if (!fs::exists("/dev/full")) {
    GTEST_SKIP() << "no /dev/full here";
  }
  // /dev/full accepts an open and fails writes for lack of space. The cases cover results, help
  // and generated text, in short and longer outputs.
  const std::vector<std::vector<std::string>> cases = {
      {"solve", kExample},
      {"solve", kExample, "--json"},
      {"generate", "--track", kTrack, "--seed", "1"},
      {"help"},
      {"--help"},
      {"solve", "--help"},
      {"bench", "--track", kTrack, "--seeds", "3"},
      {"bench", "--track", kTrack, "--seeds", "3", "--json"},
  };
  for (const std::vector<std::string>& arguments : cases) {
    // The fixture's zelk() has no parameter for the output device, so run_in is called directly,
    // with the same treatment of the sandbox under an emulator.
    zelk::test::RunOptions options;
    options.out_device = "/dev/full";
    const ZelkRun run = zelk::test::run_in(
        dir_, ZELK_BINARY, zelk::test::unsandboxed_when_emulated(arguments), options);
    // The status is 1 even where a successful write would have meant 10 for a solved formula or 0
    // for help.
    EXPECT_EQ(run.status, 1) << arguments[0] << " " << arguments.back();
    EXPECT_EQ(run.err, "zelk: standard output: cannot write: No space left on device\n")
        << arguments[0];
  }
  // With -o the message names the file given, not standard output.
  const ZelkRun to_file = zelk({"generate", "--track", kTrack, "--seed", "1", "-o", "/dev/full"});
  EXPECT_EQ(to_file.status, 1);
  EXPECT_EQ(to_file.err, "zelk: /dev/full: cannot write: No space left on device\n");
}

TEST_F(ZelkCli, FuelIsReadStrictly) {
  const std::string range = "--fuel: expected a whole number from 0 to 9223372036854775807, got ";
  // The second text is one past the signed 64-bit maximum, the first is 2^64. Signs, spaces, hex
  // and exponents are refused even where a lenient parser would find a number in them.
  for (const char* text : {"18446744073709551616", "9223372036854775808", "0x10", "1e3", "abc",
                           "-1", "+5", " 5", "5 ", ""}) {
    const ZelkRun run = zelk({"solve", kExample, "--fuel", text});
    EXPECT_EQ(run.status, 2) << text;
    EXPECT_EQ(run.err, "zelk: " + range + "'" + text + "'\n") << text;
  }
  // Leading zeros are decimal, not octal.
  EXPECT_EQ(solve_json({kExample, "--fuel", "0100000"})["fuel_budget"], 100000);
  // The upper end itself is accepted, so the range in the message includes it.
  EXPECT_EQ(solve_json({kExample, "--fuel", "9223372036854775807"})["fuel_budget"], INT64_MAX);
}

// A slip of the keyboard in a command or option gets the word it likely
// meant; a word that is like nothing known gets no guess.
TEST_F(ZelkCli, AMistypedWordGetsTheNearestOne) {
  struct Case {
    std::vector<std::string> arguments;
    std::string hint; // empty: no guess
  };
  // The guess depends on the command: "--seeds" exists for bench, but under solve the nearest
  // option is "--seed". A value joined with "=" is taken off before the comparison, so "--jobz=2"
  // is quoted without it. The last two words are far from anything known and get no hint.
  const std::vector<Case> cases = {
      {{"solv", kExample}, "unknown command 'solv': did you mean 'solve'?"},
      {{"bnech", "--track", kTrack}, "unknown command 'bnech': did you mean 'bench'?"},
      {{"bench-merg", "x.jsonl"}, "unknown command 'bench-merg': did you mean 'bench-merge'?"},
      {{"--versoin"}, "unknown option '--versoin': did you mean '--version'?"},
      {{"solve", kExample, "--seeds", "3"}, "unknown option '--seeds': did you mean '--seed'?"},
      {{"solve", kExample, "--fuel=5", "--jsno"},
       "unknown option '--jsno': did you mean '--json'?"},
      {{"bench", "--track", kTrack, "--jobz=2"}, "unknown option '--jobz': did you mean '--jobs'?"},
      {{"frobnicate"}, ""},
      {{"solve", kExample, "--frobnicate"}, ""},
  };
  for (const Case& c : cases) {
    const ZelkRun run = zelk(c.arguments);
    EXPECT_EQ(run.status, 2) << c.arguments[0];
    // The run must fail in both branches; only the suggestion is absent.
    if (c.hint.empty()) {
      EXPECT_EQ(run.err.find("did you mean"), std::string::npos) << run.err;
    } else {
      EXPECT_NE(run.err.find("zelk: " + c.hint + "\n"), std::string::npos) << run.err;
    }
  }
}

TEST_F(ZelkCli, BadUsageExitsWithTwo) {
  // A valid challenge, so the cases that use it fail because of how the options are combined.
  const std::string json_file = file("c.json", challenge_json("[]"));
  // The groups are a missing or doubled input, a missing track or seed for generate, standard
  // input claimed twice, a seed beside a challenge that carries its own, malformed or overflowing
  // numbers, files that cannot be used, and unknown words. 63 zeros is one digit short of a full
  // hex seed and is refused instead of being padded.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"solve"},
      {"solve", kExample, "--challenge", json_file},
      {"solve", kExample, "--track", kTrack},
      {"solve", "--track", kTrack, "--challenge", json_file},
      {"generate", "--track", kTrack},
      {"generate", "--seed", "1"},
      {"solve", "-", "--hyperparameters-file", "-"},
      {"solve", "--challenge", json_file, "--seed", "1"},
      {"solve", kExample, "--seed", "0x12"},
      {"solve", kExample, "--seed", std::string(63, '0')},
      {"solve", kExample, "--seed", "18446744073709551616"},
      {"solve", kExample, "--fuel", "-1"},
      {"solve", kExample, "--hyperparameters", "{}", "--hyperparameters-file", json_file},
      {"solve", kExample, "--plugin", "no-such-plugin.so"},
      {"solve", "no-such-file.cnf"},
      {"solve", kExample, "--frobnicate"},
      {"help", "--plugin", json_file},
      {"unknown-command"},
  };
  for (const std::vector<std::string>& arguments : cases) {
    // Joins the words so that a failure shows which command line it was. The first case is empty
    // and so has no word to name it by.
    std::string line;
    for (const std::string& word : arguments) {
      line += word + " ";
    }
    const ZelkRun run = zelk(arguments);
    EXPECT_EQ(run.status, 2) << line << "\n" << run.err;
    // A bare status 2 is not enough: the user must be told something on standard error.
    EXPECT_FALSE(run.err.empty()) << line;
  }
}

} // namespace
