#include "forked_child.h"

#include "message_stream.h"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <system_error>

namespace zelk::host {
namespace {

[[noreturn]] void fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

void close_between(unsigned first, unsigned last) {
  if (::close_range(first, last, 0) != 0) {
    const long open_max = ::sysconf(_SC_OPEN_MAX);
    for (long fd = first; fd <= static_cast<long>(last) && fd < open_max; ++fd) {
      ::close(static_cast<int>(fd));
    }
  }
}

// Closes every descriptor above standard error but the kept ones, so no
// other child's pipe is held open here. (No allocation: the parent may have
// other threads.)
void close_inherited(const ChildSpec& spec) {
  int kept[kMaxKeptFds];
  const size_t count = spec.kept.size();
  for (size_t i = 0; i < count; ++i) {
    kept[i] = spec.kept[i];
  }
  std::sort(kept, kept + count);
  unsigned next = STDERR_FILENO + 1;
  for (size_t i = 0; i < count; ++i) {
    const auto fd = static_cast<unsigned>(kept[i]);
    if (fd > next) {
      close_between(next, fd - 1);
    }
    next = std::max(next, fd + 1);
  }
  close_between(next, ~0U);
}

// A fault right after a request for memory failed (errno still ENOMEM:
// malloc's failure, then an allocation-failure handler's abort or a null
// dereference) is the memory limit's doing; any other fault ends the child
// as it would have. The signal is blocked in its handler, so the raise is
// delivered, with the default action, as the handler returns.
void on_fatal_signal(int signal) {
  if (errno == ENOMEM) {
    _exit(kChildOutOfMemory);
  }
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// Room for the plug-in's own code and data and the libraries it brings
// while it is loaded (the address space counts them too), so that loading
// never needs a larger limit than the call.
constexpr uint64_t kLoadingRoom = uint64_t{64} << 20;
// The stack the call may grow to under a limit, at most.
constexpr uint64_t kLimitedStack = uint64_t{8} << 20;

// The bytes of address space this process holds now (the first field of
// /proc/self/statm, in pages); 0 when it cannot be read.
uint64_t address_space_now(int statm) {
  char text[64] = {};
  const ssize_t got = ::pread(statm, text, sizeof text - 1, 0);
  uint64_t pages = 0;
  for (ssize_t i = 0; i < got && text[i] >= '0' && text[i] <= '9'; ++i) {
    pages = pages * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  return pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

bool set_limit(int resource, uint64_t bytes) {
  const rlimit limit{bytes, bytes};
  return ::setrlimit(resource, &limit) == 0;
}

// RLIMIT_AS: every mapping, shared ones and the stack included, `bytes`
// above what the process holds now, less what its heap holds free (the
// parent's leftovers, which the call could fill without a new mapping);
// the stack capped too, whatever the user's `ulimit -s`.
bool bound_address_space(int statm, uint64_t bytes, bool less_free_heap) {
  const uint64_t free_heap = less_free_heap ? ::mallinfo2().fordblks : 0;
  const uint64_t mapped = address_space_now(statm);
  const uint64_t held = mapped - std::min(mapped, free_heap);
  const uint64_t room = std::min(bytes, (uint64_t{1} << 62) - held);
  return set_limit(RLIMIT_STACK, std::min(bytes, kLimitedStack)) &&
         set_limit(RLIMIT_AS, held + room);
}

// The memory limit while the plug-in loads, with room for its code. The
// handler runs on a stack of its own, mapped before the limit applies, so a
// call that has exhausted its stack is told apart as well.
bool limit_memory(int statm, uint64_t bytes) {
  constexpr size_t kHandlerStack = 64 * 1024;
  void* stack =
      ::mmap(nullptr, kHandlerStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (stack == MAP_FAILED) {
    return false;
  }
  stack_t alternate{};
  alternate.ss_sp = stack;
  alternate.ss_size = kHandlerStack;
  struct sigaction action {};
  action.sa_handler = on_fatal_signal;
  action.sa_flags = SA_ONSTACK;
  ::sigemptyset(&action.sa_mask);
  return ::sigaltstack(&alternate, nullptr) == 0 && ::sigaction(SIGABRT, &action, nullptr) == 0 &&
         ::sigaction(SIGSEGV, &action, nullptr) == 0 &&
         ::sigaction(SIGBUS, &action, nullptr) == 0 &&
         bound_address_space(statm, std::min(bytes, UINT64_MAX - kLoadingRoom) + kLoadingRoom,
                             false);
}

bool redirect(int from, int to) {
  return ::dup2(from, to) >= 0;
}

// Standard input is nothing: a plug-in reads no terminal and writes no file
// through it.
bool null_input() {
  const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null < 0) {
    return false;
  }
  const bool moved = null == STDIN_FILENO || ::dup2(null, STDIN_FILENO) == STDIN_FILENO;
  if (null != STDIN_FILENO) {
    ::close(null);
  }
  return moved;
}

// The sandbox's loading stage, or why it cannot be had, told to the parent.
void enter_sandbox(const ChildSpec& spec) {
  try {
    spec.containment->sandbox->enter_loading();
  } catch (const SandboxUnavailable& error) {
    send_message(spec.report_fd, kSandboxRefused, error.what());
    _exit(kChildSetupFailed);
  }
}

// Everything that contains the child, in force before its body runs.
ChildStart contain(const ChildSpec& spec) {
  // A session of its own: its group is ended as one, and it has no
  // controlling terminal to open.
  if (::setsid() < 0 || !null_input() || !redirect(spec.standard_output, STDOUT_FILENO) ||
      !redirect(spec.standard_error < 0 ? spec.standard_output : spec.standard_error,
                STDERR_FILENO)) {
    _exit(kChildSetupFailed);
  }
  close_inherited(spec);
  ChildStart start;
  start.peak_reset = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
  start.statm = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (spec.file_size_limit) {
    ::signal(SIGXFSZ, SIG_IGN);
    if (!set_limit(RLIMIT_FSIZE, *spec.file_size_limit)) {
      _exit(kChildSetupFailed);
    }
  }
  const Containment* containment = spec.containment;
  if (containment && containment->limits.memory_limit &&
      !limit_memory(start.statm, *containment->limits.memory_limit)) {
    _exit(kChildSetupFailed);
  }
  if (containment && containment->sandbox) {
    enter_sandbox(spec);
  }
  return start;
}

[[noreturn]] void run_child(pid_t parent, const ChildSpec& spec,
                            const std::function<void(const ChildStart&)>& body) {
  // A child outlives no parent; if the parent is already gone, end now.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) {
    _exit(kChildSetupFailed);
  }
  ::signal(SIGPIPE, SIG_DFL);
  const ChildStart start = contain(spec);
  try {
    body(start);
  } catch (...) {
    _exit(kChildBodyThrew);
  }
  std::cout.flush();
  std::fflush(stdout);
  _exit(0);
}

double seconds_of(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

ExitStatus decode(int status, const rusage& usage) {
  ExitStatus decoded;
  decoded.signaled = WIFSIGNALED(status);
  decoded.code = decoded.signaled ? WTERMSIG(status) : WEXITSTATUS(status);
  decoded.usage = usage_of(usage);
  return decoded;
}

} // namespace

std::string ExitStatus::describe() const {
  if (signaled) {
    const char* name = ::strsignal(code);
    return "killed by signal " + std::to_string(code) +
           (name ? std::string(" (") + name + ")" : "");
  }
  return "exited with status " + std::to_string(code);
}

void bound_call_memory(const Containment& containment, const ChildStart& start) {
  if (containment.limits.memory_limit &&
      !bound_address_space(start.statm, *containment.limits.memory_limit, true)) {
    throw std::system_error(errno, std::generic_category(), "setrlimit");
  }
}

Containment Containment::prepare(const CallLimits& limits) {
  return Containment{limits, SandboxFilter::build_if(limits.sandbox)};
}

std::string Containment::describe() const {
  std::string text = sandbox ? "seccomp sandbox from loading" : "no sandbox";
  text += ", own session, standard input /dev/null, ";
  text += limits.memory_limit
              ? "address space limit " + std::to_string(*limits.memory_limit) + " bytes"
              : "no memory limit";
  return text;
}

ForkedChild::ForkedChild(const ChildSpec& spec,
                         const std::function<void(const ChildStart&)>& body) {
  if (spec.kept.size() > kMaxKeptFds) {
    throw std::invalid_argument("a child keeps at most " + std::to_string(kMaxKeptFds) +
                                " descriptors");
  }
  const pid_t parent = ::getpid();
  // Unflushed output would otherwise be written twice: once by each process.
  std::cout.flush();
  std::fflush(nullptr);
  pid_ = ::fork();
  if (pid_ < 0) {
    fail("fork");
  }
  if (pid_ == 0) {
    run_child(parent, spec, body);
  }
  end_fd_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
}

ForkedChild::~ForkedChild() {
  if (pid_ > 0) {
    kill_all();
    try {
      wait();
    } catch (const std::system_error&) {
      // Nothing more can be done for a child that cannot be reaped.
    }
  }
}

ChildUsage usage_of(const rusage& usage) {
  return ChildUsage{seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime),
                    static_cast<uint64_t>(usage.ru_maxrss) * 1024}; // kilobytes on Linux
}

void ForkedChild::set_timeout(std::optional<double> seconds, Clock::time_point from) {
  deadline_.reset();
  if (seconds) {
    deadline_ =
        from + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*seconds));
  }
}

void ForkedChild::restart_timeout(std::optional<double> seconds, Clock::time_point from) {
  if (deadline_) {
    set_timeout(seconds, from);
  }
}

int ForkedChild::poll_timeout() const {
  if (!deadline_) {
    return -1;
  }
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - Clock::now());
  return static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT32_MAX));
}

