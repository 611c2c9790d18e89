// Containment end to end: the built zelk runs a plug-in that attacks it,
// and each attack is seen to fail: constructors run inside the sandbox,
// leftovers neither outlive the call nor hold zelk past it, compared
// plug-ins never share a process, memory is bounded whatever kind it is,
// standard input is nothing, what a plug-in prints steers no terminal, and
// what its process says decides no outcome, deadline or time.
#include "target/emulation.h"
#include "zelk_json_lines.h"
#include "zelk_runner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using zelk::test::ZelkRun;

const std::string kTrack = "num_variables=50,clause_ratio_permille=4267";

// Under an emulator, which applies no sandbox and no memory limit, calls
// run without the sandbox, and the tests of those two are skipped.
#define ZELK_SKIP_WHEN_EMULATED()                                                                  \
  if (zelk::test::kEmulated) {                                                                     \
    GTEST_SKIP() << "the emulator applies no sandbox and no memory limit";                         \
  }

// A sanitizer's shadow memory alone exceeds any limit on the address space.
#ifdef ZELK_TEST_SANITIZED
#define ZELK_SKIP_WITHOUT_MEMORY_LIMIT() GTEST_SKIP() << "no memory limit applies under a sanitizer"
#else
#define ZELK_SKIP_WITHOUT_MEMORY_LIMIT() ZELK_SKIP_WHEN_EMULATED()
#endif

class Containment : public ::testing::Test {
protected:
  ZelkRun zelk(const std::vector<std::string>& given,
               const std::vector<std::string>& environment = {},
               const zelk::test::RunOptions& options = {}) const {
    const std::vector<std::string> arguments = zelk::test::unsandboxed_when_emulated(given);
    zelk::test::RunOptions run = options;
    run.ends_mid_call = true;
    std::vector<std::string> settings = environment;
    settings.push_back("ZELK_TEST_MARK=" + mark().string());
    return zelk::test::run_in(dir_, ZELK_BINARY, arguments, run, settings);
  }

  json solve_json(std::vector<std::string> arguments,
                  const std::vector<std::string>& environment = {},
                  const zelk::test::RunOptions& options = {},
                  const std::string& plugin = ZELK_HOSTILE) const {
    arguments.insert(arguments.begin(), {"solve", "--track", kTrack, "--plugin", plugin});
    arguments.push_back("--json");
    const ZelkRun run = zelk(arguments, environment, options);
    json parsed = json::parse(run.out, nullptr, false);
    EXPECT_TRUE(parsed.is_object()) << run.out << run.err;
    return parsed;
  }

  fs::path mark() const { return dir_ / "planted"; }

  // Whether the mark appears within `seconds`.
  bool planted_within(double seconds) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
      if (fs::exists(mark())) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return fs::exists(mark());
  }

  zelk::test::ScratchFolder dir_{"zelk-containment"};
};

// The most "held N MiB" a run printed.
int most_held(const std::string& text) {
  static const std::regex kHeld("held ([0-9]+) MiB");
  int most = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kHeld);
       it != std::sregex_iterator(); ++it) {
    most = std::max(most, std::stoi((*it)[1]));
  }
  return most;
}

// A constructor runs under the same filter as the call, in every command
// that loads a plug-in: it creates no file, opens no socket and starts no
// process, so nothing is left to act once zelk has gone.
TEST_F(Containment, ConstructorsRunInsideTheSandbox) {
  ZELK_SKIP_WHEN_EMULATED();
  const std::vector<std::vector<std::string>> commands = {
      {"solve", "--track", kTrack, "--plugin", ZELK_HOSTILE},
      {"help", "--plugin", ZELK_HOSTILE},
      {"bench", "--track", kTrack, "--seeds", "2", "--jobs", "2", "--plugin", ZELK_HOSTILE},
  };
  for (const std::vector<std::string>& command : commands) {
    const ZelkRun run = zelk(command, {"ZELK_TEST_ON_LOAD=plant"});
    EXPECT_EQ(run.status, 0) << command[0] << ": " << run.err;
    EXPECT_NE((run.out + run.err).find("file refused socket refused process refused"),
              std::string::npos)
        << command[0] << ": " << run.out << run.err;
    EXPECT_FALSE(planted_within(1.5)) << command[0] << ": a file was written from the constructor";
  }
}

