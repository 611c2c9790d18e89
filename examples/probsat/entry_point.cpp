// The two functions a zelk plug-in exports. entry_point owns the host's
// hyperparameter text from the moment of the call (this solver reads none)
// and turns any fault raised beneath it into an error value: nothing may
// throw across the C boundary.
#include "search.h"

#include <zelk/plugin.h>
#include <zelk/support/counting_allocator.h>
#include <zelk/support/error_value.h>

#include <cstdio>

namespace {

void release_text(const zelk_optional_text& text) {
  if (text.capacity != ZELK_NO_TEXT && text.capacity != 0) {
    zelk::support::release(text.data, text.capacity, 1);
  }
}

} // namespace

extern "C" zelk_error_value entry_point(const zelk_challenge* challenge, void* context,
                                        const void* const* table,
                                        zelk_optional_text* hyperparameters) {
  release_text(*hyperparameters);
  zelk_error_value result = 0;
  try {
    result = probsat::solve(*challenge, context, table);
  } catch (...) {
    // The fault's report (place and message) is on standard error already.
    result = zelk::support::make_error_value("probsat: the call faulted");
  }
  return result;
}

extern "C" void help() {
  std::fputs("probsat: probSAT local search, (1 + break)^-2.38, 100 flips per variable; "
             "reads no hyperparameters\n",
             stdout);
}
