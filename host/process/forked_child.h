// The one place this program forks a child process: what the child keeps
// (the pipes it is given and /dev/null for standard input, nothing else
// inherited), how it is contained (a memory limit, the sandbox, all in
// force before its body runs), that it dies with its parent, how it ends
// (the named exit statuses, the resources it used), and that the parent
// ends it together with every process it started. Every child the host
// starts (a `zelk solve` call, `zelk help`, a bench worker) is one of
// these, so whatever bounds a child must have is set here once, in
// Containment, ChildSpec and ForkedChild.
#pragma once

#include "process_meter.h"
#include "sandbox.h"
#include "unique_fd.h"

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::host {

// How a child ends when it cannot go on (the sysexits.h numbers): its body
// threw, it could not set itself up, or (with a memory limit) it died of a
// fault right after a request for memory failed.
inline constexpr int kChildBodyThrew = 70;
inline constexpr int kChildSetupFailed = 71;
inline constexpr int kChildOutOfMemory = 72;

inline constexpr size_t kMaxKeptFds = 8;

using Clock = std::chrono::steady_clock;

// The bounds a call runs in: the one type every contained child takes.
struct CallLimits {
  std::optional<double> timeout_seconds; // wall clock of the call
  // Bytes of memory the call may take, all of it (heap, stack, mappings),
  // beyond what its process held once the plug-in was loaded.
  std::optional<uint64_t> memory_limit;
  bool sandbox = true;
  int stop_fd = -1; // once readable, the call is ended (a stop signal came)
};

// How every child of one command is contained: the limits and, when the
// sandbox is on, its filters, built once before the first fork.
struct Containment {
  CallLimits limits;
  std::optional<SandboxFilter> sandbox;
  // A PID namespace for each child where the kernel allows one: wanted
  // where there is no sandbox, which otherwise refuses every new process
  // from the start (and a namespace costs milliseconds per child).
  bool pid_namespace = false;

  static Containment prepare(const CallLimits& limits);
  // What contained a call, in a few words for the user: "seccomp sandbox
  // from loading, own PID namespace, ..., address space limit N bytes";
  // `namespaces` is what the child said it entered (kInPidNamespace).
  std::string describe(std::string_view namespaces) const;
};

// What a child's body is handed, opened before the sandbox closed the way.
struct ChildStart {
  int statm = -1; // /proc/self/statm: the address space held
};

// In the child, once its plug-in is loaded (before its call stage): the
// memory limit from here on is the call's, above what the process holds
// now. Until then it had room for loading too.
void bound_call_memory(const Containment& containment, const ChildStart& start);

// What a child used, from the kernel's accounting (wait4).
struct ChildUsage {
  double cpu_seconds = 0; // user + system
  uint64_t max_rss = 0;   // bytes: the peak resident size
};

// How a child process ended.
struct ExitStatus {
  bool signaled = false;
  int code = 0; // the exit status, or the signal number when signaled
  ChildUsage usage{};
  bool timed_out = false;        // killed by its parent at its deadline
  bool stopped = false;          // killed by its parent, asked to stop (ForkedChild::stop)
  bool ended_after_call = false; // killed by its parent once its call returned
  // Killed by its parent for breaking the message protocol: what it sent.
  std::optional<std::string> violation{};

  bool exited_with(int status) const { return !signaled && code == status; }
  bool killed_by(int signal) const { return signaled && code == signal; }
  // "exited with status 3", "killed by signal 11 (Segmentation fault)"
  std::string describe() const;
};

// What a child starts with. Standard input is /dev/null; every other
// descriptor but the kept ones (at the same numbers) is closed in the child.
struct ChildSpec {
  int standard_output = -1; // becomes the child's descriptor 1 (required)
  int standard_error = -1;  // becomes its descriptor 2; -1: the same as standard output
  std::vector<int> kept;    // at most kMaxKeptFds, none of them 0 to 2
  // Its memory limit and sandbox (nullptr: neither). Under a memory limit
  // a request beyond it fails; a child that then dies of SIGABRT, SIGSEGV
  // or SIGBUS with the failure still in errno ends with kChildOutOfMemory.
  const Containment* containment = nullptr;
  // Where the child says why the sandbox could not be entered (a message
  // of kind kSandboxRefused), before it ends with kChildSetupFailed.
  int report_fd = -1;
  // The largest file the child may write (RLIMIT_FSIZE; writes beyond fail).
  std::optional<uint64_t> file_size_limit;
};

// The kinds of the messages a child sends on ChildSpec::report_fd: its
// sandbox could not be entered (the payload says why); it runs in
// namespaces of its own (the payload names them, one of the two below).
inline constexpr uint8_t kSandboxRefused = 7;
inline constexpr uint8_t kInPidNamespace = 10;
inline constexpr std::string_view kPidNamespace = "PID namespace";
inline constexpr std::string_view kPidAndNetworkNamespaces = "PID and network namespaces";

// A forked child running `body` in a session and process group of its own
// (and, when Containment::pid_namespace asks and the kernel allows, a PID
// namespace: the child is then a relay that ends as the call's process
// did). The child is killed (SIGKILL) when its parent dies, starts with the
// default SIGPIPE action, flushes its standard output when the body
// returns and ends with _exit(0), or with kChildBodyThrew when the body
// throws; the parent's exit handlers and static destructors never run in
// it. The parent kills the whole group whenever it ends the child or sees
// it end, and the destructor kills and reaps a child not yet waited for, so
// nothing it started outlives its owner.
class ForkedChild {
public:
  ForkedChild(const ChildSpec& spec, const std::function<void(const ChildStart&)>& body);
  ForkedChild(const ForkedChild&) = delete;
  ForkedChild& operator=(const ForkedChild&) = delete;
  ~ForkedChild();

  // The child is killed once `seconds` from `from` have passed and the
  // owner asks (expire()); nothing: no deadline.
  void set_timeout(std::optional<double> seconds, Clock::time_point from = Clock::now());
  // The deadline, `seconds` from the call's start now that it is known,
  // unless the child was already killed at it.
  void restart_timeout(std::optional<double> seconds, Clock::time_point from);
  // Milliseconds until the deadline (at least 0, rounded up), or -1 for
  // none: a poll timeout for loops that wait on the child.
  int poll_timeout() const;
  // Kills the child when its deadline has passed; true if it did.
  bool expire();
  // Kills the child and every process left in its group.
  void kill_all();
  // Readable once the child has ended (-1 where the kernel has no process
  // descriptors: its pipes' end of file is then the only sign).
  int end_fd() const { return end_fd_.get(); }
  // Kills the child now: its owner was asked to stop. A child that has
  // already ended keeps the status it ended with.
  void stop();
  // Kills the child now: it sent what its parent cannot accept (`what`).
  void end_for_violation(const std::string& what);
  // Kills the child now: its work is done (the call it made returned), and
  // what it would do after is not wanted.
  void end_after_call();
  // The kernel's accounting of the child while it lives: of the process
  // that runs its body, once follow_into_namespace has found it there.
  const ProcessMeter& meter() const { return meter_; }
  // The child said (kInPidNamespace) that its body runs in a PID namespace
  // of its own, two processes below the one forked here.
  void follow_into_namespace();

  // Waits for the child to end and reaps it; once only.
  ExitStatus wait();

private:
  pid_t pid_ = -1;
  UniqueFd end_fd_;
  ProcessMeter meter_;
  std::optional<Clock::time_point> deadline_;
  bool timed_out_ = false;
  bool stopped_ = false;
  bool ended_after_call_ = false;
  std::optional<std::string> violation_;
};

// The earliest of several poll timeouts (-1: none).
int earliest_timeout(int a, int b);

// The kernel's figures in `usage` (from wait4 or getrusage).
ChildUsage usage_of(const struct rusage& usage);

} // namespace zelk::host
