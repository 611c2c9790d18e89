// One solve call of a plug-in in this process, nothing else around it: the
// subject for a profiler, which cannot follow a call into zelk's contained
// child. For example, the cache misses per flip of the search alone:
//
//   valgrind --tool=callgrind --cache-sim=yes --toggle-collect='*local_search*' \
//       build/release/bin/one_call build/release/lib/libzelk_mt_sat.so \
//       num_variables=1000,clause_ratio_permille=4267 1
//
// (--toggle-collect=entry_point for the whole call). Prints the call's
// fuel used and its reports; reported, never asserted.
//
//   one_call PLUGIN TRACK SEED
#include "call.h"
#include "generated_challenge.h"
#include "plugin_library.h"
#include "seed.h"

#include <cstdio>
#include <exception>
#include <optional>

namespace {

int run(const char* plugin_path, const char* track, const char* seed_text) {
  const std::optional<zelk::host::Seed> seed = zelk::host::parse_seed(seed_text);
  if (!seed) {
    std::fprintf(stderr, "one_call: not a seed: %s\n", seed_text);
    return 2;
  }
  const zelk::host::GeneratedChallenge generated = zelk::host::generate_challenge(track, *seed);
  const zelk::host::PluginLibrary plugin = zelk::host::PluginLibrary::open(plugin_path);
  zelk::host::CallOptions options;
  options.fuel = INT64_MAX / 2;
  const zelk::host::CallOutcome outcome =
      zelk::host::call_plugin(plugin, *generated.challenge.get(), options);
  std::printf("fuel %lld, %zu reports\n",
              static_cast<long long>(outcome.before.fuel_remaining - outcome.after.fuel_remaining),
              outcome.reports.size());
  return outcome.error ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: one_call PLUGIN TRACK SEED\n");
    return 2;
  }
  try {
    return run(argv[1], argv[2], argv[3]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "one_call: %s\n", error.what());
    return 2;
  }
}
