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
#include <sys/resource.h>
#include <sys/syscall.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <utility>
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
    // memory (mmap and mprotect: below, by their arguments)
    "brk", "munmap", "mremap", "madvise",
    // time and usage
    "clock_gettime", "clock_getres", "gettimeofday", "nanosleep", "clock_nanosleep", "getrusage",
    "times", "sysinfo",
    // reading, writing and closing what it holds, and the status of standard
    // streams (stdio asks)
    "read", "readv", "pread64", "write", "writev", "fstat", "fstatfs", "lseek", "close",
    "ftruncate",
#if ZELK_SANITIZED
    // the sanitizers' check that memory is readable writes it to a pipe
    "pipe2",
#endif
    // signals, its own ids, waiting
    "rt_sigaction", "rt_sigprocmask", "rt_sigreturn", "sigaltstack", "getpid", "gettid", "futex",
    "sched_yield", "restart_syscall", "getrandom",
    // the end
    "exit", "exit_group"};

// What only the dynamic loader needs: looking files up by name. Allowed
// while loading, refused once the call stage is in force.
constexpr const char* kLookups[] = {"access",     "faccessat", "faccessat2", "readlink",
                                    "readlinkat", "getcwd",    "stat",       "lstat",
                                    "statx",      "statfs",    "newfstatat"};

// What fails with EPERM in both stages, so that a careful call can go on
// without it: sockets and pipes, programs and threads. Everything else that
// is not allowed (unlinking, renaming, signalling others, ptrace, ...) ends
// the call: the shorter the filter, the sooner it is built.
constexpr const char* kRefused[] = {"openat2", "creat",    "socket", "socketpair", "pipe",
#if !ZELK_SANITIZED
                                    "pipe2",
#endif
                                    "execve",  "execveat", "fork",   "vfork",      "clone",
                                    "clone3"};

// Open flags that could change a file or make one.
constexpr scmp_datum_t kWritingFlags = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND;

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

Filter new_filter(uint32_t default_action) {
  Filter filter(seccomp_init(default_action), seccomp_release);
  if (!filter) {
    throw SandboxUnavailable("seccomp_init failed");
  }
  // The rules as a binary tree rather than a chain: the same decisions, and
  // the kernel, which runs the filter for every system call number as it
  // loads it (to know which it may let by unfiltered), loads it in half the
  // time. A libseccomp without the option builds the chain.
  seccomp_attr_set(filter.get(), SCMP_FLTATR_CTL_OPTIMIZE, 2);
  return filter;
}

// A rule on one argument: its bits under `mask` equal `bits`.
scmp_arg_cmp bits_of(unsigned index, scmp_datum_t mask, scmp_datum_t bits) {
  return scmp_arg_cmp{index, SCMP_CMP_MASKED_EQ, mask, bits};
}

void refuse_with(const Filter& filter, const char* name, std::initializer_list<scmp_arg_cmp> when) {
  add(filter, SCMP_ACT_ERRNO(EPERM), name, static_cast<unsigned>(when.size()), when.begin());
}

void allow_with(const Filter& filter, const char* name, std::initializer_list<scmp_arg_cmp> when) {
  add(filter, SCMP_ACT_ALLOW, name, static_cast<unsigned>(when.size()), when.begin());
}

// Files open for reading only: a plug-in writes nothing but its output.
// (The rules of one system call never overlap with different actions.)
void read_only_opens(const Filter& filter) {
  for (const auto& [name, flags] : {std::pair{"openat", 2U}, std::pair{"open", 1U}}) {
    allow_with(filter, name, {bits_of(flags, kWritingFlags, 0)});
    for (scmp_datum_t flag = 1; flag <= kWritingFlags; flag <<= 1) {
      if ((kWritingFlags & flag) != 0) {
        refuse_with(filter, name, {bits_of(flags, flag, flag)});
      }
    }
  }
}

// Shared writable memory would escape the bounds that the kernel keeps on
// a process's own memory.
void private_writable_memory(const Filter& filter) {
  const scmp_arg_cmp shared = bits_of(3, MAP_SHARED, MAP_SHARED);
  allow_with(filter, "mmap", {bits_of(3, MAP_SHARED, 0)});
  allow_with(filter, "mmap", {shared, bits_of(2, PROT_WRITE, 0)});
  refuse_with(filter, "mmap", {shared, bits_of(2, PROT_WRITE, PROT_WRITE)});
}

