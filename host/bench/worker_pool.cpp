#include "worker_pool.h"

#include "fd_io.h"
#include "forked_child.h"
#include "plugin_output.h"
#include "unique_fd.h"

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <iostream>
#include <list>
#include <system_error>
#include <utility>
#include <vector>

namespace zelk::host::bench {
namespace {

// The pool's own messages, beside the tasks' (which must not use them).
constexpr uint8_t kTaskClosed = 0xff;

// Descriptors the parent holds per worker (its task pipe, its message pipe,
// its output file, its process descriptor and the two files its meter
// reads, with room for the pipes of one being started), and those kept
// free for everything else (input files, the plug-in's).
constexpr size_t kFdsPerWorker = 8;
constexpr size_t kReservedFds = 16;

[[noreturn]] void fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// A write to a dead worker's pipe must fail with EPIPE, not kill the parent.
class IgnoredSigpipe {
public:
  IgnoredSigpipe() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &saved_);
  }
  IgnoredSigpipe(const IgnoredSigpipe&) = delete;
  IgnoredSigpipe& operator=(const IgnoredSigpipe&) = delete;
  ~IgnoredSigpipe() { ::sigaction(SIGPIPE, &saved_, nullptr); }

private:
  struct sigaction saved_ {};
};

// What a task printed, sent by the worker before it closes the task; in
// the same stream as the task's messages, so it is the task's and no other's.
constexpr uint8_t kTaskOutput = 0xfe;
constexpr size_t kOutputChunk = 1 << 14;

// How long a worker holding no task, and given none, may take to end.
constexpr double kIdleExitSeconds = 1.0;

// A worker's standard output and error go to a file in memory, at most
// kOutputFileLimit bytes of it (RLIMIT_FSIZE; writes beyond fail), read back
// per task: by the worker when the task ends, by the parent when it dies.
constexpr uint64_t kOutputFileLimit = kPluginOutputCap + 4096;

// Sends what the task printed and starts the file afresh for the next.
void send_output(int message_fd) {
  std::cout.flush();
  std::fflush(stdout);
  char buffer[kOutputChunk];
  off_t at = 0;
  ssize_t got = 0;
  while ((got = ::pread(STDOUT_FILENO, buffer, sizeof buffer, at)) > 0) {
    send_message(message_fd, kTaskOutput, buffer, static_cast<size_t>(got));
    at += got;
  }
  if (at > 0 && (::ftruncate(STDOUT_FILENO, 0) != 0 || ::lseek(STDOUT_FILENO, 0, SEEK_SET) != 0)) {
    _exit(kChildSetupFailed);
  }
}

// The worker's loop: task numbers in, messages out, until the parent closes
// the task pipe. A body that throws ends the worker (kChildBodyThrew).
void serve(const TaskBody& body, int task_fd, int message_fd, const ChildStart& start) {
  // The parent decides when a run stops: an interrupt typed at a terminal
  // reaches the whole process group, and a worker killed by it would turn
  // its call into a crash. The parent kills workers when it stops.
  ::signal(SIGINT, SIG_IGN);
  ::signal(SIGTERM, SIG_IGN);
  uint64_t task = 0;
  while (read_all(task_fd, &task, sizeof task)) {
    body(task, message_fd, start);
    send_output(message_fd);
    ::sched_yield(); // the kernel's count of its CPU time up to date as it closes
    if (!send_message(message_fd, kTaskClosed, &task, sizeof task)) {
      return; // the parent is gone
    }
  }
}

UniqueFd output_file() {
  UniqueFd output(::memfd_create("zelk-bench-worker-output", MFD_CLOEXEC));
  if (!output.valid()) {
    fail("memfd_create");
  }
  return output;
}

