/*
 * Waits on children with one poll loop and runs a single contained child on top of it. Each round
 * polls the pipes, the children's end descriptors and the caller's descriptors together, hands
 * bytes to the handlers, then checks deadlines and grace periods. Handlers may drop pipes in the
 * middle of a round, so later steps look a pipe up again by its id and treat a vanished one as
 * done. Only pointers to a ForkedChild are kept, so it must outlive its pipes here.
 */
#include "child_process.h"

#include "unique_fd.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <utility>
#include <vector>

namespace zelk::host {
namespace {

constexpr auto kPipeGrace =
    std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kPipeGraceSeconds));

int milliseconds_until(Clock::time_point when) {
  // Rounds up so that poll does not wake early and spin: 0.3 ms left gives 1, not 0. A time
  // already past gives 0.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now());
  return static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT32_MAX));
}

} // namespace

void Supervisor::watch(ForkedChild& child, int fd, ByteSink on_bytes,
                       std::function<void()> on_end) {
  state_of(child);
  pipes_.push_back(Watched{&child, fd, std::move(on_bytes), std::move(on_end), next_id_++});
}

Supervisor::Child& Supervisor::state_of(ForkedChild& child) {
  for (Child& known : children_) {
    if (known.child == &child) {
      return known;
    }
  }
  return children_.emplace_back(Child{&child, std::nullopt});
}

void Supervisor::forget(const ForkedChild& child) {
  pipes_.remove_if([&](const Watched& pipe) { return pipe.child == &child; });
  children_.remove_if([&](const Child& known) { return known.child == &child; });
}

int Supervisor::next_timeout() const {
  int timeout = -1;
  for (const Child& known : children_) {
    // A child that has ended counts by its grace, no longer by its deadline. With 150 ms of grace
    // left and another child's deadline in 2000 ms the result is 150; -1 lets poll wait without
    // limit.
    timeout = earliest_timeout(timeout, known.abandon_at ? milliseconds_until(*known.abandon_at)
                                                         : known.child->poll_timeout());
  }
  return timeout;
}

// The child has ended, or was killed: what it left in its group goes too,
// and its pipes have their grace from now.
void Supervisor::ended(Child& known) {
  // Only the first call starts the grace, so a later one cannot extend it.
  if (!known.abandon_at) {
    known.child->kill_all();
    known.abandon_at = Clock::now() + kPipeGrace;
  }
}

void Supervisor::end_pipe(uint64_t id) {
  const auto it = std::find_if(pipes_.begin(), pipes_.end(),
                               [&](const Watched& pipe) { return pipe.id == id; });
  if (it == pipes_.end()) {
    return;
  }
  // Moved out before the erase destroys it, and called last, since it may forget the child or
  // change the lists.
  const std::function<void()> on_end = std::move(it->on_end);
  ForkedChild* child = it->child;
  pipes_.erase(it);
  if (std::none_of(pipes_.begin(), pipes_.end(),
                   [&](const Watched& pipe) { return pipe.child == child; })) {
    children_.remove_if([&](const Child& known) { return known.child == child; });
  }
  on_end();
}

void Supervisor::abandon_overdue() {
  const Clock::time_point now = Clock::now();
  // Ids are collected first because end_pipe and its handler erase from pipes_, which would break
  // a walk over it.
  std::vector<uint64_t> overdue;
  for (const Watched& pipe : pipes_) {
    const Child& known = state_of(*pipe.child);
    if (known.abandon_at && *known.abandon_at <= now) {
      overdue.push_back(pipe.id);
    }
  }
  for (const uint64_t id : overdue) {
    drain_ready(id);
    end_pipe(id);
  }
}

// What a pipe holds already (a pipe's worth, at most 1 MiB) is read before
// it is abandoned: only what a leftover goes on writing is given up.
void Supervisor::drain_ready(uint64_t id) {
  const auto it = std::find_if(pipes_.begin(), pipes_.end(),
                               [&](const Watched& pipe) { return pipe.id == id; });
  if (it == pipes_.end()) {
    return;
  }
  pollfd ready{it->fd, POLLIN, 0};
  // The zero timeout keeps the read from blocking; 16 chunks of 64 KiB make the 1 MiB cap, so a
  // process that keeps writing cannot hold the loop here.
  for (int chunk = 0;
       chunk < 16 && ::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0 && read_pipe(id);
       ++chunk) {
  }
}

