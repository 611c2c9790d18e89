#include "worker_pool.h"

#include "host/lib/fd_io.h"
#include "host/lib/forked_child.h"
#include "host/lib/unique_fd.h"

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <iostream>
#include <list>
#include <system_error>
#include <vector>

namespace zelk::host::bench {
namespace {

// The pool's own messages, beside the tasks' (which must not use it).
constexpr uint8_t kTaskClosed = 0xff;

// Tasks a worker holds at once: the one it runs and the next, so it never
// waits for the parent between two tasks. The second only while there are
// tasks enough for every worker, so none sits idle near the end of a run.
constexpr size_t kTasksInFlight = 2;

// Descriptors the parent holds per worker (its task pipe, its message pipe
// and its output file, with room for the pipes of one being started), and
// those kept free for everything else (input files, the plug-in's).
constexpr size_t kFdsPerWorker = 4;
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

// Starts a task's standard output afresh, so the parent sees only what the
// task wrote if the worker dies during it.
void rewind_output() {
  std::cout.flush();
  std::fflush(stdout);
  if (::ftruncate(STDOUT_FILENO, 0) != 0 || ::lseek(STDOUT_FILENO, 0, SEEK_SET) != 0) {
    _exit(kChildSetupFailed);
  }
}

// The worker's loop: task numbers in, messages out, until the parent closes
// the task pipe. A body that throws ends the worker (kChildBodyThrew).
void serve(const TaskBody& body, int task_fd, int message_fd) {
  // The parent decides when a run stops: an interrupt typed at a terminal
  // reaches the whole process group, and a worker killed by it would turn
  // its call into a crash. The parent kills workers when it stops.
  ::signal(SIGINT, SIG_IGN);
  ::signal(SIGTERM, SIG_IGN);
  uint64_t task = 0;
  while (read_all(task_fd, &task, sizeof task)) {
    rewind_output();
    body(task, message_fd);
    std::cout.flush();
    std::fflush(stdout);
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

// One worker as the parent holds it: a ForkedChild, which is killed and
// reaped if still running when the pool lets go of it.
class Worker {
public:
  explicit Worker(const TaskBody& body) : Worker(body, Pipe::open(), Pipe::open(), output_file()) {}
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  int message_fd() const { return messages_.get(); }
  std::deque<uint64_t>& in_flight() { return in_flight_; }
  MessageDecoder& decoder() { return decoder_; }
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

  // What the worker wrote to its standard output during its current task.
  std::string output() const {
    std::string text;
    char buffer[1 << 14];
    off_t at = 0;
    ssize_t got = 0;
    while ((got = ::pread(output_.get(), buffer, sizeof buffer, at)) > 0) {
      text.append(buffer, static_cast<size_t>(got));
      at += got;
    }
    return text;
  }

private:
  Worker(const TaskBody& body, Pipe tasks, Pipe messages, UniqueFd output)
      : output_(std::move(output)),
        child_(ChildSpec{output_.get(), {tasks.read.get(), messages.write.get()}},
               [&] { serve(body, tasks.read.get(), messages.write.get()); }),
        tasks_(std::move(tasks.write)), messages_(std::move(messages.read)) {}

  UniqueFd output_;
  ForkedChild child_; // after output_: the child is reaped before its output is closed
  UniqueFd tasks_;
  UniqueFd messages_;
  MessageDecoder decoder_;
  std::deque<uint64_t> in_flight_;
};

class Pool {
public:
  Pool(TaskSource& tasks, size_t workers, const TaskBody& body, TaskHandler& handler,
       const PoolStop& stop)
      : tasks_(tasks), body_(body), handler_(handler), workers_wanted_(workers == 0 ? 1 : workers),
        stop_(stop) {}

  PoolEnd run() {
    while (workers_.size() < workers_wanted_ && has_pending()) {
      start_worker();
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
  bool has_pending() const { return !pending_.empty() || tasks_.remaining() > 0; }
  uint64_t pending_count() const { return pending_.size() + tasks_.remaining(); }
  uint64_t peek() {
    if (pending_.empty()) {
      pending_.push_back(*tasks_.next());
    }
    return pending_.front();
  }

  void start_worker() {
    workers_.emplace_back(body_);
    feed(workers_.back());
  }

  bool wants_task(Worker& worker) const {
    const size_t held = worker.in_flight().size();
    return worker.open() && has_pending() &&
           (held == 0 || (held < kTasksInFlight && pending_count() >= workers_wanted_));
  }

  // Tops the worker up to its share of tasks, or lets it go when none are left.
  void feed(Worker& worker) {
    while (wants_task(worker)) {
      const uint64_t task = peek();
      if (!worker.give(task)) {
        worker.dismiss(); // it died; its end of file follows
        return;
      }
      pending_.pop_front();
      if (worker.in_flight().size() == 1) {
        handler_.started(task);
      }
    }
    if (!has_pending() && worker.in_flight().empty()) {
      worker.dismiss();
    }
  }

  void wait_and_serve() {
    std::vector<pollfd> fds;
    std::vector<WorkerList::iterator> owners;
    for (auto it = workers_.begin(); it != workers_.end(); ++it) {
      fds.push_back(pollfd{it->message_fd(), POLLIN, 0});
      owners.push_back(it);
    }
    // Last, past the owners: events 0 still reports errors and hang-ups.
    fds.push_back(pollfd{stop_.signal_fd, POLLIN, 0});
    fds.push_back(pollfd{stop_.output_fd, 0, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) {
        return;
      }
      fail("poll");
    }
    if (fds[owners.size()].revents != 0 || fds[owners.size() + 1].revents != 0) {
      stopped_ = true;
      return;
    }
    for (size_t i = 0; i < owners.size(); ++i) {
      if (fds[i].revents != 0 && !serve(*owners[i])) {
        retire(owners[i]);
      }
    }
  }

  // Reads what the worker sent; false at its end of file.
  bool serve(Worker& worker) {
    char buffer[1 << 16];
    ssize_t got = 0;
    do {
      got = ::read(worker.message_fd(), buffer, sizeof buffer);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      fail("read from a worker");
    }
    if (got == 0) {
      return false;
    }
    worker.decoder().feed(std::string_view(buffer, static_cast<size_t>(got)));
    while (std::optional<Message> message = worker.decoder().next()) {
      deliver(worker, *message);
    }
    return true;
  }

  void deliver(Worker& worker, const Message& message) {
    std::deque<uint64_t>& in_flight = worker.in_flight();
    if (in_flight.empty()) {
      return; // a worker speaking out of turn; nothing to attribute it to
    }
    const uint64_t task = in_flight.front();
    if (message.kind != kTaskClosed) {
      handler_.message(task, message);
      return;
    }
    in_flight.pop_front();
    handler_.closed(task);
    if (!in_flight.empty()) {
      handler_.started(in_flight.front());
    }
    feed(worker);
  }

  // The worker's messages have ended: it exited or died. A task it still
  // held died with it; the rest go back to the front of the queue, in order.
  void retire(WorkerList::iterator it) {
    const ExitStatus status = it->reap();
    std::deque<uint64_t> in_flight = std::move(it->in_flight());
    if (!in_flight.empty()) {
      handler_.died(in_flight.front(), status, it->output());
      in_flight.pop_front();
      pending_.insert(pending_.begin(), in_flight.begin(), in_flight.end());
    }
    workers_.erase(it);
    if (has_pending() && workers_.size() < workers_wanted_) {
      start_worker();
    }
  }

  TaskSource& tasks_;
  const TaskBody& body_;
  TaskHandler& handler_;
  size_t workers_wanted_;
  PoolStop stop_;
  bool stopped_ = false;
  std::deque<uint64_t> pending_;
  WorkerList workers_;
};

} // namespace

PoolEnd run_pool(TaskSource& tasks, size_t workers, const TaskBody& body, TaskHandler& handler,
                 const PoolStop& stop) {
  const IgnoredSigpipe ignored;
  Pool pool(tasks, workers, body, handler, stop);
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
