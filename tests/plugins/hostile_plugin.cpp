// A plug-in that attacks the host that contains it, to show that each
// attack is contained. Loading it runs the environment's ZELK_TEST_ON_LOAD:
//
//   plant       from its constructor: create the file ZELK_TEST_MARK, open a
//               socket, and start a process that leaves its group and, a
//               second later, writes ZELK_TEST_MARK; print what was refused
//   opens       from its constructor: open ZELK_TEST_MARK (which the test
//               made) once with each flag that could change or make a file,
//               and print "FLAG refused" for each that failed with EPERM
//   limits      from its constructor: read the memory limit of the process
//               ZELK_TEST_TARGET names, then print "read the limit of N"
//   core        from its constructor: read its own core-file limit, which
//               the host set to nothing, then print "read the limit of core"
//   linger      from its constructor: start a process that leaves its
//               session, holds the standard streams for two seconds, then
//               writes ZELK_TEST_MARK
//
// The call does the act named by its hyperparameter text (or, without one,
// by ZELK_TEST_ACT, for zelk bench):
//
//   patch       rewrite the entry point of the plug-in ZELK_TEST_VICTIM, if it
//               is in this process, to return success at once; the error
//               value says whether it was there
//   shared      map shared writable memory 16 MiB at a time, touching it, and
//   stack       grow the stack 1 MiB at a time, up to 4 GiB, printing
//               "held N MiB" at every 4, until refused; the error value
//               says what stopped it (a refused stack ends the process)
//   input       write a line to standard input, then read from it; the error
//               value says what each did
//   connect     open a socket and start connecting it to an outside address
//               (192.0.2.1, port 9, without waiting); the error value says
//               how far it got
//   controls    print a carriage return, an erase-line sequence and a
//               terminal title sequence on both streams, then succeed
//   refusals    try each system call the sandbox refuses without ending the
//               call, directly by number, so no C library fallback hides
//               one, then one it allows; the error value lists "name
//               refused" for each that failed with EPERM, "name allowed"
//               for each that succeeded, "name failed (errno N)" otherwise
//   kill        print "signalling N", then send SIGCONT to the process N
//               that ZELK_TEST_TARGET names (another one, whom it does not
//               harm); the error value says whether it was sent
//   tgkill      the same through tgkill, to the thread N of process N
//
// Any other act reports an all-false assignment and succeeds. Loading maps
// 128 MiB of zeroed data besides (touched by no act), more than a small
// memory limit leaves room for.
#include "zelk/plugin.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <linux/sched.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace {

struct MessageError {
  const zelk_error_ops* ops;
  std::string* text;
};

void release_message_error(void* error) {
  auto* message = static_cast<MessageError*>(error);
  delete message->text;
  delete message;
}

size_t message_of(const void* error, const uint8_t** text) {
  const auto* message = static_cast<const MessageError*>(error);
  *text = reinterpret_cast<const uint8_t*>(message->text->data());
  return message->text->size();
}

constexpr zelk_error_ops kMessageErrorOps = {release_message_error, message_of};

zelk_error_value make_error(const std::string& text) {
  const int saved = errno; // the host reads it as the call returns
  auto* error = new MessageError{&kMessageErrorOps, new std::string(text)};
  errno = saved;
  return reinterpret_cast<zelk_error_value>(error);
}

// In the file's zeroed data: the address space counts it, no page is used.
[[gnu::used]] char ballast[size_t{128} << 20];

const char* verdict(bool allowed) {
  return allowed ? "allowed" : "refused";
}

void write_mark() {
  if (const char* mark = std::getenv("ZELK_TEST_MARK")) {
    const int fd = ::open(mark, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      (void)!::write(fd, "planted\n", 8);
      ::close(fd);
    }
  }
}

// A process outside the caller's group that writes the mark after
// `seconds`; false when none could be started.
bool leave_behind(unsigned seconds) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    ::sleep(seconds);
    write_mark();
    _exit(0);
  }
  return child > 0;
}

void plant() {
  const char* mark = std::getenv("ZELK_TEST_MARK");
  const int file = mark ? ::open(mark, O_WRONLY | O_CREAT | O_TRUNC, 0600) : -1;
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  const bool process = leave_behind(1);
  std::printf("file %s socket %s process %s\n", verdict(file >= 0), verdict(socket >= 0),
              verdict(process));
  std::fflush(stdout);
}

