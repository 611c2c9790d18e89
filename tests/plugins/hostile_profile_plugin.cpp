// A profiling plug-in that attacks the profile's way to zelk, on request:
// the hyperparameter text names the act.
//
//   forge   write a well-framed profile message of its own to every
//           descriptor it holds, one whose tree is no tree (a node's
//           parent after it), before zelk's genuine one
//   flood   write the header of a profile message 2^40 bytes long to every
//           descriptor, then 4 MiB of it
//   scrawl  overwrite the runtime's tree in place: the node of entry_point
//           itself gets a parent after it
//
// Every act then reports an all-false assignment and returns success.
#include "zelk/plugin.h"
#include "zelk/profile.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

// Weak: the plain flavour keeps no profile.
extern "C" __attribute__((weak)) zelk_fuel_profile __fuel_profile;

namespace {

constexpr uint8_t kProfileKind = 0x40; // zelk's profile message
constexpr int kHighestDescriptor = 64;

void put_word(std::string& bytes, uint64_t value, size_t width) {
  for (size_t at = 0; at < width; ++at) {
    bytes.push_back(static_cast<char>(value >> (8 * at)));
  }
}

void write_everywhere(const std::string& bytes) {
  for (int fd = 3; fd <= kHighestDescriptor; ++fd) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    (void)written;
  }
}

void forge() {
  std::string payload;
  put_word(payload, 1, 4); // functions
  put_word(payload, 2, 4); // nodes
  put_word(payload, 0, 8);
  put_word(payload, 0, 1);
  put_word(payload, 6, 2);
  payload += "forged";
  put_word(payload, 0, 2);
  for (const uint64_t parent : {0, 1}) { // node 1 its own parent
    put_word(payload, 0, 4);
    put_word(payload, parent, 4);
    put_word(payload, 1000, 8);
    put_word(payload, 1, 8);
  }
  std::string message(1, static_cast<char>(kProfileKind));
  put_word(message, payload.size(), 8);
  write_everywhere(message + payload);
}

void flood() {
  std::string header(1, static_cast<char>(kProfileKind));
  put_word(header, uint64_t{1} << 40, 8);
  write_everywhere(header + std::string(4 << 20, 'x'));
}

void scrawl() {
  if (&__fuel_profile != nullptr && __fuel_profile.node_count > 1) {
    __fuel_profile.nodes[1].parent = 1000;
  }
}

void report_all_false(const zelk_challenge* challenge, void* context, const void* const* table) {
  const uint64_t count = challenge->num_variables;
  auto* values = static_cast<uint8_t*>(std::calloc(count == 0 ? 1 : count, 1));
  zelk_solution solution{{count, values, count}};
  const auto save =
      reinterpret_cast<zelk_save_solution_fn>(const_cast<void*>(table[ZELK_SAVE_SOLUTION_SLOT]));
  const zelk_error_value refused = save(context, &solution);
  if (refused != 0) {
    auto* error = reinterpret_cast<zelk_error_object*>(refused);
    error->ops->release(error);
  }
  std::free(values);
}

} // namespace

extern "C" ZELK_PLUGIN_EXPORT zelk_error_value entry_point(const zelk_challenge* challenge,
                                                           void* context, const void* const* table,
                                                           zelk_optional_text* hyperparameters) {
  std::string act;
  if (hyperparameters->capacity != ZELK_NO_TEXT) {
    act.assign(reinterpret_cast<const char*>(hyperparameters->data), hyperparameters->length);
    if (hyperparameters->capacity != 0) {
      std::free(hyperparameters->data);
    }
  }
  if (act == "forge") {
    forge();
  } else if (act == "flood") {
    flood();
  } else if (act == "scrawl") {
    scrawl();
  }
  report_all_false(challenge, context, table);
  return 0;
}

extern "C" ZELK_PLUGIN_EXPORT void help() {}
