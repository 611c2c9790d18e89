// The solver's local search alone, without the call around it: the same
// challenge, seed and stream as a call, with the unmetered code linked in,
// but the clock runs only over the flips (not the copy and simplification of
// the formula, the search state's build or the release of it all), which is
// what a peer's own search time covers.
//
//   search_only TRACK SEED
//
// prints "FLIPS SECONDS" for the search; FLIPS is 25 * n unless the search
// found a solution first. Reported, never asserted.
#include "generated_challenge.h"
#include "seed.h"
#include "support/call_heap.h"
#include "zelk-algorithms/satisfiability/mt_sat/local_search.h"
#include "zelk-algorithms/satisfiability/mt_sat/search_state.h"
#include "zelk-algorithms/satisfiability/mt_sat/simplify.h"
#include "zelk-algorithms/satisfiability/mt_sat/solve_challenge.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>

namespace {

namespace mt_sat = zelk_algorithms::satisfiability::mt_sat;

zelk_error_value note_solution(void* context, const zelk_solution* /*solution*/) {
  *static_cast<bool*>(context) = true;
  return 0;
}

template <class Widths>
int time_search(const mt_sat::Simplification& formula, uint64_t n, mt_sat::MtRng& rng) {
  bool solved = false;
  const mt_sat::SaveSolution save{&solved, note_solution};
  mt_sat::BasicSearchState<Widths> state(formula.clauses, formula.forced_true, formula.forced_false,
                                         n, rng);
  const auto started = std::chrono::steady_clock::now();
  mt_sat::local_search(state, n, rng, save);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (solved) {
    std::printf("solved %.9f\n", seconds);
  } else {
    std::printf("%llu %.9f\n", static_cast<unsigned long long>(25 * n), seconds);
  }
  return 0;
}

int run(const char* track, const char* seed_text) {
  const std::optional<zelk::host::Seed> seed = zelk::host::parse_seed(seed_text);
  if (!seed) {
    std::fprintf(stderr, "search_only: not a seed: %s\n", seed_text);
    return 2;
  }
  const zelk::host::GeneratedChallenge generated = zelk::host::generate_challenge(track, *seed);
  const zelk_challenge& challenge = *generated.challenge.get();
  zelk::support::CallHeap heap;
  const zelk::support::CallHeapScope scope(&heap);
  mt_sat::MtRng rng = mt_sat::MtRng::from_seed_word(mt_sat::seed_word(challenge));
  const mt_sat::Simplification formula = mt_sat::simplify(challenge);
  if (formula.contradiction) {
    std::printf("solved 0\n"); // nothing to search
    return 0;
  }
  const uint64_t n = challenge.num_variables;
  if (mt_sat::SearchState::fits(formula.clauses, n)) {
    return time_search<mt_sat::NarrowWidths>(formula, n, rng);
  }
  if (mt_sat::LargeSearchState::fits(formula.clauses, n)) {
    return time_search<mt_sat::LargeWidths>(formula, n, rng);
  }
  return time_search<mt_sat::WideWidths>(formula, n, rng);
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: search_only TRACK SEED\n");
    return 2;
  }
  try {
    return run(argv[1], argv[2]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "search_only: %s\n", error.what());
    return 2;
  }
}
