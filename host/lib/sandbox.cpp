#include "sandbox.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#ifdef ZELK_HAVE_SECCOMP
#include "unique_fd.h"

#include <linux/seccomp.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cstdint>
#include <memory>
#endif

#if defined(__has_feature)
#define ZELK_SANITIZED __has_feature(address_sanitizer)
#else
#define ZELK_SANITIZED 0
#endif

namespace zelk::host {

std::optional<SandboxFilter> SandboxFilter::build_if(bool wanted) {
  return wanted ? std::optional(build()) : std::nullopt;
}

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
    "open",   "openat",   "openat2", "creat", "socket", "socketpair", "pipe",
#if !ZELK_SANITIZED
    "pipe2",
#endif
    "execve", "execveat", "fork",    "vfork", "clone",  "clone3"};

using Filter = std::unique_ptr<void, void (*)(scmp_filter_ctx)>;

// Where the child's own process id goes in the rules for kill and tgkill:
// above the kernel's largest process id (2^22), so it is no real one, nor
// any other number the filter compares with (system call numbers, the
// architecture, flag masks).
constexpr uint32_t kOwnPid = 0x3ffffffe;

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

Filter rules() {
  Filter filter(seccomp_init(SCMP_ACT_KILL_PROCESS), seccomp_release);
  if (!filter) {
    throw SandboxUnavailable("seccomp_init failed");
  }
  // The rules as a binary tree rather than a chain: the same decisions, and
  // the kernel, which runs the filter for every system call number as it
  // loads it (to know which it may let by unfiltered), loads it in half the
  // time. A libseccomp without the option builds the chain.
  seccomp_attr_set(filter.get(), SCMP_FLTATR_CTL_OPTIMIZE, 2);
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
  allow_with_first(filter, "kill", kOwnPid);
  allow_with_first(filter, "tgkill", kOwnPid);
  return filter;
}

// libseccomp writes the program to a descriptor only: a file in memory.
std::vector<sock_filter> exported(const Filter& filter) {
  const UniqueFd file(::memfd_create("zelk-sandbox-filter", MFD_CLOEXEC));
  if (!file.valid()) {
    unavailable("memfd_create", errno);
  }
  const int result = seccomp_export_bpf(filter.get(), file.get());
  if (result != 0) {
    unavailable("seccomp could not export the filter", -result);
  }
  const off_t bytes = ::lseek(file.get(), 0, SEEK_END);
  if (bytes <= 0 || bytes % sizeof(sock_filter) != 0 ||
      static_cast<size_t>(bytes) / sizeof(sock_filter) > BPF_MAXINSNS) {
    throw SandboxUnavailable("seccomp exported no filter program");
  }
  std::vector<sock_filter> program(static_cast<size_t>(bytes) / sizeof(sock_filter));
  if (::pread(file.get(), program.data(), static_cast<size_t>(bytes), 0) != bytes) {
    unavailable("reading the exported filter", errno);
  }
  return program;
}

// The program with this process's id where the rules compare with kOwnPid.
std::vector<sock_filter> for_this_process(const std::vector<sock_filter>& program) {
  std::vector<sock_filter> own = program;
  const auto pid = static_cast<uint32_t>(::getpid());
  size_t written = 0;
  for (sock_filter& instruction : own) {
    if (instruction.code == (BPF_JMP | BPF_JEQ | BPF_K) && instruction.k == kOwnPid) {
      instruction.k = pid;
      ++written;
    }
  }
  if (written == 0) {
    throw SandboxUnavailable("the filter program has no place for the process id");
  }
  return own;
}

// What libseccomp's own loading does: no new privileges, then the filter.
// The flag keeps the kernel from also turning on its speculative-store-
// bypass mitigation for the process, which halves the solver's speed; it
// guards memory within the process, which the plug-in can read directly
// anyway.
void load(const std::vector<sock_filter>& program) {
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    unavailable("seccomp refused the filter", errno);
  }
  sock_fprog filter{static_cast<unsigned short>(program.size()),
                    const_cast<sock_filter*>(program.data())};
  long result =
      ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_SPEC_ALLOW, &filter);
  if (result != 0 && errno == EINVAL) {
    // A kernel too old for the flag keeps the mitigation: slower, as safe.
    result = ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter);
  }
  if (result != 0 && errno == ENOSYS) {
    result = ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter);
  }
  if (result != 0) {
    unavailable("seccomp refused the filter", errno);
  }
}

} // namespace

SandboxFilter SandboxFilter::build() {
  SandboxFilter built;
  try {
    built.program_ = exported(rules());
  } catch (const SandboxUnavailable& error) {
    built.unavailable_ = error.what();
  }
  return built;
}

void SandboxFilter::enter() const {
  if (!unavailable_.empty()) {
    throw SandboxUnavailable(unavailable_);
  }
  load(for_this_process(program_));
}

#else

SandboxFilter SandboxFilter::build() {
  SandboxFilter unbuilt;
  unbuilt.unavailable_ = "this zelk was built without libseccomp";
  return unbuilt;
}

void SandboxFilter::enter() const {
  throw SandboxUnavailable(unavailable_);
}

#endif

} // namespace zelk::host