ChildSpec worker_spec(const Pipe& tasks, const Pipe& messages, const UniqueFd& output,
                      const Containment& containment) {
  ChildSpec spec;
  spec.standard_output = output.get();
  spec.kept = {tasks.read.get(), messages.write.get()};
  spec.containment = &containment;
  spec.report_fd = messages.write.get();
  spec.file_size_limit = kOutputFileLimit;
  return spec;
}

// The bounds of a message while `task` runs (nothing: no task is running).
using TaskBounds =
    std::function<std::optional<MessageBound>(std::optional<uint64_t> task, uint8_t kind)>;

// One worker as the parent holds it: a ForkedChild, which is killed and
// reaped if still running when the pool lets go of it.
class Worker {
public:
  Worker(size_t kind, const TaskBody& body, const Containment& containment,
         const TaskBounds& bounds)
      : Worker(kind, body, containment, Pipe::open(), Pipe::open(), output_file()) {
    decoder_ = MessageDecoder([this, &bounds](uint8_t message_kind) {
      return bounds(in_flight_.empty() ? std::nullopt : std::optional(in_flight_.front()),
                    message_kind);
    });
  }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  size_t kind() const { return kind_; }
  int message_fd() const { return messages_.get(); }
  std::deque<uint64_t>& in_flight() { return in_flight_; }
  uint64_t& begun() { return begun_; } // tasks begun so far
  bool& spoke() { return spoke_; }     // a message of it has been read
  MessageDecoder& decoder() { return decoder_; }
  ForkedChild& child() { return child_; }
  bool open() const { return tasks_.valid(); }

  // False when the worker is gone (its messages pipe will end soon).
  bool give(uint64_t task) {
    if (!write_all(tasks_.get(), &task, sizeof task)) {
      return false;
    }
    in_flight_.push_back(task);
    return true;
  }

  // No more tasks: the worker ends once it has closed those it holds.
  void dismiss() { tasks_.reset(); }

  ExitStatus reap() { return child_.wait(); }

  // What a dead worker printed during its last task (at most
  // kOutputFileLimit bytes).
  void read_output(const std::function<void(std::string_view)>& sink) const {
    char buffer[1 << 14];
    off_t at = 0;
    ssize_t got = 0;
    while ((got = ::pread(output_.get(), buffer, sizeof buffer, at)) > 0) {
      sink(std::string_view(buffer, static_cast<size_t>(got)));
      at += got;
    }
  }

private:
  Worker(size_t kind, const TaskBody& body, const Containment& containment, Pipe tasks,
         Pipe messages, UniqueFd output)
      : kind_(kind), output_(std::move(output)),
        child_(worker_spec(tasks, messages, output_, containment),
               [&](const ChildStart& start) {
                 serve(body, tasks.read.get(), messages.write.get(), start);
               }),
        tasks_(std::move(tasks.write)), messages_(std::move(messages.read)) {}

  size_t kind_;
  UniqueFd output_;
  ForkedChild child_; // after output_: the child is reaped before its output is closed
  UniqueFd tasks_;
  UniqueFd messages_;
  MessageDecoder decoder_{[](uint8_t) { return std::optional<MessageBound>(); }};
  std::deque<uint64_t> in_flight_;
  uint64_t begun_ = 0;
  bool spoke_ = false;
};

class Pool {
public:
  Pool(TaskSource& tasks, size_t workers, const TaskBody& body, TaskHandler& handler,
       const PoolStop& stop, const Containment& containment)
      : tasks_(tasks), body_(body), handler_(handler), containment_(containment),
        kinds_(std::max<size_t>(tasks.kinds(), 1)),
        workers_wanted_(std::max({workers, size_t{1}, kinds_})), stop_(stop),
        bounds_([this](std::optional<uint64_t> task, uint8_t kind) { return bound(task, kind); }) {}

  PoolEnd run() {
    for (size_t i = 0; i < workers_wanted_; ++i) {
      if (has_pending(i % kinds_)) {
        start_worker(i % kinds_);
      }
    }
    while (!workers_.empty() && !stopped_) {
      wait_and_serve();
    }
    workers_.clear(); // kills and reaps what a stop left running
    return stopped_ ? PoolEnd::kStopped : PoolEnd::kFinished;
  }

private:
  using WorkerList = std::list<Worker>;