// Reads what is there; false at end of file.
bool Supervisor::read_pipe(uint64_t id) {
  const auto it = std::find_if(pipes_.begin(), pipes_.end(),
                               [&](const Watched& pipe) { return pipe.id == id; });
  if (it == pipes_.end()) {
    return true; // forgotten by a handler meanwhile
  }
  char buffer[1 << 16];
  while (true) {
    const ssize_t got = ::read(it->fd, buffer, sizeof buffer);
    if (got > 0) {
      it->on_bytes(std::string_view(buffer, static_cast<size_t>(got)));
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

bool Supervisor::serve_once(std::span<pollfd> also) {
  // Pipes first, then the children's end descriptors, then the caller's.
  std::vector<pollfd> fds;
  std::vector<uint64_t> pipe_ids;
  for (const Watched& pipe : pipes_) {
    fds.push_back(pollfd{pipe.fd, POLLIN, 0});
    pipe_ids.push_back(pipe.id);
  }
  std::vector<ForkedChild*> ending;
  for (const Child& known : children_) {
    // An ended child's descriptor stays readable, so polling it again would wake the loop without
    // pause through the whole grace.
    if (!known.abandon_at && known.child->end_fd() >= 0) {
      fds.push_back(pollfd{known.child->end_fd(), POLLIN, 0});
      ending.push_back(known.child);
    }
  }
  fds.insert(fds.end(), also.begin(), also.end());
  if (::poll(fds.data(), fds.size(), next_timeout()) < 0) {
    if (errno == EINTR) {
      return true;
    }
    throw std::system_error(errno, std::generic_category(), "poll");
  }
  const size_t also_at = pipe_ids.size() + ending.size();
  bool called = false;
  for (size_t i = 0; i < also.size(); ++i) {
    also[i].revents = fds[also_at + i].revents;
    called = called || also[i].revents != 0;
  }
  // Pipes left unread here stay readable, so the next poll reports them again.
  if (called) {
    return false;
  }
  // Ends are recorded before any handler runs: a handler may forget a child, and state_of would
  // then add it back.
  for (size_t i = 0; i < ending.size(); ++i) {
    if (fds[pipe_ids.size() + i].revents != 0) {
      ended(state_of(*ending[i]));
    }
  }
  for (size_t i = 0; i < pipe_ids.size(); ++i) {
    // Any event leads to a read, because a closed pipe may report a hang-up without POLLIN and
    // only the read finds its end of file.
    if (fds[i].revents != 0 && !read_pipe(pipe_ids[i])) {
      end_pipe(pipe_ids[i]);
    }
  }
  // Deadlines come after the pipes, since a message just read may have moved one.
  for (Child& known : children_) {
    if (known.child->expire()) {
      ended(known);
    }
  }
  abandon_overdue();
  return true;
}

ChildRun run_in_child(const std::function<void(int message_fd, const ChildStart& start)>& body,
                      const std::function<void(std::string_view, ForkedChild&)>& on_message_bytes,
                      const ByteSink& on_output, const Containment& containment) {
  Pipe messages = Pipe::open();
  Pipe output = Pipe::open();
  const int message_fd = messages.write.get();
  ChildSpec spec;
  spec.standard_output = output.write.get();
  spec.kept = {message_fd};
  spec.containment = &containment;
  spec.report_fd = message_fd;
  ForkedChild child(spec, [&](const ChildStart& start) { body(message_fd, start); });
  child.set_timeout(containment.limits.timeout_seconds);
  // The parent's own write ends would keep both pipes from reaching end of file after the child
  // has closed its own.
  messages.write.reset();
  output.write.reset();
  Supervisor supervisor;
  supervisor.watch(
      child, messages.read.get(), [&](std::string_view bytes) { on_message_bytes(bytes, child); },
      [] {});
  supervisor.watch(child, output.read.get(), on_output, [] {});
  pollfd stop{containment.limits.stop_fd, POLLIN, 0};
  while (!supervisor.idle()) {
    if (!supervisor.serve_once(std::span(&stop, stop.fd < 0 ? 0 : 1))) {
      child.stop(); // its pipes close as it dies
      // The stop descriptor may stay readable, and serve_once would then return false each time
      // without draining the pipes; at -1 the span is empty.
      stop.fd = -1;
    }
  }
  return ChildRun{child.wait()};
}

} // namespace zelk::host
