#include "forked_child.h"

#include "message_stream.h"

#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <system_error>

namespace zelk::host {
namespace {

[[noreturn]] void fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

void close_between(unsigned first, unsigned last) {
  if (::close_range(first, last, 0) != 0) {
    const long open_max = ::sysconf(_SC_OPEN_MAX);
    for (long fd = first; fd <= static_cast<long>(last) && fd < open_max; ++fd) {
      ::close(static_cast<int>(fd));
    }
  }
}

// Closes every descriptor above standard error but the kept ones, so no
// other child's pipe is held open here. (No allocation: the parent may have
// other threads.)
void close_inherited(const ChildSpec& spec) {
  int kept[kMaxKeptFds];
  const size_t count = spec.kept.size();
  for (size_t i = 0; i < count; ++i) {
    kept[i] = spec.kept[i];
  }
  std::sort(kept, kept + count);
  unsigned next = STDERR_FILENO + 1;
  for (size_t i = 0; i < count; ++i) {
    const auto fd = static_cast<unsigned>(kept[i]);
    if (fd > next) {
      close_between(next, fd - 1);
    }
    next = std::max(next, fd + 1);
  }
  close_between(next, ~0U);
}

// The stack pointer where the signal came, from the saved context; 0 on
// an architecture this does not know.
uintptr_t stack_pointer(const void* context) {
  const auto* saved = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<uintptr_t>(saved->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
  return static_cast<uintptr_t>(saved->uc_mcontext.sp);
#else
  (void)saved;
  return 0;
#endif
}

// A segmentation fault close to the stack pointer: the stack has outgrown
// the cap that the limit sets.
bool stack_exhausted(const siginfo_t* info, const void* context) {
  constexpr uintptr_t kNear = uintptr_t{1} << 20;
  const uintptr_t sp = stack_pointer(context);
  const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
  return info->si_signo == SIGSEGV && sp != 0 && address + kNear >= sp && address <= sp + kNear;
}

// A fault right after a request for memory failed (errno still ENOMEM:
// malloc's failure, then an allocation-failure handler's abort or a null
// dereference), or of a stack that met its cap, is the memory limit's
// doing; any other fault ends the child as it would have. The signal is
// blocked in its handler, so the raise is delivered, with the default
// action, as the handler returns.
void on_fatal_signal(int signal, siginfo_t* info, void* context) {
  if (errno == ENOMEM || stack_exhausted(info, context)) {
    _exit(kChildOutOfMemory);
  }
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// Room for the plug-in's own code and data and the libraries it brings
// while it is loaded (the address space counts them too), so that loading
// never needs a larger limit than the call.
constexpr uint64_t kLoadingRoom = uint64_t{64} << 20;
// The stack the call may grow to under a limit, at most.
constexpr uint64_t kLimitedStack = uint64_t{8} << 20;

// The bytes of address space this process holds now (the first field of
// /proc/self/statm, in pages); 0 when it cannot be read.
uint64_t address_space_now(int statm) {
  char text[64] = {};
  const ssize_t got = ::pread(statm, text, sizeof text - 1, 0);
  uint64_t pages = 0;
  for (ssize_t i = 0; i < got && text[i] >= '0' && text[i] <= '9'; ++i) {
    pages = pages * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  return pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

// Lowers the limit to `bytes`, never raises it: a limit only tightens (a
// plug-in larger than the loading room takes the excess from the call's).
bool set_limit(int resource, uint64_t bytes) {
  rlimit limit{};
  if (::getrlimit(resource, &limit) != 0) {
    return false;
  }
  const rlim_t lowered =
      limit.rlim_cur == RLIM_INFINITY ? bytes : std::min<rlim_t>(bytes, limit.rlim_cur);
  limit = rlimit{lowered, lowered};
  return ::setrlimit(resource, &limit) == 0;
}

// RLIMIT_AS: every mapping, shared ones and the stack included, `bytes`
// above what the process holds now, less what its heap holds free (the
// parent's leftovers, which the call could fill without a new mapping);
// the stack capped too, whatever the user's `ulimit -s`.
bool bound_address_space(int statm, uint64_t bytes, bool less_free_heap) {
  const uint64_t free_heap = less_free_heap ? ::mallinfo2().fordblks : 0;
  const uint64_t mapped = address_space_now(statm);
  const uint64_t held = mapped - std::min(mapped, free_heap);
  const uint64_t room = std::min(bytes, (uint64_t{1} << 62) - held);
  return set_limit(RLIMIT_STACK, std::min(bytes, kLimitedStack)) &&
         set_limit(RLIMIT_AS, held + room);
}

// The memory limit while the plug-in loads, with room for its code. The
// handler runs on a stack of its own, mapped before the limit applies, so a
// call that has exhausted its stack is told apart as well.
bool limit_memory(int statm, uint64_t bytes) {
  constexpr size_t kHandlerStack = 64 * 1024;
  void* stack =
      ::mmap(nullptr, kHandlerStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (stack == MAP_FAILED) {
    return false;
  }
  stack_t alternate{};
  alternate.ss_sp = stack;
  alternate.ss_size = kHandlerStack;
  struct sigaction action {};
  action.sa_sigaction = on_fatal_signal;
  action.sa_flags = SA_ONSTACK | SA_SIGINFO;
  ::sigemptyset(&action.sa_mask);
  return ::sigaltstack(&alternate, nullptr) == 0 && ::sigaction(SIGABRT, &action, nullptr) == 0 &&
         ::sigaction(SIGSEGV, &action, nullptr) == 0 &&
         ::sigaction(SIGBUS, &action, nullptr) == 0 &&
         bound_address_space(statm, std::min(bytes, UINT64_MAX - kLoadingRoom) + kLoadingRoom,
                             false);
}

bool redirect(int from, int to) {
  return ::dup2(from, to) >= 0;
}

// Standard input is nothing: a plug-in reads no terminal and writes no file
// through it.
bool null_input() {
  const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null < 0) {
    return false;
  }
  const bool moved = null == STDIN_FILENO || ::dup2(null, STDIN_FILENO) == STDIN_FILENO;
  if (null != STDIN_FILENO) {
    ::close(null);
  }
  return moved;
}

// The sandbox's loading stage, or why it cannot be had, told to the parent.
void enter_sandbox(const ChildSpec& spec) {
  try {
    spec.containment->sandbox->enter_loading();
  } catch (const SandboxUnavailable& error) {
    send_message(spec.report_fd, kSandboxRefused, error.what());
    _exit(kChildSetupFailed);
  }
}

// Everything but `fd` closed: the relay and the namespace's first process
// hold none of the call's pipes.
void keep_only(int fd) {
  if (fd > 0) {
    close_between(0, static_cast<unsigned>(fd) - 1);
  }
  close_between(static_cast<unsigned>(fd) + 1, ~0U);
}

// Ends this process as `status` (a wait status) says the call's process
// ended: the same exit status, or the same signal.
[[noreturn]] void end_as(int status) {
  if (WIFEXITED(status)) {
    _exit(WEXITSTATUS(status));
  }
  const int signal = WTERMSIG(status);
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core); // the call's process dumped one if any
  ::signal(signal, SIG_DFL);
  sigset_t only;
  ::sigemptyset(&only);
  ::sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  _exit(kChildSetupFailed);
}

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      return -1;
    }
  }
  return status;
}

// The namespace's first process: it waits for the call's process, hands
// its wait status to the relay and ends, and with it the namespace and
// everything left in it.
[[noreturn]] void be_namespace_init(pid_t call, int status_fd) {
  keep_only(status_fd);
  const int status = wait_for(call);
  (void)!::write(status_fd, &status, sizeof status);
  _exit(0);
}

// Outside the namespace, the process the parent forked: it ends as the
// call's process did, so the parent sees the call's own exit status.
[[noreturn]] void be_relay(pid_t init, int status_fd) {
  keep_only(status_fd);
  wait_for(init);
  int status = 0;
  if (::read(status_fd, &status, sizeof status) != sizeof status) {
    _exit(kChildSetupFailed);
  }
  end_as(status);
}

// A fork whose child dies with this process (a failed fork ends this
// process): 0 in the child, once it has checked that its parent is
// `parent` as it sees it (not already gone); the child's pid here.
pid_t fork_dying_with_parent(pid_t parent) {
  const pid_t child = ::fork();
  if (child < 0) {
    _exit(kChildSetupFailed);
  }
  if (child == 0 && (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)) {
    _exit(kChildSetupFailed);
  }
  return child;
}

// Where the kernel lets an unprivileged process have one (through a user
// namespace), the call runs in a PID namespace of its own: whatever it
// starts, even in a session of its own, dies when the namespace's first
// process ends, right after the call's. This process stays outside as a
// relay. Returns in the call's process: the namespaces it is in ("" for
// none).
std::string_view enter_pid_namespace() {
  // A network namespace of its own besides, with no way out of it, where
  // the kernel grants one too.
  std::string_view entered = kPidAndNetworkNamespaces;
  if (::unshare(CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET) != 0) {
    entered = kPidNamespace;
    if (::unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0) {
      return "";
    }
  }
  int status[2];
  if (::pipe2(status, O_CLOEXEC) != 0) {
    _exit(kChildSetupFailed);
  }
  // The relay is outside the namespace: its pid is 0 from inside.
  const pid_t init = fork_dying_with_parent(0);
  if (init > 0) {
    be_relay(init, status[0]);
  }
  const pid_t call = fork_dying_with_parent(1);
  if (call > 0) {
    be_namespace_init(call, status[1]);
  }
  ::close(status[0]);
  ::close(status[1]);
  return entered;
}

// Everything that contains the child, in force before its body runs.
ChildStart contain(const ChildSpec& spec) {
  // A session of its own, which the parent ends as one: the relay's, and
  // the namespace's processes are in it too. No controlling terminal.
  if (::setsid() < 0) {
    _exit(kChildSetupFailed);
  }
  const std::string_view entered = spec.containment && spec.containment->pid_namespace
                                       ? enter_pid_namespace()
                                       : std::string_view();
  if (!entered.empty() && spec.report_fd >= 0) {
    send_message(spec.report_fd, kInPidNamespace, entered);
  }
  if (!null_input() || !redirect(spec.standard_output, STDOUT_FILENO) ||
      !redirect(spec.standard_error < 0 ? spec.standard_output : spec.standard_error,
                STDERR_FILENO)) {
    _exit(kChildSetupFailed);
  }
  close_inherited(spec);
  ChildStart start;
  start.statm = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (spec.file_size_limit) {
    ::signal(SIGXFSZ, SIG_IGN);
    if (!set_limit(RLIMIT_FSIZE, *spec.file_size_limit)) {
      _exit(kChildSetupFailed);
    }
  }
  const Containment* containment = spec.containment;
  if (containment && containment->limits.memory_limit &&
      !limit_memory(start.statm, *containment->limits.memory_limit)) {
    _exit(kChildSetupFailed);
  }
  if (containment && containment->sandbox) {
    enter_sandbox(spec);
  }
  return start;
}

[[noreturn]] void run_child(pid_t parent, const ChildSpec& spec,
                            const std::function<void(const ChildStart&)>& body) {
  // A child outlives no parent; if the parent is already gone, end now.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) {
    _exit(kChildSetupFailed);
  }
  ::signal(SIGPIPE, SIG_DFL);
  const ChildStart start = contain(spec);
  try {
    body(start);
  } catch (...) {
    _exit(kChildBodyThrew);
  }
  std::cout.flush();
  std::fflush(stdout);
  _exit(0);
}

double seconds_of(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

ExitStatus decode(int status, const rusage& usage) {
  ExitStatus decoded;
  decoded.signaled = WIFSIGNALED(status);
  decoded.code = decoded.signaled ? WTERMSIG(status) : WEXITSTATUS(status);
  decoded.usage = usage_of(usage);
  return decoded;
}

} // namespace

std::string ExitStatus::describe() const {
  if (signaled) {
    const char* name = ::strsignal(code);
    return "killed by signal " + std::to_string(code) +
           (name ? std::string(" (") + name + ")" : "");
  }
  return "exited with status " + std::to_string(code);
}

void bound_call_memory(const Containment& containment, const ChildStart& start) {
  if (containment.limits.memory_limit &&
      !bound_address_space(start.statm, *containment.limits.memory_limit, true)) {
    throw std::system_error(errno, std::generic_category(), "setrlimit");
  }
}

Containment Containment::prepare(const CallLimits& limits) {
  return Containment{limits, SandboxFilter::build_if(limits.sandbox), !limits.sandbox};
}

std::string Containment::describe(std::string_view namespaces) const {
  std::string text = sandbox ? "seccomp sandbox from loading" : "no sandbox";
  text += ", own ";
  text += namespaces.empty() ? "session" : namespaces;
  text += ", standard input /dev/null, ";
  text += limits.memory_limit
              ? "address space limit " + std::to_string(*limits.memory_limit) + " bytes"
              : "no memory limit";
  return text;
}

ForkedChild::ForkedChild(const ChildSpec& spec,
                         const std::function<void(const ChildStart&)>& body) {
  if (spec.kept.size() > kMaxKeptFds) {
    throw std::invalid_argument("a child keeps at most " + std::to_string(kMaxKeptFds) +
                                " descriptors");
  }
  const pid_t parent = ::getpid();
  // The parent's freed heap goes back to the system first, so that the
  // child does not start with it resident.
  ::malloc_trim(0);
  // Unflushed output would otherwise be written twice: once by each process.
  std::cout.flush();
  std::fflush(nullptr);
  pid_ = ::fork();
  if (pid_ < 0) {
    fail("fork");
  }
  if (pid_ == 0) {
    run_child(parent, spec, body);
  }
  end_fd_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
  meter_ = ProcessMeter(pid_);
}

ForkedChild::~ForkedChild() {
  if (pid_ > 0) {
    kill_all();
    try {
      wait();
    } catch (const std::system_error&) {
      // Nothing more can be done for a child that cannot be reaped.
    }
  }
}

ChildUsage usage_of(const rusage& usage) {
  return ChildUsage{seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime),
                    static_cast<uint64_t>(usage.ru_maxrss) * 1024}; // kilobytes on Linux
}

