#include "forked_child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Puts the kept descriptors at their fixed numbers and closes every other
// one above them, so no other child's pipe is held open here.
bool settle_descriptors(const ChildSpec& spec) {
  const size_t kept = spec.kept.size();
  const int first_free = kFirstKeptFd + static_cast<int>(kept);
  // Above every fixed number first, so the dup2s below cannot clobber.
  // (No allocation here: the parent may have other threads.)
  int high[kMaxKeptFds];
  for (size_t i = 0; i < kept; ++i) {
    high[i] = ::fcntl(spec.kept[i], F_DUPFD, first_free);
    if (high[i] < 0) {
      return false;
    }
  }
  if (spec.standard_output >= 0 && ::dup2(spec.standard_output, STDOUT_FILENO) < 0) {
    return false;
  }
  for (size_t i = 0; i < kept; ++i) {
    if (::dup2(high[i], kFirstKeptFd + static_cast<int>(i)) < 0) {
      return false;
    }
  }
  if (::close_range(static_cast<unsigned>(first_free), ~0U, 0) != 0) {
    for (long fd = first_free; fd < ::sysconf(_SC_OPEN_MAX); ++fd) {
      ::close(static_cast<int>(fd));
    }
  }
  return true;
}

[[noreturn]] void run_child(pid_t parent, const ChildSpec& spec,
                            const std::function<void()>& body) {
  // A child outlives no parent; if the parent is already gone, end now.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) {
    _exit(kChildSetupFailed);
  }
  ::signal(SIGPIPE, SIG_DFL);
  if (!settle_descriptors(spec)) {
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