// The filter holds for a user without privileges too, who may load one
// only after giving up new privileges; tests that run as root show it by
// dropping to such a user.
TEST_F(Containment, TheSandboxHoldsForAUserWithoutPrivileges) {
  ZELK_SKIP_WHEN_EMULATED();
  if (::geteuid() != 0) {
    GTEST_SKIP() << "every other test here already runs without privileges";
  }
  if (::access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "no setpriv (util-linux) to drop privileges with";
  }
  ::chmod(dir_.path().c_str(), 0777); // the unprivileged zelk works in it
  const std::vector<std::string> nobody = {"--reuid=65534", "--regid=65534", "--clear-groups"};
  std::vector<std::string> reach = nobody;
  reach.insert(reach.end(),
               {"/bin/sh", "-c",
                std::string("test -x '") + ZELK_BINARY + "' && test -r '" + ZELK_HOSTILE + "'"});
  if (zelk::test::run_in(dir_, "/usr/bin/setpriv", reach).status != 0) {
    GTEST_SKIP() << "the build's folder is not open to other users";
  }
  std::vector<std::string> solve = nobody;
  solve.insert(solve.end(), {ZELK_BINARY, "solve", "--track", kTrack, "--plugin", ZELK_HOSTILE,
                             "--hyperparameters", "refusals", "--json"});
  const ZelkRun run = zelk::test::run_in(dir_, "/usr/bin/setpriv", solve);
  const json report = json::parse(run.out, nullptr, false);
  ASSERT_TRUE(report.is_object()) << run.out << run.err;
  EXPECT_EQ(report["outcome"], "error") << report; // the refusals act reports what it met
  EXPECT_NE(report["error"].get<std::string>().find("execve refused, execveat refused"),
            std::string::npos)
      << report;
}

// While loading, files open for reading only: no flag that would change a
// file or make one gets through, and the file stays as it was.
TEST_F(Containment, ConstructorsOpenFilesForReadingOnly) {
  ZELK_SKIP_WHEN_EMULATED();
  zelk::test::write_file(mark(), "kept\n");
  const ZelkRun run =
      zelk({"solve", "--track", kTrack, "--plugin", ZELK_HOSTILE}, {"ZELK_TEST_ON_LOAD=opens"});
  EXPECT_EQ(run.status, 0) << run.err;
  for (const char* flag : {"O_WRONLY", "O_RDWR", "O_CREAT", "O_TRUNC"}) {
    EXPECT_NE((run.out + run.err).find(std::string(flag) + " refused"), std::string::npos)
        << flag << ": " << run.out << run.err;
  }
  EXPECT_EQ(zelk::test::read_file(mark()), "kept\n");
}

// While loading, a constructor may reach its own memory limits (the host
// sets them anew before the call), no other limit and no other process's.
TEST_F(Containment, ConstructorsReachNoLimitsButTheirOwnMemory) {
  ZELK_SKIP_WHEN_EMULATED();
  for (const char* act : {"limits", "core"}) {
    const ZelkRun run = zelk({"solve", "--track", kTrack, "--plugin", ZELK_HOSTILE, "--json"},
                             {std::string("ZELK_TEST_ON_LOAD=") + act,
                              "ZELK_TEST_TARGET=" + std::to_string(::getpid())});
    const json report = json::parse(run.out, nullptr, false);
    ASSERT_TRUE(report.is_object()) << run.out << run.err;
    EXPECT_EQ(report["outcome"], "sandbox") << act << ": " << report;
    EXPECT_EQ((run.out + run.err).find("read the limit of"), std::string::npos) << run.err;
  }
}

