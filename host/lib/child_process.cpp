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

ChildRun run_in_child(const std::function<void(int message_fd)>& body,
                      const std::function<void(std::string_view)>& on_message_bytes) {
  Pipe messages = Pipe::open();
  Pipe output = Pipe::open();
  const int message_fd = messages.write.get();
  ForkedChild child(ChildSpec{output.write.get(), {message_fd}}, [&] { body(message_fd); });
  messages.write.reset();
  output.write.reset();
  ChildRun run;
  drain(messages.read, output.read, on_message_bytes, run.output);
  run.status = child.wait();
  return run;
}

} // namespace zelk::host
