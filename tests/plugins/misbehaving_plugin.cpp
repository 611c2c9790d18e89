// A plug-in that misbehaves on request, to show how the zelk host reports
// calls that do not end well. The hyperparameter text names the act:
//
//   crash       report an all-false assignment, then dereference null
//   exit        report, then end the process with status 3
//   burn        report, set a known signature, then spend fuel until the
//               runtime stops the process (status 87)
//   echo:...    return an error value whose message is the whole text, so a
//               test can see exactly which bytes arrived
//
// Anything else (or no text) reports an all-true assignment and succeeds.
#include "zelk/plugin.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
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
  const bool crash = text == "crash";
  const bool exit = text == "exit";
  const bool spend = text == "burn";
  if (hyperparameters->capacity != ZELK_NO_TEXT && hyperparameters->capacity != 0) {
    std::free(hyperparameters->data);
  }
  if (crash || exit || spend) {
    report(challenge, context, table, 0);
  }
  if (crash) {
    dereference_null();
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