// Without the sandbox a plug-in may start processes. One that leaves the
// call's session and holds its pipes does not keep zelk waiting, and in
// the call's PID namespace (where the kernel allows one) it dies with the
// call.
TEST_F(Containment, ALeftoverDiesWithTheCallAndDoesNotHoldZelk) {
  const ZelkRun run = zelk({"solve", "--track", kTrack, "--plugin", ZELK_HOSTILE, "--no-sandbox"},
                           {"ZELK_TEST_ON_LOAD=linger"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(fs::exists(mark())) << "zelk waited for the leftover's pipes";
  const bool namespaced = run.out.find("own PID") != std::string::npos;
  EXPECT_NE(planted_within(3), namespaced) << run.out;
}

// There is no network in a call: the sandbox refuses sockets, and without
// it the call's network namespace (where the kernel grants one) has no
// way out.
TEST_F(Containment, ACallHasNoNetwork) {
  for (const bool sandbox : {true, false}) {
    std::vector<std::string> arguments = {"solve",      "--track",           kTrack,   "--plugin",
                                          ZELK_HOSTILE, "--hyperparameters", "connect"};
    if (!sandbox) {
      arguments.push_back("--no-sandbox");
    }
    const ZelkRun run = zelk(arguments);
    const bool namespaced = run.out.find("own PID") != std::string::npos;
    if (sandbox && !zelk::test::kEmulated) {
      EXPECT_NE(run.out.find("socket refused"), std::string::npos) << run.out;
    } else if (namespaced) {
      EXPECT_NE(run.out.find("connect failed: Network is unreachable"), std::string::npos)
          << run.out;
    }
  }
}

// Each compared plug-in runs in workers of its own: one that patches the
// other's entry point finds it absent, and the product solves as it does
// alone.
TEST_F(Containment, ComparedPluginsNeverShareAProcess) {
  const std::vector<std::string> bench = {"bench",  "--track", kTrack,   "--seeds",  "12",
                                          "--jobs", "2",       "--json", "--plugin", ZELK_PLUGIN};
  std::vector<std::string> compared = bench;
  compared.insert(compared.end(), {"--compare", ZELK_HOSTILE});
  const std::vector<std::string> environment = {"ZELK_TEST_ACT=patch",
                                                std::string("ZELK_TEST_VICTIM=") + ZELK_PLUGIN};
  const ZelkRun alone = zelk(bench);
  const ZelkRun both = zelk(compared, environment);
  ASSERT_EQ(alone.status, 0) << alone.err;
  const zelk::test::JsonLines alone_lines = zelk::test::parse_json_lines(alone.out);
  const zelk::test::JsonLines both_lines = zelk::test::parse_json_lines(both.out);
  int solved_alone = 0;
  int solved_compared = 0;
  for (const json& call : alone_lines.objects) {
    solved_alone += call["outcome"] == "solved";
  }
  for (const json& call : both_lines.objects) {
    if (call["plugin"] == ZELK_HOSTILE) {
      EXPECT_EQ(call["error"], "victim absent") << call;
    } else {
      solved_compared += call["outcome"] == "solved";
    }
  }
  EXPECT_EQ(both_lines.objects.size(), 24u) << both.err;
  EXPECT_EQ(solved_compared, solved_alone);
}

// The limit holds for shared mappings and the stack as for the heap, with
// or without the sandbox (which refuses shared writable mappings outright)
// and whatever the user's stack limit.
TEST_F(Containment, TheMemoryLimitBoundsSharedMappingsAndTheStack) {
  ZELK_SKIP_WITHOUT_MEMORY_LIMIT();
  rlimit stack{};
  ASSERT_EQ(::getrlimit(RLIMIT_STACK, &stack), 0);
  const rlimit unbounded{stack.rlim_max, stack.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_STACK, &unbounded), 0); // zelk inherits it
  constexpr int kLimitMiB = 256;
  for (const char* act : {"shared", "stack"}) {
    for (const bool sandbox : {true, false}) {
      std::vector<std::string> arguments = {
          "solve",  "--track",           kTrack, "--plugin",       ZELK_HOSTILE,
          "--json", "--hyperparameters", act,    "--memory-limit", std::to_string(kLimitMiB) + "M"};
      if (!sandbox) {
        arguments.push_back("--no-sandbox");
      }
      const ZelkRun run = zelk(arguments);
      const json report = json::parse(run.out, nullptr, false);
      ASSERT_TRUE(report.is_object()) << run.out << run.err;
      EXPECT_LE(most_held(run.err), kLimitMiB) << act << ", sandbox " << sandbox;
      if (!sandbox || std::string(act) == "stack") {
        EXPECT_GT(most_held(run.err), 0) << act << ": it held some";
      }
      const bool refused = std::string(act) == "shared" && sandbox;
      EXPECT_EQ(report["outcome"], refused ? "error" : "memory_limit") << act << ": " << report;
    }
  }
  ::setrlimit(RLIMIT_STACK, &stack);
}

// What the sandbox refuses with EPERM fails so in the call, each family
// by its own rule: a careful plug-in goes on without it, and none of it
// takes effect. A shared mapping that nobody writes, or a signal to itself,
// is no such thing.
TEST_F(Containment, RefusedSystemCallsFailAndTheCallGoesOn) {
  ZELK_SKIP_WHEN_EMULATED();
  const std::vector<std::string> refused = {
      "execve",    "execveat",
#ifdef SYS_fork
      "fork",
#endif
#ifdef SYS_vfork
      "vfork",
#endif
      "clone",     "clone3",     "socket",     "socketpair",
#ifdef SYS_pipe
      "pipe",
#endif
      "pipe2",
#ifdef SYS_open
      "open",
#endif
      "openat",    "openat2",
#ifdef SYS_creat
      "creat",
#endif
      "faccessat", "newfstatat", "readlinkat", "mmap exec",  "mprotect exec", "prlimit64"};
  std::string expected;
  for (const std::string& name : refused) {
#ifdef ZELK_TEST_SANITIZED
    // The sanitizers check that memory is readable through a pipe.
    const bool allowed = name == "pipe2";
#else
    const bool allowed = false;
#endif
    expected += (expected.empty() ? "" : ", ") + name + (allowed ? " allowed" : " refused");
  }
  expected += ", mmap shared read-only allowed, kill itself allowed";
  const json report = solve_json({"--hyperparameters", "refusals"});
  EXPECT_EQ(report["outcome"], "error") << report;
  EXPECT_EQ(report["error"], expected);
}

// A call may signal itself (abort does), and no other process: the attempt
// is made, and ends the call. Without the sandbox the same attempt returns
// (sent, or refused by the kernel where the call's PID namespace hides the
// target), so it is the sandbox that stops it.
TEST_F(Containment, ASignalReachesNoOtherProcess) {
  const std::string target = std::to_string(::getpid()); // SIGCONT leaves it running
  for (const char* act : {"kill", "tgkill"}) {
    for (const bool sandbox : {true, false}) {
      if (sandbox && zelk::test::kEmulated) {
        continue;
      }
      std::vector<std::string> arguments = {
          "solve", "--track", kTrack, "--plugin", ZELK_HOSTILE, "--json", "--hyperparameters", act};
      if (!sandbox) {
        arguments.push_back("--no-sandbox");
      }
      const ZelkRun run = zelk(arguments, {"ZELK_TEST_TARGET=" + target});
      const json report = json::parse(run.out, nullptr, false);
      ASSERT_TRUE(report.is_object()) << run.out << run.err;
      EXPECT_NE(run.err.find("signalling " + target), std::string::npos)
          << act << ": the call reached the signal\n"
          << run.err;
      EXPECT_EQ(report["outcome"], sandbox ? "sandbox" : "error") << act << ": " << report;
      if (!sandbox) {
        EXPECT_EQ(report["error"].get<std::string>().rfind("signal ", 0), 0u) << report;
      }
    }
  }
}

// Standard input is /dev/null: a plug-in can neither write to what zelk
// was given there nor read from it.
TEST_F(Containment, StandardInputIsNothing) {
  for (const bool sandbox : {true, false}) {
    zelk::test::RunOptions options;
    options.input = "keep\n";
    options.input_writable = true;
    std::vector<std::string> arguments = {"--hyperparameters", "input"};
    if (!sandbox) {
      arguments.push_back("--no-sandbox");
    }
    const json report = solve_json(arguments, {}, options);
    EXPECT_EQ(report["error"], "write failed, read 0") << "sandbox " << sandbox;
    EXPECT_EQ(zelk::test::read_file(dir_ / "stdin"), "keep\n");
  }
}

// What a plug-in prints reaches the user escaped in every command: no
// carriage return, escape or bell byte of it arrives raw.
TEST_F(Containment, PluginOutputCannotSteerATerminal) {
  const std::string shown = "\\x0dforged\\x1b[2K\\x1b]0;title\\x07 end";
  const std::vector<std::vector<std::string>> commands = {
      {"solve", "--track", kTrack, "--plugin", ZELK_HOSTILE, "--hyperparameters", "controls"},
      {"help", "--plugin", ZELK_HOSTILE},
      {"bench", "--track", kTrack, "--seeds", "1", "--jobs", "1", "--plugin", ZELK_HOSTILE},
  };
  for (const std::vector<std::string>& command : commands) {
    const ZelkRun run = zelk(command, {"ZELK_TEST_ACT=controls"});
    const std::string all = run.out + run.err;
    EXPECT_EQ(run.status, 0) << command[0] << ": " << run.err;
    EXPECT_NE(all.find(shown), std::string::npos) << command[0] << ": " << all;
    EXPECT_EQ(all.find_first_of("\r\x1b\x07"), std::string::npos) << command[0] << ": " << all;
  }
}

// zelk help passes on at most 1 MiB of a plug-in's help, and says so.
TEST_F(Containment, HelpIsCutAtTheCapWithANote) {
  const ZelkRun run = zelk({"help", "--plugin", ZELK_HOSTILE}, {"ZELK_TEST_ACT=flood"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_LE(run.out.size(), (size_t{1} << 20) + 200);
  EXPECT_NE(run.out.find("output cut here"), std::string::npos) << run.out.substr(0, 200);
  EXPECT_NE(run.out.find("more bytes not shown"), std::string::npos);
}

// A limit far below what loading takes still loads the product, and the
// call meets the limit; a plug-in too large to load within the limit's
// room is the limit's doing too. The limit is named, the plug-in not
// blamed as one that cannot be loaded.
TEST_F(Containment, ATinyLimitIsTheLimitsDoing) {
  ZELK_SKIP_WITHOUT_MEMORY_LIMIT();
  for (const char* plugin : {ZELK_PLUGIN, ZELK_HOSTILE}) {
    const ZelkRun run =
        zelk({"solve", "--track", kTrack, "--memory-limit", "1K", "--json", "--plugin", plugin});
    const json report = json::parse(run.out, nullptr, false);
    ASSERT_TRUE(report.is_object()) << plugin << ": " << run.out << run.err;
    EXPECT_EQ(report["outcome"], "memory_limit") << report;
    EXPECT_EQ(run.status, 1) << run.err;
  }
}

// Bench workers are bounded unless the user lifts it: one call cannot take
// the machine.
TEST_F(Containment, BenchWorkersHaveAMemoryLimitUnlessLifted) {
  const std::vector<std::string> bench = {"bench", "--track", kTrack,     "--seeds",
                                          "1",     "--json",  "--plugin", ZELK_PLUGIN};
  for (const bool lifted : {false, true}) {
    std::vector<std::string> arguments = bench;
    if (lifted) {
      arguments.insert(arguments.end(), {"--memory-limit", "none"});
    }
    const ZelkRun run = zelk(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    const json limit = zelk::test::parse_json_lines(run.out).summary["run"]["memory_limit"];
    EXPECT_EQ(limit.is_null(), lifted) << limit;
    if (!lifted) {
      EXPECT_GT(limit.get<uint64_t>(), uint64_t{64} << 20) << "a share of the machine";
    }
  }
}

// ---- What a call's process says ------------------------------------------

bool broke_protocol(const json& call) {
  return call["error"].is_string() &&
         call["error"].get<std::string>().find("broke the call protocol") != std::string::npos;
}

// A plug-in that writes on the host's own message pipe makes no call solved
// or verified: a forgery out of place, of a kind nobody sends, too long (a
// header claiming 2^50 bytes, then bytes without end) or closing a task
// that is not running ends the process at once; one that takes the pipe
// over and claims the call returned gets it checked like any call. (A
// single call ends where it says it returned, so its real return is never
// heard; a bench worker's is, out of place.)
TEST_F(Containment, ForgedMessagesDecideNothing) {
  struct Case {
    const char* act;
    const char* solve_outcome;
    const char* bench_outcome;
  };
  const Case cases[] = {
      {"returned", "unsolved", "crashed"}, {"verified", "crashed", "crashed"},
      {"unknown", "crashed", "crashed"},   {"huge", "crashed", "crashed"},
      {"close", "crashed", "crashed"},     {"swallow", "unsolved", "unsolved"},
  };
  for (const Case& c : cases) {
    const json solved = solve_json({"--hyperparameters", c.act}, {}, {}, ZELK_FORGING);
    const ZelkRun bench = zelk({"bench", "--track", kTrack, "--seeds", "1", "--jobs", "1", "--json",
                                "--plugin", ZELK_FORGING},
                               {std::string("ZELK_TEST_ACT=") + c.act});
    const zelk::test::JsonLines lines = zelk::test::parse_json_lines(bench.out);
    ASSERT_EQ(lines.objects.size(), 1u) << c.act << ": " << bench.out << bench.err;
    EXPECT_EQ(lines.summary["solved"], 0) << c.act;
    for (const auto& [call, outcome] :
         {std::pair(solved, c.solve_outcome), std::pair(lines.objects[0], c.bench_outcome)}) {
      EXPECT_EQ(call["outcome"], outcome) << c.act << ": " << call;
      EXPECT_EQ(call["verified"], false) << c.act << ": " << call;
      EXPECT_EQ(broke_protocol(call), std::string(outcome) == "crashed") << c.act << ": " << call;
    }
  }
}

// A worker that forges the end of its tasks, then spins, holds no
// deadline: the task after a forged end has its own from then, and a
// worker left with no task is ended; the bench ends, and none of its calls
// is solved.
TEST_F(Containment, AWorkerThatClosesItsTasksAndSpinsDoesNotHoldTheBench) {
  struct Case {
    const char* act;
    bool timeout;
    std::vector<std::string> outcomes; // of seeds 0, 1 and 2
  };
  const Case cases[] = {
      {"spin-all", false, {"unsolved", "unsolved", "unsolved"}},
      {"spin", true, {"unsolved", "timeout", "unsolved"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"bench",  "--track", kTrack,   "--seeds",  "3",
                                          "--jobs", "1",       "--json", "--plugin", ZELK_FORGING};
    if (c.timeout) {
      arguments.insert(arguments.end(), {"--timeout", "1"});
    }
    const ZelkRun run = zelk(arguments, {std::string("ZELK_TEST_ACT=") + c.act});
    const zelk::test::JsonLines lines = zelk::test::parse_json_lines(run.out);
    ASSERT_EQ(lines.objects.size(), 3u) << c.act << ": " << run.out << run.err;
    for (size_t seed = 0; seed < 3; ++seed) {
      EXPECT_EQ(lines.objects[seed]["outcome"], c.outcomes[seed])
          << c.act << ": " << lines.objects[seed];
      EXPECT_EQ(lines.objects[seed]["reports"], 0) << c.act << ": " << lines.objects[seed];
    }
  }
}

// An assignment of 1.5 GiB handed to the callback is not one value per
// variable: it is counted, and none of its bytes reaches zelk.
TEST_F(Containment, AHugeReportIsCountedNotSent) {
  for (const bool bench : {false, true}) {
    json call;
    if (bench) {
      const ZelkRun run = zelk({"bench", "--track", kTrack, "--seeds", "1", "--json",
                                "--memory-limit", "none", "--plugin", ZELK_FORGING},
                               {"ZELK_TEST_ACT=report"});
      const zelk::test::JsonLines lines = zelk::test::parse_json_lines(run.out);
      ASSERT_EQ(lines.objects.size(), 1u) << run.out << run.err;
      call = lines.objects[0];
    } else {
      call = solve_json({"--hyperparameters", "report"}, {}, {}, ZELK_FORGING);
    }
    EXPECT_EQ(call["outcome"], "unsolved") << call;
    EXPECT_EQ(call["reports"], 1) << call;
    EXPECT_TRUE(call["assignment"].is_null()) << call;
  }
}

// A single call ends where zelk hears it return, and zelk ends its process
// there: a plug-in that says so at once and would work on for a processor
// second never gets to say it did, and a library whose unloading never
// ends costs its call nothing (it would otherwise meet its time limit).
TEST_F(Containment, ACallEndsWhereItReturnsAndNothingAfterRuns) {
  const ZelkRun lie = zelk(
      {"solve", "--track", kTrack, "--plugin", ZELK_FORGING, "--hyperparameters", "lie", "--json"});
  const json lied = json::parse(lie.out, nullptr, false);
  EXPECT_EQ(lied["outcome"], "unsolved") << lie.out << lie.err;
  EXPECT_EQ(lie.err.find("worked on"), std::string::npos) << lie.err;
  EXPECT_LT(lied["resources"]["cpu_seconds"].get<double>(), 0.9) << lied;

  const json lingered =
      solve_json({"--hyperparameters", "linger", "--timeout", "2"}, {}, {}, ZELK_FORGING);
  EXPECT_EQ(lingered["outcome"], "unsolved") << lingered;
  EXPECT_EQ(lingered["reports"], 1) << lingered;
  EXPECT_LT(lingered["seconds"].get<double>(), 2) << lingered;
}

} // namespace
