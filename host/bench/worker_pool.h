// A pool of contained worker processes that run numbered tasks, for batch
// runs whose tasks may end the process that runs them (an exhausted
// budget, a crash). Each worker is a fork of this process, contained as
// every child is (forked_child.h), and loads what its tasks need itself (a
// plug-in, once per worker); a worker runs many tasks, one after another,
// in the order given, and is handed the next only once it has closed one. Tasks are of kinds (the
// plug-in they call), and a worker only ever runs tasks of one kind, so two plug-ins never share a
// process.
//
// Per task the worker sends any number of messages and then closes the task.
// What it writes to its standard output and error goes to the parent too,
// attributed to the task it is running. When a worker dies, or is killed
// because its task ran past the time limit, the parent knows the task it
// was running, reports that task as died, with the exit status, and goes
// on with a new worker. So every task ends exactly once: closed or died.
//
// A worker runs hostile code, so nothing it sends steers the pool: every
// message is bounded by its kind (the pool's own, or the handler's), a
// close must name the task running and come once the handler says the task
// is finished, and the deadlines are the parent's: a task's runs from when
// the worker is to begin it (moved once, to the task's own start, as the
// handler hears it) until it closes, and a worker left with no task must
// end within a second. A worker that breaks the protocol is killed, and its
// task died (ExitStatus::violation says what it sent).
#pragma once

#include "child_process.h"
#include "message_stream.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace zelk::host::bench {

// The parent's view of the tasks, called on the parent's only thread.
class TaskHandler {
public:
  virtual ~TaskHandler() = default;
  // The worker that `meter` reads took up `task`, its first unless it has
  // run one before (then it is waiting for it, so the meter reads what it
  // has used exactly).
  virtual void started(uint64_t task, const ProcessMeter& meter, bool first) = 0;
  // The lengths a message of `kind` may have while `task` runs; nothing
  // for a kind the task does not send.
  virtual std::optional<MessageBound> bound(uint64_t task, uint8_t kind) const = 0;
  // A message the worker that `meter` reads sent while running `task`.
  // Returns when the task itself began, once that is known: its deadline
  // then runs from there. Throws ProtocolViolation for a message out of its
  // place.
  virtual std::optional<Clock::time_point> message(uint64_t task, Message&& message,
                                                   const ProcessMeter& meter) = 0;
  // Whether `task`'s messages have come to its end, so that it may close.
  virtual bool finished(uint64_t task) const = 0;
  // The worker that `meter` reads closed `task`.
  virtual void closed(uint64_t task, const ProcessMeter& meter) = 0;
  // Bytes the worker wrote to its standard output or error while running
  // `task` (all of them arrive before the task is closed or died).
  virtual void output(uint64_t task, std::string_view bytes) = 0;
  // The worker died while running `task` (status.timed_out: killed at the
  // task's deadline).
  virtual void died(uint64_t task, const ExitStatus& status) = 0;
};

// Runs in a worker: does `task`, sending its messages to `message_fd`
// (send_message). Exceptions end the worker, which reports the task as died.
using TaskBody = std::function<void(uint64_t task, int message_fd, const ChildStart& start)>;

// The tasks to run, numbered in increasing order, drawn as workers need
// them (so a plan of 2^64 tasks costs nothing up front).
class TaskSource {
public:
  virtual ~TaskSource() = default;
  virtual std::optional<uint64_t> next() = 0;
  // How many tasks next() will still give.
  virtual uint64_t remaining() const = 0;
  // How many kinds the tasks are of, and the kind of `task` (below kinds()).
  virtual size_t kinds() const { return 1; }
  virtual size_t kind_of(uint64_t /*task*/) const { return 0; }
};

// What ends a run early: a byte to read on `signal_fd` (a signal arrived),
// or an error or hang-up on `output_fd` (the reader of a pipe went away).
// -1 watches nothing.
struct PoolStop {
  int signal_fd = -1;
  int output_fd = -1;
};

enum class PoolEnd { kFinished, kStopped };

// Runs the tasks on at most `workers` processes (at least one per kind), in
// increasing order of task number as workers of their kind become free,
// each contained by `containment` (its timeout is each task's, from when
// a worker begins it; its memory limit each worker's). Returns
// kFinished when every task has closed or died and every worker has been
// reaped; kStopped as soon as `stop` says so, with every worker killed and
// reaped and the tasks they held neither closed nor died.
PoolEnd run_pool(TaskSource& tasks, size_t workers, const TaskBody& body, TaskHandler& handler,
                 const Containment& containment, const PoolStop& stop = {});

// `wanted` workers, or fewer if that many would pass this process's limit
// on open files (each holds descriptors in the parent); at least one.
size_t workers_within_open_files(size_t wanted);

// The processors this process may run on (its affinity mask, so a batch
// scheduler's limit is respected).
size_t available_processors();

} // namespace zelk::host::bench