  // Tasks drawn but not yet given (a dead worker's come back here, first),
  // then the source's, in order.
  uint64_t pending_count() const { return pending_.size() + tasks_.remaining(); }

  // The first task of `kind` not yet given, drawn from the source as far
  // as needed (the source interleaves kinds, so not far).
  std::optional<std::deque<uint64_t>::iterator> find_pending(size_t kind) {
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
      if (tasks_.kind_of(*it) == kind) {
        return it;
      }
    }
    while (tasks_.remaining() > 0) {
      pending_.push_back(*tasks_.next());
      if (tasks_.kind_of(pending_.back()) == kind) {
        return std::prev(pending_.end());
      }
    }
    return std::nullopt;
  }
  bool has_pending(size_t kind) { return find_pending(kind).has_value(); }

  void start_worker(size_t kind) {
    Worker& worker = workers_.emplace_back(kind, body_, containment_, bounds_);
    const WorkerList::iterator it = std::prev(workers_.end());
    supervisor_.watch(
        worker.child(), worker.message_fd(),
        [this, &worker](std::string_view bytes) { serve(worker, bytes); },
        [this, it] { retire(it); });
    feed(worker);
  }

  // The worker begins `task` now: its deadline runs from here.
  void begin(Worker& worker, uint64_t task) {
    handler_.started(task, worker.child().meter(), worker.begun()++ == 0);
    worker.child().set_timeout(containment_.limits.timeout_seconds);
  }

  // A worker holds one task at a time, so that between two tasks it waits
  // for the parent, blocked: the kernel's count of its processor time is
  // then exact (a running process's is brought up to date only now and
  // then), and the parent reads it as it hands over the next task and as
  // the task closes, however late the parent is scheduled.
  bool wants_task(Worker& worker) const { return worker.open() && worker.in_flight().empty(); }

  // Tops the worker up to its share of tasks, or lets it go when none are left.
  void feed(Worker& worker) {
    while (wants_task(worker)) {
      const std::optional<std::deque<uint64_t>::iterator> next = find_pending(worker.kind());
      if (!next) {
        break;
      }
      const uint64_t task = **next;
      if (!worker.give(task)) {
        worker.dismiss(); // it died; its end of file follows
        return;
      }
      pending_.erase(*next);
      if (worker.in_flight().size() == 1) {
        begin(worker, task);
      }
    }
    if (worker.in_flight().empty() && !has_pending(worker.kind())) {
      worker.dismiss();
    }
  }

  // Waits for any worker's messages, a worker's end or the nearest
  // deadline (the supervisor kills a worker past it; its end of file
  // follows), or a stop.
  void wait_and_serve() {
    // Events 0 still reports errors and hang-ups.
    pollfd also[2] = {{stop_.signal_fd, POLLIN, 0}, {stop_.output_fd, 0, 0}};
    if (!supervisor_.serve_once(also)) {
      stopped_ = true;
    }
  }

  std::optional<MessageBound> bound(std::optional<uint64_t> task, uint8_t kind) const {
    if (!task) {
      return std::nullopt; // a worker speaks only while it runs a task
    }
    if (kind == kTaskClosed) {
      return MessageBound::exactly(sizeof(uint64_t));
    }
    if (kind == kTaskOutput) {
      return MessageBound{1, kOutputChunk};
    }
    return handler_.bound(*task, kind);
  }

  void serve(Worker& worker, std::string_view bytes) {
    worker.decoder().feed(bytes);
    try {
      while (std::optional<Message> message = worker.decoder().next()) {
        deliver(worker, std::move(*message));
      }
    } catch (const ProtocolViolation& violation) {
      // Its task dies with it, as its messages end (retire).
      worker.decoder().refuse();
      worker.child().end_for_violation(violation.what());
    }
  }

  void deliver(Worker& worker, Message&& message) {
    std::deque<uint64_t>& in_flight = worker.in_flight();
    const uint64_t task = in_flight.front(); // bound() refuses messages without one
    if (message.kind == kTaskOutput) {
      handler_.output(task, message.payload);
      return;
    }
    const bool first_word = !std::exchange(worker.spoke(), true);
    if (message.kind == kInPidNamespace && first_word) {
      // Said before any plug-in code ran: the meter reads the process in
      // the namespace from here on.
      worker.child().follow_into_namespace();
    }
    if (message.kind != kTaskClosed) {
      if (const std::optional<Clock::time_point> began =
              handler_.message(task, std::move(message), worker.child().meter())) {
        worker.child().restart_timeout(containment_.limits.timeout_seconds, *began);
      }
      return;
    }
    uint64_t closed = 0;
    std::memcpy(&closed, message.payload.data(), sizeof closed);
    if (closed != task) {
      throw ProtocolViolation("closed task " + std::to_string(closed) + " while running task " +
                              std::to_string(task));
    }
    if (!handler_.finished(task)) {
      throw ProtocolViolation("closed task " + std::to_string(task) + " before it had finished");
    }
    in_flight.pop_front();
    handler_.closed(task, worker.child().meter());
    worker.child().set_timeout(std::nullopt);
    if (!in_flight.empty()) {
      begin(worker, in_flight.front());
    }
    feed(worker);
    if (in_flight.empty()) {
      // Dismissed: an honest worker ends at once; one that spins on, having
      // closed its task itself, is ended here.
      worker.child().set_timeout(kIdleExitSeconds);
    }
  }

  // The worker's messages have ended: it exited or died. A task it still
  // held died with it; the rest go back to the front of the queue, in order.
  void retire(WorkerList::iterator it) {
    supervisor_.forget(it->child());
    const ExitStatus status = it->reap();
    const size_t kind = it->kind();
    std::deque<uint64_t> in_flight = std::move(it->in_flight());
    if (!in_flight.empty()) {
      it->read_output([&](std::string_view bytes) { handler_.output(in_flight.front(), bytes); });
      handler_.died(in_flight.front(), status);
      in_flight.pop_front();
      pending_.insert(pending_.begin(), in_flight.begin(), in_flight.end());
    }
    workers_.erase(it);
    if (has_pending(kind) && workers_.size() < workers_wanted_) {
      start_worker(kind);
    }
  }

  TaskSource& tasks_;
  const TaskBody& body_;
  TaskHandler& handler_;
  const Containment& containment_;
  size_t kinds_;
  size_t workers_wanted_;
  PoolStop stop_;
  TaskBounds bounds_;
  bool stopped_ = false;
  std::deque<uint64_t> pending_;
  Supervisor supervisor_; // before workers_: it only points at them
  WorkerList workers_;
};

} // namespace

PoolEnd run_pool(TaskSource& tasks, size_t workers, const TaskBody& body, TaskHandler& handler,
                 const Containment& containment, const PoolStop& stop) {
  const IgnoredSigpipe ignored;
  Pool pool(tasks, workers, body, handler, stop, containment);
  return pool.run();
}
size_t workers_within_open_files(size_t wanted) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return std::max<size_t>(wanted, 1);
  }
  size_t open_now = 0;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    ++open_now;
  }
  const size_t used = (error ? kReservedFds : open_now) + kReservedFds;
  const size_t room = limit.rlim_cur > used ? static_cast<size_t>(limit.rlim_cur) - used : 0;
  return std::clamp<size_t>(room / kFdsPerWorker, 1, std::max<size_t>(wanted, 1));
}

size_t available_processors() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    return static_cast<size_t>(CPU_COUNT(&set));
  }
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<size_t>(online) : 1;
}

} // namespace zelk::host::bench