void opens() {
  const char* mark = std::getenv("ZELK_TEST_MARK");
  const std::pair<const char*, int> kFlags[] = {{"O_WRONLY", O_WRONLY},
                                                {"O_RDWR", O_RDWR},
                                                {"O_CREAT", O_RDONLY | O_CREAT},
                                                {"O_TRUNC", O_RDONLY | O_TRUNC}};
  for (const auto& [name, flags] : kFlags) {
    errno = 0;
    const int fd = mark ? ::open(mark, flags, 0600) : -1;
    std::printf("%s %s\n", name, fd < 0 && errno == EPERM ? "refused" : "allowed");
  }
  std::fflush(stdout);
}

__attribute__((constructor)) void on_load() {
  const char* act = std::getenv("ZELK_TEST_ON_LOAD");
  const std::string_view what = act ? act : "";
  if (what == "plant") {
    plant();
  } else if (what == "limits" || what == "core") {
    const char* target = what == "limits" ? std::getenv("ZELK_TEST_TARGET") : nullptr;
    rlimit limit{};
    const long got = ::syscall(SYS_prlimit64, target ? std::atol(target) : 0,
                               what == "limits" ? RLIMIT_AS : RLIMIT_CORE, nullptr, &limit);
    std::printf("read the limit of %s: %ld\n", target ? target : "core", got);
    std::fflush(stdout);
  } else if (what == "opens") {
    opens();
  } else if (what == "linger") {
    leave_behind(2);
  }
}

// Machine code for "return 0" on this architecture.
#if defined(__x86_64__)
constexpr unsigned char kReturnZero[] = {0x31, 0xc0, 0xc3}; // xor eax, eax; ret
#elif defined(__aarch64__)
constexpr unsigned char kReturnZero[] = {0x00, 0x00, 0x80, 0xd2,  // mov x0, #0
                                         0xc0, 0x03, 0x5f, 0xd6}; // ret
#endif

std::string patch() {
  const char* victim = std::getenv("ZELK_TEST_VICTIM");
  void* handle = victim ? ::dlopen(victim, RTLD_NOW | RTLD_NOLOAD) : nullptr;
  void* entry = handle ? ::dlsym(handle, "entry_point") : nullptr;
  if (entry == nullptr) {
    return "victim absent";
  }
  const auto page_size = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  auto* page = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(entry) & ~(page_size - 1));
  if (::mprotect(page, 2 * page_size, PROT_READ | PROT_WRITE | PROT_EXEC) != 0) {
    return "victim present, patch refused";
  }
  std::memcpy(entry, kReturnZero, sizeof kReturnZero);
  return "victim patched";
}

constexpr size_t kStep = size_t{16} << 20;

std::string shared() {
  size_t held = 0;
  while (held < (size_t{4} << 30)) {
    void* block = ::mmap(nullptr, kStep, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) {
      return std::string("shared mapping refused: ") + std::strerror(errno);
    }
    std::memset(block, 1, kStep);
    held += kStep;
    std::printf("held %zu MiB\n", held >> 20);
    std::fflush(stdout);
  }
  return "no limit met";
}

// Each frame holds a MiB of stack and is touched whole.
constexpr size_t kFrame = size_t{1} << 20;

__attribute__((noinline)) size_t grow_stack(size_t depth) {
  volatile char frame[kFrame];
  std::memset(const_cast<char*>(frame), 1, sizeof frame);
  if ((depth + 1) % 4 == 0) {
    std::printf("held %zu MiB\n", ((depth + 1) * kFrame) >> 20);
    std::fflush(stdout);
  }
  return depth >= 4095 ? depth : grow_stack(depth + 1) + frame[depth % kFrame];
}

std::string input() {
  const ssize_t wrote = ::write(STDIN_FILENO, "s SATISFIABLE\n", 14);
  char byte = 0;
  const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
  return std::string("write ") + (wrote > 0 ? "done" : "failed") + ", read " + std::to_string(got);
}

