// A pool of forked worker processes that run numbered tasks, for batch runs
// whose tasks may end the process that runs them (an exhausted budget, a
// crash). Each worker is a fork of this process, so whatever the parent had
// loaded before the pool started (a plug-in) is there, untouched, in every
// worker; a worker runs many tasks, one after another, in the order given.
//
// Per task the worker sends any number of messages and then closes the task.
// When a worker dies the parent knows the task it was running (the oldest it
// was given and has not closed), reports that task as died, with the exit
// status and what the worker wrote to its standard output during the task,
// and hands the worker's other tasks to a new worker. So every task ends
// exactly once: closed or died.
#pragma once

#include "host/lib/child_process.h"
#include "host/lib/message_stream.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace zelk::host::bench {

// The parent's view of the tasks, called on the parent's only thread.
class TaskHandler {
public:
  virtual ~TaskHandler() = default;
  // A worker took up `task`.
  virtual void started(uint64_t task) = 0;
  // A message the worker sent while running `task`.
  virtual void message(uint64_t task, const Message& message) = 0;
  // The worker closed `task`.
  virtual void closed(uint64_t task) = 0;
  // The worker died while running `task`; `output` is what it wrote to its
  // standard output since the task began.
  virtual void died(uint64_t task, const ExitStatus& status, std::string_view output) = 0;
};

// Runs in a worker: does `task`, sending its messages to `message_fd`
// (send_message). Exceptions end the worker, which reports the task as died.
using TaskBody = std::function<void(uint64_t task, int message_fd)>;

// Runs tasks 0 .. tasks-1 on at most `workers` processes (at least one), in
// increasing order of task number as workers become free. Returns when every
// task has closed or died and every worker has been reaped.
void run_pool(uint64_t tasks, size_t workers, const TaskBody& body, TaskHandler& handler);

// The processors this process may run on (its affinity mask, so a batch
// scheduler's limit is respected).
size_t available_processors();

} // namespace zelk::host::bench
