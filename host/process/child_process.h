// Supervising children: the one loop that waits on every child the host
// runs, and a single contained child whose standard output and error are
// captured, with a second pipe for the child's messages to the parent.
// The parent drains the pipes as the child writes, so a child that stops
// abruptly (an exit from inside a plug-in, a crash, its deadline) loses
// nothing it had already written.
#pragma once

#include "forked_child.h"

#include <poll.h>

#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <span>
#include <string_view>

namespace zelk::host {

// How long a child's pipes may stay open once it has ended or been killed:
// what it wrote is in them by then, so only a process it left behind (one
// that escaped its group) could hold them longer, and nobody waits for that.
inline constexpr double kPipeGraceSeconds = 0.2;

using ByteSink = std::function<void(std::string_view)>;

// Waits on pipes from children: passes on what each carries as it
// arrives, kills each child (with its group) at its deadline, and gives a
// child's pipes kPipeGraceSeconds from its end or kill before it abandons
// them as if they had reached their end of file.
class Supervisor {
public:
  // Reads `fd`, a pipe from `child`: each chunk to `on_bytes`, then
  // `on_end` once, at its end of file or when it is abandoned. `on_end`
  // may forget the child.
  void watch(ForkedChild& child, int fd, ByteSink on_bytes, std::function<void()> on_end);
  // Drops every pipe of `child` without another call of its handlers.
  void forget(const ForkedChild& child);
  bool idle() const { return pipes_.empty(); }

  // Waits once, for a pipe, a child's end, a deadline or one of `also`
  // (descriptors of the caller's, whose revents it fills), and handles what
  // came. False when one of `also` came: nothing else is handled then.
  bool serve_once(std::span<pollfd> also = {});

private:
  struct Watched {
    ForkedChild* child;
    int fd;
    ByteSink on_bytes;
    std::function<void()> on_end;
    uint64_t id;
  };
  struct Child {
    ForkedChild* child;
    std::optional<Clock::time_point> abandon_at; // once it has ended or been killed
  };

  Child& state_of(ForkedChild& child);
  int next_timeout() const;
  void ended(Child& child);
  void end_pipe(uint64_t id);
  void abandon_overdue();
  void drain_ready(uint64_t id);
  bool read_pipe(uint64_t id);

  std::list<Watched> pipes_;
  std::list<Child> children_;
  uint64_t next_id_ = 0;
};

struct ChildRun {
  ExitStatus status;
};

// Forks a contained child (ForkedChild, with `containment`; its
// timeout is the child's); its standard output and error go to one pipe,
// and it runs body(message_fd, start) and ends with _exit(0)
// (kChildBodyThrew if body throws). The parent passes each chunk of
// message bytes to on_message_bytes and of output to on_output as they
// arrive, and returns once the child has ended and both pipes are drained.
// on_message_bytes may move the child's deadline (once the call's start
// is known). Once the limits' stop_fd is readable the child is stopped
// (ForkedChild::stop).
ChildRun run_in_child(const std::function<void(int message_fd, const ChildStart& start)>& body,
                      const std::function<void(std::string_view, ForkedChild&)>& on_message_bytes,
                      const ByteSink& on_output, const Containment& containment);

} // namespace zelk::host
