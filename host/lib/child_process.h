// Runs a piece of this program in a forked child whose standard output is
// captured, with a second pipe for the child's messages to the parent. The
// parent drains both pipes as the child writes, so a child that stops
// abruptly (an exit from inside a plug-in, a crash) loses nothing it had
// already written.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace zelk::host {

// How a child process ended.
struct ExitStatus {
  bool signaled = false;
  int code = 0; // the exit status, or the signal number when signaled

  bool exited_with(int status) const { return !signaled && code == status; }
  // "exited with status 3", "killed by signal 11 (Segmentation fault)"
  std::string describe() const;
};

struct ChildRun {
  ExitStatus status;
  std::string output; // everything the child wrote to its standard output
};

// Forks; the child redirects its standard output to a pipe, runs
// body(message_fd) and ends with _exit(0) (status 70 if body throws). The
// parent passes each chunk of message bytes to on_message_bytes as it
// arrives and returns once the child has ended and both pipes are drained.
ChildRun run_in_child(const std::function<void(int message_fd)>& body,
                      const std::function<void(std::string_view)>& on_message_bytes);

} // namespace zelk::host
