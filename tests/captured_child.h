// A child run whose output a test reads whole: for bodies the test wrote.
#pragma once

#include "host/lib/child_process.h"

#include <functional>
#include <string>
#include <string_view>

namespace zelk::test {

struct CapturedRun {
  zelk::host::ExitStatus status;
  std::string output; // the child's standard output
};

inline CapturedRun run_capturing(
    const std::function<void(int message_fd)>& body,
    const std::function<void(std::string_view)>& on_message_bytes = [](std::string_view) {}) {
  CapturedRun run;
  run.status = zelk::host::run_in_child(body, on_message_bytes, [&](std::string_view bytes) {
                 run.output.append(bytes);
               }).status;
  return run;
}

} // namespace zelk::test
