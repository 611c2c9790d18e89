// A plug-in whose calls end badly on some seeds, to show that `zelk bench`
// accounts for every seed exactly once when workers die. By seed byte 0:
//
//   4k + 1   report an empty assignment, then crash (SIGSEGV)
//   4k + 3   report an empty assignment, then spend fuel until the runtime
//            stops the process (status 87)
//
// The report before the end shows that what a call reported before its
// process died is kept.
//   even     solve with the mt_sat solver
#include "zelk-algorithms/satisfiability/mt_sat/solve_challenge.h"
#include "zelk/plugin.h"

#include <signal.h>

#include <cstdint>
#include <optional>

extern "C" void __check_fuel(int64_t amount); // the metering runtime's stop

namespace {

void report_empty(void* context, const void* const* table) {
  static uint8_t placeholder;
  zelk_solution solution{};
  solution.assignment = zelk_assignment{0, &placeholder, 0};
  const auto save =
      reinterpret_cast<zelk_save_solution_fn>(const_cast<void*>(table[ZELK_SAVE_SOLUTION_SLOT]));
  if (const zelk_error_value refused = save(context, &solution); refused != 0) {
    auto* error = reinterpret_cast<zelk_error_object*>(refused);
    error->ops->release(error);
  }
}

} // namespace

extern "C" __attribute__((visibility("default"))) zelk_error_value
entry_point(const zelk_challenge* challenge, void* context, const void* const* table,
            zelk_optional_text* hyperparameters) {
  (void)hyperparameters; // never given by a bench; nothing to release
  const uint8_t kind = challenge->seed[0] % 4;
  if (kind == 1 || kind == 3) {
    report_empty(context, table);
    if (kind == 1) {
      ::raise(SIGSEGV);
    }
    for (;;) {
      __check_fuel(1'000'000'000);
    }
  }
  try {
    return zelk_algorithms::satisfiability::mt_sat::solve_challenge(*challenge, context, table,
                                                                    std::nullopt);
  } catch (...) {
    return 0; // a fault has written its report; a bench sees an unsolved call
  }
}

extern "C" __attribute__((visibility("default"))) void help(void) {}