void ForkedChild::set_timeout(std::optional<double> seconds, Clock::time_point from) {
  deadline_.reset();
  if (seconds) {
    deadline_ =
        from + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*seconds));
  }
}

void ForkedChild::restart_timeout(std::optional<double> seconds, Clock::time_point from) {
  if (deadline_) {
    set_timeout(seconds, from);
  }
}

int ForkedChild::poll_timeout() const {
  if (!deadline_) {
    return -1;
  }
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - Clock::now());
  return static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT32_MAX));
}

bool ForkedChild::expire() {
  if (pid_ <= 0 || !deadline_ || Clock::now() < *deadline_) {
    return false;
  }
  kill_all();
  timed_out_ = true;
  deadline_.reset();
  return true;
}

void ForkedChild::kill_all() {
  if (pid_ > 0) {
    // The group outlives its leader while a member is left, so its number
    // is not reused until then.
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
  }
}

void ForkedChild::stop() {
  if (pid_ > 0 && !ended_after_call_) {
    kill_all();
    stopped_ = true;
  }
}

void ForkedChild::follow_into_namespace() {
  if (pid_ <= 0) {
    return;
  }
  if (const std::optional<pid_t> init = only_child(pid_)) {
    if (const std::optional<pid_t> call = only_child(*init)) {
      meter_ = ProcessMeter(*call);
    }
  }
}

