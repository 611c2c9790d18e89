// The one place this program forks a child process: what the child keeps
// (its standard streams and the pipes it is given, nothing else
// inherited), the bounds it runs in (a memory limit, a deadline), that it
// dies with its parent, how it ends (the named exit statuses, the resources
// it used), and that the parent kills and reaps it. Every child the host
// starts (a `zelk solve` call, a bench worker) is one of these, so whatever
// bounds a child must have is set here once, in ChildSpec and ForkedChild.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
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
  bool timed_out = false; // killed by its parent at its deadline
  bool stopped = false;   // killed by its parent, asked to stop (ForkedChild::stop)

  bool exited_with(int status) const { return !signaled && code == status; }
  bool killed_by(int signal) const { return signaled && code == signal; }
  // "exited with status 3", "killed by signal 11 (Segmentation fault)"
  std::string describe() const;
};

// What a child starts with. Standard input is the parent's; every other
// descriptor but the kept ones (at the same numbers) is closed in the child.
struct ChildSpec {
  int standard_output = -1; // becomes the child's descriptor 1; -1 keeps the parent's
  int standard_error = -1;  // becomes its descriptor 2; -1 keeps the parent's
  std::vector<int> kept;    // at most kMaxKeptFds, none of them 0 to 2
  // The most bytes of data (heap and other private writable memory,
  // RLIMIT_DATA) the child may hold. A request beyond it fails; a child that
  // then dies of SIGABRT, SIGSEGV or SIGBUS with the failure still in errno
  // ends with kChildOutOfMemory instead.
  std::optional<uint64_t> memory_limit;
};

// A forked child running `body`. The child is killed (SIGKILL) when its
// parent dies, starts with the default SIGPIPE action, flushes its standard
// output when the body returns and ends with _exit(0), or with
// kChildBodyThrew when the body throws; the parent's exit handlers and
// static destructors never run in it. The destructor kills and reaps a child
// not yet waited for, so none outlives its owner.
class ForkedChild {
public:
  ForkedChild(const ChildSpec& spec, const std::function<void()>& body);
  ForkedChild(const ForkedChild&) = delete;
  ForkedChild& operator=(const ForkedChild&) = delete;
  ~ForkedChild();

  // The child is killed once `seconds` from now have passed and the owner
  // asks (expire()); nothing clears the deadline.
  void set_timeout(std::optional<double> seconds);
  // Milliseconds until the deadline (at least 0, rounded up), or -1 for
  // none: a poll timeout for loops that wait on the child.
  int poll_timeout() const;
  // Kills the child when its deadline has passed; true if it did.
  bool expire();
  // Kills the child now: its owner was asked to stop. A child that has
  // already ended keeps the status it ended with.
  void stop();

  // Waits for the child to end and reaps it; once only.
  ExitStatus wait();

private:
  pid_t pid_ = -1;
  std::optional<Clock::time_point> deadline_;
  bool timed_out_ = false;
  bool stopped_ = false;
};

// The earliest of several poll timeouts (-1: none).
int earliest_timeout(int a, int b);

// The kernel's figures in `usage` (from wait4 or getrusage).
ChildUsage usage_of(const struct rusage& usage);

} // namespace zelk::host
