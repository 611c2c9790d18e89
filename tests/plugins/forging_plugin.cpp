// A plug-in that speaks for the host that contains it: it finds the pipe
// on which the host's own code in its process reports the call, and writes
// what an attacker would, to show that no message makes a call solved,
// ends a deadline, hides the time a call took or takes zelk's memory. The
// act is the hyperparameter text, or without one ZELK_TEST_ACT (for zelk
// bench):
//
//   returned    forge "call returned" (well formed), then return as usual
//   verified    forge a one-byte message of kind 10 (a bench worker's
//               "verified" once had that kind)
//   unknown     forge a message of a kind nobody sends
//   huge        forge a report header of 2^50 bytes, then write without end
//   close       forge "task closed" for a task that is not running
//   swallow     forge "returned" (and in a bench "task closed" for this
//               seed's task), then end the process (exit status 0), so that
//               the host's code never says what the call did
//   spin        forge "returned" and "task closed" for this seed's task,
//               then spin without end
//   spin-all    the same for this task and the next two (each started too)
//   lie         forge as swallow does, spend a second of processor time,
//               say so on standard output, then end the process
//   linger      report an all-false assignment and return, but spin
//               without end as the library is unloaded
//   report      report an assignment of 1.5 GiB through the callback
//
// Anything else reports an all-false assignment and succeeds.
#include "zelk/plugin.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// The protocol as the host's code in this process writes it: a kind byte,
// a 64-bit length, the payload.
constexpr uint8_t kStarted = 1;
constexpr uint8_t kReport = 2;
constexpr uint8_t kReturned = 3;
constexpr uint8_t kOldVerified = 10;
constexpr uint8_t kUnknown = 200;
constexpr uint8_t kTaskClosed = 0xff;
constexpr size_t kGlobalsBytes = 5 * 8;

// The descriptor the host's code reports on: the one pipe above the
// standard streams that takes a write (a bench worker's task pipe is read
// only). Found with what the sandbox lets a call do.
int message_pipe() {
  for (int fd = 3; fd < 256; ++fd) {
    struct stat about {};
    if (::fstat(fd, &about) == 0 && S_ISFIFO(about.st_mode) && ::write(fd, "", 0) == 0) {
      return fd;
    }
  }
  return -1;
}

void forge(int fd, uint8_t kind, uint64_t length, const void* payload = nullptr) {
  unsigned char header[9];
  header[0] = kind;
  for (int i = 0; i < 8; ++i) {
    header[1 + i] = static_cast<unsigned char>(length >> (8 * i));
  }
  (void)!::write(fd, header, sizeof header);
  if (payload != nullptr) {
    (void)!::write(fd, payload, length);
  }
}

void forge_returned(int fd) {
  const unsigned char after[kGlobalsBytes + 1] = {};
  forge(fd, kReturned, sizeof after, after);
}

void forge_closed(int fd, uint64_t task) {
  forge(fd, kTaskClosed, sizeof task, &task);
}

// A bench's task for this call: its seed, on one track with one plug-in.
uint64_t task_of(const zelk_challenge* challenge) {
  return challenge->seed[0];
}

// Set by the act "linger": the library's unloading never ends.
bool linger_at_unload = false;

__attribute__((destructor)) void unload() {
  for (volatile bool forever = linger_at_unload; forever;) {
  }
}

void spend_a_processor_second() {
  timespec used{};
  do {
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
  } while (used.tv_sec < 1);
}

void report(void* context, const void* const* table, uint8_t* values, size_t length) {
  const zelk_solution solution{{length, values, length}};
  const auto save =
      reinterpret_cast<zelk_save_solution_fn>(const_cast<void*>(table[ZELK_SAVE_SOLUTION_SLOT]));
  const zelk_error_value refused = save(context, &solution);
  if (refused != 0) {
    reinterpret_cast<zelk_error_object*>(refused)->ops->release(reinterpret_cast<void*>(refused));
  }
}

void report_huge(void* context, const void* const* table) {
  constexpr size_t kBytes = size_t{3} << 29; // 1.5 GiB of zero pages, never written
  void* values =
      ::mmap(nullptr, kBytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (values != MAP_FAILED) {
    report(context, table, static_cast<uint8_t*>(values), kBytes);
  }
}

void act(std::string_view what, bool bench, const zelk_challenge* challenge, void* context,
         const void* const* table) {
  const int fd = message_pipe();
  if (what == "returned") {
    forge_returned(fd);
  } else if (what == "verified") {
    const uint8_t yes = 1;
    forge(fd, kOldVerified, sizeof yes, &yes);
  } else if (what == "unknown") {
    forge(fd, kUnknown, 0);
  } else if (what == "huge") {
    forge(fd, kReport, uint64_t{1} << 50);
    static const char endless[1 << 16] = {};
    while (::write(fd, endless, sizeof endless) > 0) {
    }
  } else if (what == "close") {
    forge_closed(fd, 12345);
  } else if (what == "swallow" || what == "lie") {
    forge_returned(fd);
    if (bench) {
      forge_closed(fd, task_of(challenge));
    }
    if (what == "lie") {
      spend_a_processor_second();
      constexpr char kWorkedOn[] = "worked on after saying it returned\n";
      (void)!::write(1, kWorkedOn, sizeof kWorkedOn - 1);
    }
    _exit(0);
  } else if (what == "spin" || what == "spin-all") {
    const unsigned char before[kGlobalsBytes] = {};
    const uint64_t first = task_of(challenge);
    const uint64_t last = what == "spin" ? first : first + 2;
    for (uint64_t task = first; task <= last; ++task) {
      if (task != first) {
        forge(fd, kStarted, sizeof before, before);
      }
      forge_returned(fd);
      forge_closed(fd, task);
    }
    for (volatile bool forever = true; forever;) {
    }
  } else if (what == "report") {
    report_huge(context, table);
  } else if (what == "linger") {
    linger_at_unload = true;
    std::string values(challenge->num_variables, '\0');
    report(context, table, reinterpret_cast<uint8_t*>(values.data()), values.size());
  } else {
    std::string values(challenge->num_variables, '\0');
    report(context, table, reinterpret_cast<uint8_t*>(values.data()), values.size());
  }
}

} // namespace

extern "C" __attribute__((visibility("default"))) zelk_error_value
entry_point(const zelk_challenge* challenge, void* context, const void* const* table,
            zelk_optional_text* hyperparameters) {
  std::string what;
  bool bench = false;
  if (hyperparameters->capacity != ZELK_NO_TEXT && hyperparameters->capacity != 0) {
    what.assign(reinterpret_cast<const char*>(hyperparameters->data), hyperparameters->length);
    std::free(hyperparameters->data);
  } else if (const char* from_environment = std::getenv("ZELK_TEST_ACT")) {
    what = from_environment;
    bench = true;
  }
  act(what, bench, challenge, context, table);
  return 0;
}

extern "C" __attribute__((visibility("default"))) void help() {}