void ForkedChild::end_for_violation(const std::string& what) {
  if (pid_ > 0) {
    kill_all();
    if (!violation_) {
      violation_ = what;
    }
  }
}

void ForkedChild::end_after_call() {
  if (pid_ > 0) {
    kill_all();
    ended_after_call_ = true;
    deadline_.reset(); // it has met it
  }
}

ExitStatus ForkedChild::wait() {
  // Until it is reaped its number stays its own: whatever it started and
  // left behind in its group ends before then.
  siginfo_t ended{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &ended, WEXITED | WNOWAIT) < 0) {
    if (errno != EINTR) {
      fail("waitid");
    }
  }
  ::kill(-pid_, SIGKILL);
  int status = 0;
  rusage usage{};
  while (::wait4(pid_, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      fail("wait4");
    }
  }
  pid_ = -1;
  end_fd_.reset();
  meter_ = ProcessMeter();
  ExitStatus decoded = decode(status, usage);
  decoded.violation = violation_;
  decoded.timed_out = timed_out_ && decoded.killed_by(SIGKILL);
  decoded.stopped = stopped_ && !decoded.timed_out && decoded.killed_by(SIGKILL);
  decoded.ended_after_call =
      ended_after_call_ && !decoded.timed_out && !decoded.stopped && decoded.killed_by(SIGKILL);
  return decoded;
}

int earliest_timeout(int a, int b) {
  if (a < 0) {
    return b;
  }
  return b < 0 ? a : std::min(a, b);
}

} // namespace zelk::host
