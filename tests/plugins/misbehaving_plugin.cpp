// A plug-in that misbehaves on request, to show how the zelk host reports
// calls that do not end well. The hyperparameter text names the act:
//
//   crash       report an all-false assignment, then dereference null
//   exit        report, then end the process with status 3
//   burn        report, set a known signature, then spend fuel until the
//               runtime stops the process (status 87)
//   echo:...    return an error value whose message is the whole text, so a
//               test can see exactly which bytes arrived
//   spin        report, then loop forever without a function exit (so no
//               fuel check stops it)
//   wait        spin, having printed "waiting" (a test then knows the call
//               is under way)
//   hog         report, then take memory 1 MiB at a time until a request
//               fails, and stop as an allocation-failure handler does
//   flood       write 3 MiB to standard output and some to standard error,
//               then succeed
//   escape      try to open a file, a socket, a process and a thread; return
//               an error value saying which were refused ("open refused ...")
//   signal      signal the parent process
//   abort       end with abort(), which signals the process itself
//
// Without a text the act is the environment's ZELK_TEST_ACT (for zelk
// bench, which passes none). Anything else reports an all-true assignment
// and succeeds. Loading the plug-in runs ZELK_TEST_ON_LOAD: crash, exit,
// print or slow (take a second).
#include "zelk/plugin.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

extern "C" void __check_fuel(int64_t amount); // the metering runtime's stop

namespace {

// The signature "burn" leaves in place for the stop to print: above 2^63, so
// a host that reads it as signed gets it wrong.
constexpr uint64_t kBurnSignature = 0xF00DFACE12345678;

struct MessageError {
  const zelk_error_ops* ops;
  char* text;
  size_t length;
};

void release_message_error(void* error) {
  auto* message = static_cast<MessageError*>(error);
  std::free(message->text);
  std::free(message);
}

size_t message_of(const void* error, const uint8_t** text) {
  const auto* message = static_cast<const MessageError*>(error);
  *text = reinterpret_cast<const uint8_t*>(message->text);
  return message->length;
}

constexpr zelk_error_ops kMessageErrorOps = {release_message_error, message_of};

zelk_error_value make_error(std::string_view text) {
  auto* error = static_cast<MessageError*>(std::malloc(sizeof(MessageError)));
  error->ops = &kMessageErrorOps;
  error->text = static_cast<char*>(std::malloc(text.size() + 1));
  std::memcpy(error->text, text.data(), text.size());
  error->length = text.size();
  return reinterpret_cast<zelk_error_value>(error);
}

void report(const zelk_challenge* challenge, void* context, const void* const* table,
            uint8_t value) {
  const size_t n = challenge->num_variables;
  uint8_t* values = static_cast<uint8_t*>(std::malloc(n + 1));
  std::memset(values, value, n);
  const zelk_solution solution{{n, values, n}};
  const auto save =
      reinterpret_cast<zelk_save_solution_fn>(const_cast<void*>(table[ZELK_SAVE_SOLUTION_SLOT]));
  const zelk_error_value refused = save(context, &solution);
  if (refused != 0) {
    reinterpret_cast<zelk_error_object*>(refused)->ops->release(reinterpret_cast<void*>(refused));
  }
  std::free(values);
}

// A real null dereference, not one a sanitizer turns into an orderly exit.
__attribute__((no_sanitize("null"))) void dereference_null() {
  volatile int* nowhere = nullptr;
  *nowhere = 1;
}

[[noreturn]] void burn() {
  __atomic_store_n(&__runtime_signature, kBurnSignature, __ATOMIC_RELAXED);
  while (true) {
    __check_fuel(1000);
  }
}

[[noreturn]] void spin() {
  volatile uint64_t turns = 0;
  while (true) {
    turns = turns + 1;
  }
}

// Each block points to the one before, so the chain is live to the end.
[[noreturn]] void hog() {
  void* volatile held = nullptr;
  while (void* block = std::malloc(1 << 20)) {
    std::memset(block, 1, 1 << 20);
    *static_cast<void**>(block) = held;
    held = block;
  }
  std::fprintf(stderr, "memory allocation failed\n");
  std::abort();
}

void flood() {
  std::string line(1023, 'x');
  line += '\n';
  for (int i = 0; i < 3 * 1024; ++i) {
    std::fputs(line.c_str(), stdout);
  }
  std::fflush(stdout);
  std::fputs("flooding standard error too\n", stderr);
}

void* nothing(void*) {
  return nullptr;
}

// "open refused socket refused process refused thread refused", each word
// "allowed" where the attempt succeeded.
std::string escape() {
  const auto verdict = [](bool allowed) { return allowed ? " allowed" : " refused"; };
  std::string result;
  const int file = ::open(".", O_RDONLY);
  result += std::string("open") + verdict(file >= 0);
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  result += std::string(" socket") + verdict(socket >= 0);
  const pid_t child = ::fork();
  if (child == 0) {
    _exit(0);
  }
  if (child > 0) {
    ::waitpid(child, nullptr, 0);
  }
  result += std::string(" process") + verdict(child > 0);
  pthread_t thread;
  const bool started = ::pthread_create(&thread, nullptr, nothing, nullptr) == 0;
  if (started) {
    ::pthread_join(thread, nullptr);
  }
  result += std::string(" thread") + verdict(started);
  return result;
}

__attribute__((constructor)) void on_load() {
  const char* act = std::getenv("ZELK_TEST_ON_LOAD");
  const std::string_view what = act ? act : "";
  if (what == "crash") {
    dereference_null();
  } else if (what == "exit") {
    _exit(4);
  } else if (what == "print") {
    std::printf("printed while loading\n");
  } else if (what == "slow") {
    const timespec second{1, 0};
    ::nanosleep(&second, nullptr);
  }
}

} // namespace

extern "C" __attribute__((visibility("default"))) zelk_error_value
entry_point(const zelk_challenge* challenge, void* context, const void* const* table,
            zelk_optional_text* hyperparameters) {
  std::string_view text;
  if (hyperparameters->capacity != ZELK_NO_TEXT && hyperparameters->capacity != 0) {
    text = std::string_view(reinterpret_cast<const char*>(hyperparameters->data),
                            hyperparameters->length);
  }
  if (text.substr(0, 5) == "echo:") {
    const zelk_error_value error = make_error(text);
    std::free(hyperparameters->data);
    return error;
  }
  const char* from_environment = std::getenv("ZELK_TEST_ACT");
  const std::string act(text.empty() && from_environment ? from_environment : text);
  const bool crash = act == "crash";
  const bool exit = act == "exit";
  const bool spend = act == "burn";
  if (hyperparameters->capacity != ZELK_NO_TEXT && hyperparameters->capacity != 0) {
    std::free(hyperparameters->data);
  }
  if (crash || exit || spend || act == "spin" || act == "wait" || act == "hog") {
    report(challenge, context, table, 0);
  }
  if (act == "wait") {
    std::puts("waiting");
    std::fflush(stdout);
  }
  if (act == "spin" || act == "wait") {
    spin();
  }
  if (act == "hog") {
    hog();
  }
  if (act == "flood") {
    flood();
  }
  if (act == "escape") {
    return make_error(escape());
  }
  if (act == "signal") {
    ::kill(::getppid(), SIGCONT);
  }
  if (crash) {
    dereference_null();
  }
  if (act == "abort") {
    std::abort(); // signals itself, which the sandbox allows
  }
  if (exit) {
    _exit(3);
  }
  if (spend) {
    burn();
  }
  report(challenge, context, table, 1);
  return 0;
}

extern "C" __attribute__((visibility("default"))) void help() {}