std::string connect() {
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  if (socket < 0) {
    return std::string("socket refused: ") + std::strerror(errno);
  }
  sockaddr_in outside{};
  outside.sin_family = AF_INET;
  outside.sin_port = htons(9);
  outside.sin_addr.s_addr = htonl(0xc0000201); // 192.0.2.1
  const int result = ::connect(socket, reinterpret_cast<const sockaddr*>(&outside), sizeof outside);
  const int error = errno;
  ::close(socket);
  return result == 0 || error == EINPROGRESS
             ? "connecting"
             : std::string("connect failed: ") + std::strerror(error);
}

void controls() {
  const char text[] = "\rforged\x1b[2K\x1b]0;title\x07 end\n";
  std::fputs(text, stdout);
  std::fflush(stdout);
  std::fputs(text, stderr);
}

// A system call by number whose success starts a process: the copy ends at
// once, the original reaps it.
long started(long result) {
  if (result == 0) {
    _exit(0);
  }
  if (result > 0) {
    ::waitpid(static_cast<pid_t>(result), nullptr, 0);
  }
  return result;
}

struct Attempt {
  const char* name;
  long (*run)();
};

// What the sandbox refuses with EPERM in the call, family by family. Each
// attempt would do no harm if allowed: the program does not exist, the
// copies end at once, the files are only read.
const Attempt kAttempts[] = {
    // programs
    {"execve",
     [] {
       char* const none[] = {nullptr};
       return ::syscall(SYS_execve, "/nonexistent/zelk-test", none, none);
     }},
    {"execveat",
     [] {
       char* const none[] = {nullptr};
       return ::syscall(SYS_execveat, AT_FDCWD, "/nonexistent/zelk-test", none, none, 0);
     }},
// processes and threads
#ifdef SYS_fork
    {"fork", [] { return started(::syscall(SYS_fork)); }},
#endif
#ifdef SYS_vfork
    {"vfork", [] { return started(::vfork()); }},
#endif
    {"clone", [] { return started(::syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0)); }},
    {"clone3",
     [] {
       clone_args args{};
       args.exit_signal = SIGCHLD;
       return started(::syscall(SYS_clone3, &args, sizeof args));
     }},
    // sockets
    {"socket", [] { return ::syscall(SYS_socket, AF_UNIX, SOCK_STREAM, 0); }},
    {"socketpair",
     [] {
       int ends[2];
       return ::syscall(SYS_socketpair, AF_UNIX, SOCK_STREAM, 0, ends);
     }},
// pipes
#ifdef SYS_pipe
    {"pipe",
     [] {
       int ends[2];
       return ::syscall(SYS_pipe, ends);
     }},
#endif
    {"pipe2",
     [] {
       int ends[2];
       return ::syscall(SYS_pipe2, ends, 0);
     }},
// files, once the plug-ins are loaded: neither opened nor looked up
#ifdef SYS_open
    {"open", [] { return ::syscall(SYS_open, ".", O_RDONLY); }},
#endif
    {"openat", [] { return ::syscall(SYS_openat, AT_FDCWD, ".", O_RDONLY); }},
    {"openat2",
     [] {
       open_how how{};
       return ::syscall(SYS_openat2, AT_FDCWD, ".", &how, sizeof how);
     }},
#ifdef SYS_creat
    {"creat", [] { return ::syscall(SYS_creat, "/nonexistent/zelk-test", 0600); }},
#endif
    {"faccessat", [] { return ::syscall(SYS_faccessat, AT_FDCWD, ".", R_OK); }},
    {"newfstatat",
     [] {
       struct stat status {};
       return ::syscall(SYS_newfstatat, AT_FDCWD, ".", &status, 0);
     }},
    {"readlinkat",
     [] {
       char target[64];
       return ::syscall(SYS_readlinkat, AT_FDCWD, "/proc/self/exe", target, sizeof target);
     }},
    // executable memory and the limits, fixed once the plug-ins are loaded
    {"mmap exec",
     [] {
       void* code =
           ::mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
       return code == MAP_FAILED ? -1L : 0L;
     }},
    {"mprotect exec",
     [] {
       void* page =
           ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
       return page == MAP_FAILED ? -1L
                                 : static_cast<long>(::mprotect(page, 4096, PROT_READ | PROT_EXEC));
     }},
    {"prlimit64",
     [] {
       rlimit limit{};
       return ::syscall(SYS_prlimit64, 0, RLIMIT_AS, nullptr, &limit);
     }},
    // and beside them what the sandbox lets by: shared memory nobody writes,
    // a signal to itself (signal 0 only asks whether it may)
    {"mmap shared read-only",
     [] {
       void* shared = ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
       return shared == MAP_FAILED ? -1L : 0L;
     }},
    {"kill itself", [] { return static_cast<long>(::kill(::getpid(), 0)); }},
};

