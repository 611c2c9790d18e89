// One call of a plug-in between two marker system calls, so that an
// emulator plug-in that counts instructions (tcg_instruction_count.c) counts
// exactly the call's: from entry_point's first instruction to its return,
// the reports it makes and the C library's work included. A first, unmarked
// call of the same kind warms the plug-in (lazy binding, the call heap's
// first chunk). bench/call-instructions runs it on each target.
//
//   call_instructions PLUGIN solver VARIABLES SEED
//   call_instructions PLUGIN text
//
// prints the call's reports and fuel, to check that the targets did the
// same work. Reported, never asserted.
#include "bench/metering_calls.h"
#include "call.h"
#include "plugin_library.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

namespace {

// No kernel has this system call; the counting plug-in watches for it.
constexpr long kInstructionMark = 0x7a656c6b;
constexpr int64_t kBudget = INT64_MAX / 2;

zelk_error_value count_report(void* context, const zelk_solution* /*solution*/) {
  ++*static_cast<uint64_t*>(context);
  return 0;
}

// The hyperparameter text in a buffer the plug-in takes over.
zelk_optional_text handed_over(const std::string& text) {
  if (text.empty()) {
    return zelk_optional_text{ZELK_NO_TEXT, nullptr, 0};
  }
  auto* buffer = static_cast<uint8_t*>(std::malloc(text.size()));
  std::memcpy(buffer, text.data(), text.size());
  return zelk_optional_text{text.size(), buffer, text.size()};
}

// One call; `marked` puts it between the markers. Returns the reports made.
uint64_t call(const zelk::host::PluginLibrary& plugin, const zelk_challenge& challenge,
              const std::string& text, bool marked) {
  uint64_t reports = 0;
  const void* table[ZELK_CALLBACK_TABLE_WORDS] = {};
  table[ZELK_SAVE_SOLUTION_SLOT] = reinterpret_cast<const void*>(&count_report);
  zelk_optional_text hyperparameters = handed_over(text);
  plugin.set_fuel(kBudget);
  if (marked) {
    syscall(kInstructionMark);
  }
  const zelk_error_value result = plugin.entry_point(&challenge, &reports, table, &hyperparameters);
  if (marked) {
    syscall(kInstructionMark);
  }
  if (result != 0) {
    std::fprintf(stderr, "call_instructions: the call failed: %s\n",
                 zelk::host::error_message(result).c_str());
    zelk::host::release_error(result);
  }
  return reports;
}

int run(int argc, char** argv) {
  const bool solver = argc == 5 && std::strcmp(argv[2], "solver") == 0;
  if (!solver && !(argc == 3 && std::strcmp(argv[2], "text") == 0)) {
    std::fprintf(stderr, "usage: call_instructions PLUGIN solver VARIABLES SEED\n"
                         "       call_instructions PLUGIN text\n");
    return 2;
  }
  const auto plugin = zelk::host::PluginLibrary::open(argv[1]);
  const auto challenge = solver ? zelk::bench::random_3sat(std::strtoull(argv[3], nullptr, 10),
                                                           std::strtoull(argv[4], nullptr, 10))
                                : zelk::bench::random_3sat(zelk::bench::kCallHeavyVariables, 1);
  const std::string text = solver ? "" : zelk::bench::call_heavy_text();
  call(plugin, challenge.record(), text, false);
  const uint64_t reports = call(plugin, challenge.record(), text, true);
  std::printf("reports %llu fuel %lld\n", static_cast<unsigned long long>(reports),
              static_cast<long long>(kBudget - plugin.read_globals().fuel_remaining));
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "call_instructions: %s\n", error.what());
    return 1;
  }
}