// The loading stage: everything a call may do, and what the loader needs.
Filter loading_rules() {
  Filter filter = new_filter(SCMP_ACT_KILL_PROCESS);
  for (const char* name : kAllowed) {
    add(filter, SCMP_ACT_ALLOW, name, 0, nullptr);
  }
  for (const char* name : kLookups) {
    add(filter, SCMP_ACT_ALLOW, name, 0, nullptr);
  }
  for (const char* name : kRefused) {
    add(filter, SCMP_ACT_ERRNO(EPERM), name, 0, nullptr);
  }
  read_only_opens(filter);
  private_writable_memory(filter);
  add(filter, SCMP_ACT_ALLOW, "mprotect", 0, nullptr);
  // abort() and raise() signal the calling thread; no other process.
  allow_with_first(filter, "kill", kOwnPid);
  allow_with_first(filter, "tgkill", kOwnPid);
  // The call stage is added from inside; a filter can only tighten.
  allow_with_first(filter, "seccomp", SECCOMP_SET_MODE_FILTER);
  // The memory limit is set anew, at absolute values, once the plug-in is
  // loaded: whatever a constructor did to it is undone before the call.
  // Its own limits only (process 0): another process's are not its to set.
  for (const scmp_datum_t resource : {RLIMIT_AS, RLIMIT_STACK}) {
    allow_with(filter, "prlimit64",
               {bits_of(0, ~scmp_datum_t{0}, 0), bits_of(1, ~scmp_datum_t{0}, resource)});
    allow_with(filter, "setrlimit", {bits_of(0, ~scmp_datum_t{0}, resource)});
  }
  return filter;
}

// The call stage, stacked on the loading stage (which still decides what
// this one lets by): no file opened or looked up, no memory made
// executable, so code already mapped cannot be rewritten and run.
Filter call_rules() {
  Filter filter = new_filter(SCMP_ACT_ALLOW);
  for (const char* name : {"openat", "open"}) {
    add(filter, SCMP_ACT_ERRNO(EPERM), name, 0, nullptr);
  }
  for (const char* name : kLookups) {
    if (std::string_view(name) != "newfstatat") {
      add(filter, SCMP_ACT_ERRNO(EPERM), name, 0, nullptr);
    }
  }
  // stdio's fstat is newfstatat(fd, "", ..., AT_EMPTY_PATH) on newer C
  // libraries; with a path it would look up files.
  refuse_with(filter, "newfstatat", {bits_of(3, AT_EMPTY_PATH, 0)});
  for (const char* name : {"prlimit64", "setrlimit"}) {
    add(filter, SCMP_ACT_ERRNO(EPERM), name, 0, nullptr);
  }
  refuse_with(filter, "mmap", {bits_of(2, PROT_EXEC, PROT_EXEC)});
  refuse_with(filter, "mprotect", {bits_of(2, PROT_EXEC, PROT_EXEC)});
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

// What libseccomp's own loading does: no new privileges (set by the first
// stage for both), then the filter.
// The flag keeps the kernel from also turning on its speculative-store-
// bypass mitigation for the process, which halves the solver's speed; it
// guards memory within the process, which the plug-in can read directly
// anyway.
void load(const std::vector<sock_filter>& program, bool first) {
  if (first && ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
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
  if (result != 0 && errno == ENOSYS && first) {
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
    built.loading_ = exported(loading_rules());
    built.call_ = exported(call_rules());
  } catch (const SandboxUnavailable& error) {
    built.unavailable_ = error.what();
  }
  return built;
}

void SandboxFilter::enter_loading() const {
  if (!unavailable_.empty()) {
    throw SandboxUnavailable(unavailable_);
  }
  load(for_this_process(loading_), true);
}

void SandboxFilter::enter_call() const {
  if (!unavailable_.empty()) {
    throw SandboxUnavailable(unavailable_);
  }
  load(call_, false);
}

#else

SandboxFilter SandboxFilter::build() {
  SandboxFilter unbuilt;
  unbuilt.unavailable_ = "this zelk was built without libseccomp";
  return unbuilt;
}

void SandboxFilter::enter_loading() const {
  throw SandboxUnavailable(unavailable_);
}

void SandboxFilter::enter_call() const {
  throw SandboxUnavailable(unavailable_);
}

#endif

} // namespace zelk::host
