// A child run whose output a test reads whole: for bodies the test wrote.
#pragma once

#include "child_process.h"

#include <functional>
#include <string>
#include <string_view>

namespace zelk::test {

struct CapturedRun {
  zelk::host::ExitStatus status;
  std::string output; // the child's standard output and error
};

inline CapturedRun run_capturing(
    const std::function<void(int message_fd)>& body,
    const std::function<void(std::string_view)>& on_message_bytes = [](std::string_view) {}) {
  CapturedRun run;
  // No limits and no sandbox: what a child is, whatever contains it.
  zelk::host::Containment none;
  none.limits.sandbox = false;
  run.status =
      zelk::host::run_in_child(
          [&](int message_fd, const zelk::host::ChildStart&) { body(message_fd); },
          [&](std::string_view bytes, zelk::host::ForkedChild&) { on_message_bytes(bytes); },
          [&](std::string_view bytes) { run.output.append(bytes); }, none)
          .status;
  return run;
}

} // namespace zelk::test