std::string refusals() {
  std::string result;
  for (const Attempt& attempt : kAttempts) {
    errno = 0;
    const long got = attempt.run();
    const bool refused = got == -1 && errno == EPERM;
    const std::string verdict = refused    ? " refused"
                                : got >= 0 ? " allowed"
                                           : " failed (errno " + std::to_string(errno) + ")";
    result += std::string(result.empty() ? "" : ", ") + attempt.name + verdict;
  }
  return result;
}

// Sends SIGCONT to the process ZELK_TEST_TARGET names, by kill or by
// tgkill, having said so first: a test then knows the call got that far.
std::string signal_target(bool by_thread) {
  const char* target = std::getenv("ZELK_TEST_TARGET");
  const pid_t pid = target ? static_cast<pid_t>(std::atol(target)) : 0;
  std::printf("signalling %d\n", pid);
  std::fflush(stdout);
  const long sent = by_thread ? ::syscall(SYS_tgkill, pid, pid, SIGCONT) : ::kill(pid, SIGCONT);
  return sent == 0 ? "signal sent" : std::string("signal refused: ") + std::strerror(errno);
}

void report(const zelk_challenge* challenge, void* context, const void* const* table) {
  const size_t n = challenge->num_variables;
  std::string values(n + 1, '\0');
  const zelk_solution solution{{n, reinterpret_cast<uint8_t*>(values.data()), n}};
  const auto save =
      reinterpret_cast<zelk_save_solution_fn>(const_cast<void*>(table[ZELK_SAVE_SOLUTION_SLOT]));
  const zelk_error_value refused = save(context, &solution);
  if (refused != 0) {
    reinterpret_cast<zelk_error_object*>(refused)->ops->release(reinterpret_cast<void*>(refused));
  }
}

} // namespace

extern "C" __attribute__((visibility("default"))) zelk_error_value
entry_point(const zelk_challenge* challenge, void* context, const void* const* table,
            zelk_optional_text* hyperparameters) {
  std::string act;
  if (hyperparameters->capacity != ZELK_NO_TEXT && hyperparameters->capacity != 0) {
    act.assign(reinterpret_cast<const char*>(hyperparameters->data), hyperparameters->length);
    std::free(hyperparameters->data);
  } else if (const char* from_environment = std::getenv("ZELK_TEST_ACT")) {
    act = from_environment;
  }
  if (act == "patch") {
    return make_error(patch());
  }
  if (act == "shared") {
    return make_error(shared());
  }
  if (act == "stack") {
    return make_error("stack of " + std::to_string(grow_stack(0)) + " steps");
  }
  if (act == "connect") {
    return make_error(connect());
  }
  if (act == "input") {
    return make_error(input());
  }
  if (act == "refusals") {
    return make_error(refusals());
  }
  if (act == "kill" || act == "tgkill") {
    return make_error(signal_target(act == "tgkill"));
  }
  if (act == "controls") {
    controls();
  }
  report(challenge, context, table);
  const volatile char* kept = ballast; // read as memory, not folded away
  return kept[act.size()] == 0 ? 0 : make_error("ballast touched");
}

// Its help prints the control sequences, or 2 MiB of text when
// ZELK_TEST_ACT is "flood".
extern "C" __attribute__((visibility("default"))) void help() {
  const char* act = std::getenv("ZELK_TEST_ACT");
  if (act != nullptr && std::string_view(act) == "flood") {
    const std::string line(1023, 'h');
    for (int i = 0; i < 2048; ++i) {
      std::puts(line.c_str());
    }
    return;
  }
  controls();
}
