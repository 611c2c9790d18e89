#include "forked_child.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

[[noreturn]] void run_child(pid_t parent, const ChildSpec& spec,
                            const std::function<void()>& body) {
  // A child outlives no parent; if the parent is already gone, end now.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) {
    _exit(kChildSetupFailed);
  }
  ::signal(SIGPIPE, SIG_DFL);
  if (spec.standard_output >= 0 && ::dup2(spec.standard_output, STDOUT_FILENO) < 0) {
    _exit(kChildSetupFailed);
  }
  close_inherited(spec);
  try {
    body();
  } catch (...) {
    _exit(kChildBodyThrew);
  }
  std::cout.flush();
  std::fflush(stdout);
  _exit(0);
}

ExitStatus decode(int status) {
  if (WIFSIGNALED(status)) {
    return ExitStatus{true, WTERMSIG(status)};
  }
  return ExitStatus{false, WEXITSTATUS(status)};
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

ExitStatus ForkedChild::wait() {
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) {
      fail("waitpid");
    }
  }
  pid_ = -1;
  return decode(status);
}

} // namespace zelk::host
