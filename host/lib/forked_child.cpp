#include "forked_child.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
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

// RLIMIT_DATA: brk and private writable mappings, the memory a call holds,
// not its code or shared libraries. The handler runs on a stack of its own,
// mapped before the limit applies, so a call that has exhausted its stack is
// told apart as well.
bool limit_memory(uint64_t bytes) {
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
  const rlimit limit{bytes, bytes};
  return ::sigaltstack(&alternate, nullptr) == 0 && ::sigaction(SIGABRT, &action, nullptr) == 0 &&
         ::sigaction(SIGSEGV, &action, nullptr) == 0 &&
         ::sigaction(SIGBUS, &action, nullptr) == 0 && ::setrlimit(RLIMIT_DATA, &limit) == 0;
}

bool redirect(int from, int to) {
  return from < 0 || ::dup2(from, to) >= 0;
}

[[noreturn]] void run_child(pid_t parent, const ChildSpec& spec,
                            const std::function<void()>& body) {
  // A child outlives no parent; if the parent is already gone, end now.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) {
    _exit(kChildSetupFailed);
  }
  ::signal(SIGPIPE, SIG_DFL);
  if (!redirect(spec.standard_output, STDOUT_FILENO) ||
      !redirect(spec.standard_error, STDERR_FILENO)) {
    _exit(kChildSetupFailed);
  }
  close_inherited(spec);
  if (spec.memory_limit && !limit_memory(*spec.memory_limit)) {
    _exit(kChildSetupFailed);
  }
  try {
    body();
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

ForkedChild::ForkedChild(const ChildSpec& spec, const std::function<void()>& body) {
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
}

ForkedChild::~ForkedChild() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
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

void ForkedChild::set_timeout(std::optional<double> seconds) {
  deadline_.reset();
  if (seconds) {
    deadline_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(*seconds));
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
  ::kill(pid_, SIGKILL);
  timed_out_ = true;
  deadline_.reset();
  return true;
}

void ForkedChild::stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    stopped_ = true;
  }
}

ExitStatus ForkedChild::wait() {
  int status = 0;
  rusage usage{};
  while (::wait4(pid_, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      fail("wait4");
    }
  }
  pid_ = -1;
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