bool ForkedChild::expire() {
  if (pid_ <= 0 || !deadline_ || Clock::now() < *deadline_) {
    return false;
  }
  kill_all();
  timed_out_ = true;
  deadline_.reset();
  return true;
}

void ForkedChild::kill_all() {
  if (pid_ > 0) {
    // The group outlives its leader while a member is left, so its number
    // is not reused until then.
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
  }
}

void ForkedChild::stop() {
  if (pid_ > 0) {
    kill_all();
    stopped_ = true;
  }
}

ExitStatus ForkedChild::wait() {
  // Until it is reaped its number stays its own: whatever it started and
  // left behind in its group ends before then.
  siginfo_t ended{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &ended, WEXITED | WNOWAIT) < 0) {
    if (errno != EINTR) {
      fail("waitid");
    }
  }
  ::kill(-pid_, SIGKILL);
  int status = 0;
  rusage usage{};
  while (::wait4(pid_, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      fail("wait4");
    }
  }
  pid_ = -1;
  end_fd_.reset();
  ExitStatus decoded = decode(status, usage);
  decoded.timed_out = timed_out_ && decoded.killed_by(SIGKILL);
  decoded.stopped = stopped_ && !decoded.timed_out && decoded.killed_by(SIGKILL);
  return decoded;
}

int earliest_timeout(int a, int b) {
  if (a < 0) {
    return b;
  }
  return b < 0 ? a : std::min(a, b);
}

} // namespace zelk::host
