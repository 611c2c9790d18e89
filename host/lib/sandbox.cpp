#include "sandbox.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#ifdef ZELK_HAVE_SECCOMP
#include <seccomp.h>

#include <memory>
#endif

#if defined(__has_feature)
#define ZELK_SANITIZED __has_feature(address_sanitizer)
#else
#define ZELK_SANITIZED 0
#endif

namespace zelk::host {

#ifdef ZELK_HAVE_SECCOMP
namespace {

// What a call may do freely. Names unknown on this architecture are skipped.
constexpr const char* kAllowed[] = {
    // memory
    "brk", "mmap", "munmap", "mremap", "mprotect", "madvise",
    // time and usage
    "clock_gettime", "clock_getres", "gettimeofday", "nanosleep", "clock_nanosleep", "getrusage",
    "times", "sysinfo",
    // reading, writing and closing what it holds, and the status of standard
    // streams (stdio asks)
    "read", "readv", "pread64", "write", "writev", "fstat", "lseek", "close", "ftruncate",
#if ZELK_SANITIZED
    // the sanitizers' check that memory is readable writes it to a pipe
    "pipe2",
#endif
    // signals, its own ids, waiting
    "rt_sigaction", "rt_sigprocmask", "rt_sigreturn", "sigaltstack", "getpid", "gettid", "futex",
    "sched_yield", "restart_syscall", "getrandom",
    // the end
    "exit", "exit_group"};

// What fails with EPERM, so that a careful call can go on without it:
// files, sockets and pipes, programs and threads. Everything else that is
// not allowed above (unlinking, renaming, signalling others, ptrace, ...)
// ends the call: the shorter the filter, the sooner it is built.
constexpr const char* kRefused[] = {
    "open",   "openat", "openat2", "creat", "socket", "socketpair", "pipe",
#if !ZELK_SANITIZED
    "pipe2",
#endif
    "execve", "execveat", "fork",  "vfork", "clone",  "clone3"};

using Filter = std::unique_ptr<void, void (*)(scmp_filter_ctx)>;

[[noreturn]] void unavailable(const std::string& what, int error) {
  throw SandboxUnavailable(what + ": " + std::strerror(error));
}

void add(const Filter& filter, uint32_t action, const char* name, unsigned count,
         const scmp_arg_cmp* arguments) {
  const int number = seccomp_syscall_resolve_name(name);
  if (number < 0) {
    return; // not a system call of this architecture
  }
  const int result = seccomp_rule_add_array(filter.get(), action, number, count, arguments);
  if (result != 0) {
    unavailable(std::string("seccomp rule for ") + name, -result);
  }
}

void allow_with_first(const Filter& filter, const char* name, scmp_datum_t value) {
  const scmp_arg_cmp first{0, SCMP_CMP_EQ, value, 0};
  add(filter, SCMP_ACT_ALLOW, name, 1, &first);
}

} // namespace

void enter_sandbox() {
  const Filter filter(seccomp_init(SCMP_ACT_KILL_PROCESS), seccomp_release);
  if (!filter) {
    throw SandboxUnavailable("seccomp_init failed");
  }
  // Without this the kernel also turns on its speculative-store-bypass
  // mitigation for the process, which halves the solver's speed; it guards
  // memory within the process, which the plug-in can read directly anyway.
  // A kernel too old to leave it off keeps it: slower, as safe.
  seccomp_attr_set(filter.get(), SCMP_FLTATR_CTL_SSB, 1);
  for (const char* name : kAllowed) {
    add(filter, SCMP_ACT_ALLOW, name, 0, nullptr);
  }
  for (const char* name : kRefused) {
    add(filter, SCMP_ACT_ERRNO(EPERM), name, 0, nullptr);
  }
  // stdio's fstat is newfstatat(fd, "", ..., AT_EMPTY_PATH) on newer C
  // libraries; with a path it would look up files.
  const scmp_arg_cmp empty_path{3, SCMP_CMP_MASKED_EQ, AT_EMPTY_PATH, AT_EMPTY_PATH};
  add(filter, SCMP_ACT_ALLOW, "newfstatat", 1, &empty_path);
  // abort() and raise() signal the calling thread; no other process.
  const pid_t self = ::getpid();
  allow_with_first(filter, "kill", static_cast<scmp_datum_t>(self));
  allow_with_first(filter, "tgkill", static_cast<scmp_datum_t>(self));
  const int loaded = seccomp_load(filter.get());
  if (loaded != 0) {
    unavailable("seccomp refused the filter", -loaded);
  }
}

#else

void enter_sandbox() {
  throw SandboxUnavailable("this zelk was built without libseccomp");
}

#endif

} // namespace zelk::host
