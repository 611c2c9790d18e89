#include "child_process.h"

#include "unique_fd.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <system_error>
#include <utility>

namespace zelk::host {
namespace {

// The sysexits.h "internal software error" status, for a body that throws.
constexpr int kBodyThrew = 70;

// A forked child that is killed and reaped if the parent leaves early
// (an exception while draining), so no child outlives its caller.
class Child {
public:
  explicit Child(pid_t pid) : pid_(pid) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
  }

  ExitStatus wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR) {
        throw std::system_error(errno, std::generic_category(), "waitpid");
      }
    }
    pid_ = -1;
    if (WIFSIGNALED(status)) {
      return ExitStatus{true, WTERMSIG(status)};
    }
    return ExitStatus{false, WEXITSTATUS(status)};
  }

private:
  pid_t pid_;
};

[[noreturn]] void run_child(const std::function<void(int)>& body, Pipe& messages, Pipe& output) {
  messages.read.reset();
  output.read.reset();
  if (::dup2(output.write.get(), STDOUT_FILENO) < 0) {
    _exit(kBodyThrew);
  }
  output.write.reset();
  try {
    body(messages.write.get());
  } catch (...) {
    _exit(kBodyThrew);
  }
  std::fflush(stdout);
  std::cout.flush();
  // _exit: the parent's exit handlers and static destructors are not ours.
  _exit(0);
}

// Reads what is there; returns false at end of file.
bool read_chunk(UniqueFd& fd, const std::function<void(std::string_view)>& sink) {
  char buffer[1 << 16];
  while (true) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got > 0) {
      sink(std::string_view(buffer, static_cast<size_t>(got)));
      return true;
    }
    if (got == 0) {
      return false;
    }
    if (errno != EINTR) {
      throw std::system_error(errno, std::generic_category(), "read from a child process");
    }
  }
}

// Drains both pipes until the child has closed them (by ending).
void drain(UniqueFd& messages, UniqueFd& output,
           const std::function<void(std::string_view)>& on_message_bytes, std::string& captured) {
  const auto capture = [&](std::string_view bytes) { captured.append(bytes); };
  while (messages.valid() || output.valid()) {
    pollfd fds[2] = {{messages.get(), POLLIN, 0}, {output.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw std::system_error(errno, std::generic_category(), "poll");
    }
    // A negative fd is ignored by poll and reports no events.
    if (fds[0].revents != 0 && !read_chunk(messages, on_message_bytes)) {
      messages.reset();
    }
    if (fds[1].revents != 0 && !read_chunk(output, capture)) {
      output.reset();
    }
  }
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

ChildRun run_in_child(const std::function<void(int message_fd)>& body,
                      const std::function<void(std::string_view)>& on_message_bytes) {
  Pipe messages = Pipe::open();
  Pipe output = Pipe::open();
  // Unflushed output would otherwise be written twice: once by each process.
  std::cout.flush();
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    throw std::system_error(errno, std::generic_category(), "fork");
  }
  if (pid == 0) {
    run_child(body, messages, output);
  }
  Child child(pid);
  messages.write.reset();
  output.write.reset();
  ChildRun run;
  drain(messages.read, output.read, on_message_bytes, run.output);
  run.status = child.wait();
  return run;
}

} // namespace zelk::host
