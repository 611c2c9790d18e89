// A plug-in that only generates: its entry_point builds the challenge of the
// track (num_variables of the record it is given, 4267 clauses per 1000
// variables) from the record's seed, then releases it. Built metered, it
// measures what the generator costs inside a metered plug-in.
#include "challenges/satisfiability/generate_instance.h"
#include "support/error_value.h"
#include "zelk/plugin.h"

namespace {

constexpr uint32_t kClauseRatioPermille = 4267;

} // namespace

extern "C" __attribute__((visibility("default"))) zelk_error_value
entry_point(const zelk_challenge* challenge, void* /*context*/, const void* const* /*table*/,
            zelk_optional_text* /*hyperparameters*/) {
  namespace sat = zelk_challenges::satisfiability;
  try {
    const sat::Track track{challenge->num_variables, kClauseRatioPermille};
    const sat::Challenge generated = sat::generate_instance(challenge->seed, track);
  } catch (...) {
    return zelk::support::make_error_value("generation failed");
  }
  return 0;
}

extern "C" __attribute__((visibility("default"))) void help() {}
