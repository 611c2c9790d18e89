// Runs a piece of this program in a forked child whose standard output (and,
// when asked, standard error) is captured, with a second pipe for the
// child's messages to the parent. The parent drains both pipes as the child
// writes, so a child that stops abruptly (an exit from inside a plug-in, a
// crash, its deadline) loses nothing it had already written.
#pragma once

#include "forked_child.h"

#include <functional>
#include <optional>
#include <string_view>

namespace zelk::host {

// The bounds of one child run.
struct ChildBounds {
  std::optional<double> timeout_seconds; // wall clock, from the fork
  std::optional<uint64_t> memory_limit;  // ChildSpec::memory_limit
  bool capture_stderr = false;           // standard error joins the captured output
  int stop_fd = -1;                      // once readable, the child is stopped (ForkedChild::stop)
};

struct ChildRun {
  ExitStatus status;
};

// Forks (ForkedChild); the child's standard output goes to a pipe, and it
// runs body(message_fd) and ends with _exit(0) (kChildBodyThrew if body
// throws). The parent passes each chunk of message bytes to
// on_message_bytes and of output to on_output as they arrive, kills the
// child at its deadline, and returns once the child has ended and both
// pipes are drained.
ChildRun run_in_child(const std::function<void(int message_fd)>& body,
                      const std::function<void(std::string_view)>& on_message_bytes,
                      const std::function<void(std::string_view)>& on_output,
                      const ChildBounds& bounds = {});

} // namespace zelk::host
