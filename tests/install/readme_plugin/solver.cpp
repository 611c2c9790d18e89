// The solver.cpp of the README's four-line project: the least C++ plug-in
// that uses Zelk::support (whose headers need C++20); it reports the
// all-false assignment, built in a counted Array.
#include <zelk/plugin.h>
#include <zelk/support/array.h>
#include <zelk/support/counting_allocator.h>
#include <zelk/support/error_value.h>

#include <cstdio>

extern "C" zelk_error_value entry_point(const zelk_challenge* challenge, void* context,
                                        const void* const* table,
                                        zelk_optional_text* hyperparameters) {
  if (hyperparameters->capacity != ZELK_NO_TEXT && hyperparameters->capacity != 0) {
    zelk::support::release(hyperparameters->data, hyperparameters->capacity, 1);
  }
  try {
    auto values = zelk::support::Array<uint8_t>::filled(challenge->num_variables, 0);
    const zelk_solution solution = {{values.capacity(), values.data(), values.size()}};
    const auto save =
        reinterpret_cast<zelk_save_solution_fn>(const_cast<void*>(table[ZELK_SAVE_SOLUTION_SLOT]));
    zelk::support::release_error_value(save(context, &solution));
  } catch (...) {
    return zelk::support::make_error_value("mysolver: the call faulted");
  }
  return 0;
}

extern "C" void help() {
  std::fputs("mysolver: reports the all-false assignment\n", stdout);
}
