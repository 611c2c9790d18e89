// Runs a piece of this program in a forked child whose standard output is
// captured, with a second pipe for the child's messages to the parent. The
// parent drains both pipes as the child writes, so a child that stops
// abruptly (an exit from inside a plug-in, a crash) loses nothing it had
// already written.
#pragma once

#include "forked_child.h"

#include <functional>
#include <string>
#include <string_view>

namespace zelk::host {

struct ChildRun {
  ExitStatus status;
  std::string output; // everything the child wrote to its standard output
};

// Forks (ForkedChild); the child's standard output goes to a pipe, and it
// runs body(message_fd) and ends with _exit(0) (kChildBodyThrew if body
// throws). The
// parent passes each chunk of message bytes to on_message_bytes as it
// arrives and returns once the child has ended and both pipes are drained.
ChildRun run_in_child(const std::function<void(int message_fd)>& body,
                      const std::function<void(std::string_view)>& on_message_bytes);

} // namespace zelk::host
