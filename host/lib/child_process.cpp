#include "child_process.h"

#include "unique_fd.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace zelk::host {
namespace {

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

// Drains both pipes until the child has closed them (by ending, or being
// killed at its deadline or on a stop request).
void drain(ForkedChild& child, UniqueFd& messages, UniqueFd& output, int stop_fd,
           const std::function<void(std::string_view)>& on_message_bytes,
           const std::function<void(std::string_view)>& on_output) {
  while (messages.valid() || output.valid()) {
    if (child.expire()) {
      continue; // its pipes close as it dies
    }
    pollfd fds[3] = {{messages.get(), POLLIN, 0}, {output.get(), POLLIN, 0}, {stop_fd, POLLIN, 0}};
    if (::poll(fds, 3, child.poll_timeout()) < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw std::system_error(errno, std::generic_category(), "poll");
    }
    // A negative fd is ignored by poll and reports no events.
    if (fds[0].revents != 0 && !read_chunk(messages, on_message_bytes)) {
      messages.reset();
    }
    if (fds[1].revents != 0 && !read_chunk(output, on_output)) {
      output.reset();
    }
    if (fds[2].revents != 0) {
      child.stop(); // its pipes close as it dies
      stop_fd = -1;
    }
  }
}

} // namespace

ChildRun run_in_child(const std::function<void(int message_fd)>& body,
                      const std::function<void(std::string_view)>& on_message_bytes,
                      const std::function<void(std::string_view)>& on_output,
                      const ChildBounds& bounds) {
  Pipe messages = Pipe::open();
  Pipe output = Pipe::open();
  const int message_fd = messages.write.get();
  ChildSpec spec;
  spec.standard_output = output.write.get();
  spec.standard_error = bounds.capture_stderr ? output.write.get() : -1;
  spec.kept = {message_fd};
  spec.memory_limit = bounds.memory_limit;
  ForkedChild child(spec, [&] { body(message_fd); });
  child.set_timeout(bounds.timeout_seconds);
  messages.write.reset();
  output.write.reset();
  drain(child, messages.read, output.read, bounds.stop_fd, on_message_bytes, on_output);
  return ChildRun{child.wait()};
}

} // namespace zelk::host
