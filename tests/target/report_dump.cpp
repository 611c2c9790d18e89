// zelk_report_dump PLUGIN: solves a fixed set of generated challenges with a
// plug-in, in this process and in a fixed order, and prints what every call
// produced. Two builds' dumps are compared by the target tests:
//   - reports, outcomes and memory counters must match across targets (the
//     solver is a pure function of the challenge);
//   - fuel and signature lines depend on the instructions the compiler
//     emitted for the target, so they must match between two runs on the
//     same target only. They are the lines starting with "fuel " and
//     "signature ".
#include "call.h"
#include "challenges/satisfiability/challenge.h"
#include "challenges/satisfiability/generate_instance.h"
#include "challenges/satisfiability/track_text.h"
#include "plugin_library.h"

#include <cinttypes>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace sat = zelk_challenges::satisfiability;

struct Case {
  sat::Track track;
  uint64_t seed; // bytes 0-7 little-endian, the rest zero
  std::optional<std::string> hyperparameters;
};

// Small enough to run in seconds under an emulator, varied enough to take
// every path: trivially and barely satisfiable, over-constrained (mostly
// unsatisfiable: the search gives up), rejected and accepted texts.
std::vector<Case> cases() {
  std::vector<Case> all;
  const sat::Track tracks[] = {{5, 2000},   {20, 3000}, {50, 4267},
                               {100, 4000}, {40, 6000}, {200, 3500}};
  for (const sat::Track& track : tracks) {
    for (uint64_t seed : {0u, 1u, 7u}) {
      all.push_back({track, seed, std::nullopt});
    }
  }
  // Near the satisfiability threshold, big enough for a long search.
  for (uint64_t seed : {0u, 1u}) {
    all.push_back({{1000, 4200}, seed, std::nullopt});
    all.push_back({{3000, 4000}, seed, std::nullopt});
  }
  all.push_back({{30, 4000}, 3, std::string("{}")});
  all.push_back({{30, 4000}, 3, std::string("{\"ignored\": [1, 2.5, \"x\", null]}")});
  all.push_back({{30, 4000}, 3, std::string("{ not json")});
  all.push_back({{30, 4000}, 3, std::string("")});
  return all;
}

void print_assignment(const std::vector<uint8_t>& assignment) {
  std::string bits;
  bits.reserve(assignment.size());
  for (uint8_t value : assignment) {
    bits.push_back(value == 0 ? '0' : value == 1 ? '1' : '?');
  }
  std::printf("report %s\n", bits.c_str());
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zelk_report_dump PLUGIN\n");
    return 2;
  }
  try {
    const zelk::host::PluginLibrary plugin = zelk::host::PluginLibrary::open(argv[1]);
    for (const Case& c : cases()) {
      uint8_t seed[32] = {};
      for (int i = 0; i < 8; ++i) {
        seed[i] = static_cast<uint8_t>(c.seed >> (8 * i));
      }
      const sat::Challenge challenge = sat::generate_instance(seed, c.track);
      zelk::host::CallOptions options;
      options.hyperparameters = c.hyperparameters;
      const zelk::host::CallOutcome outcome =
          zelk::host::call_plugin(plugin, challenge.record(), options);

      const sat::TrackText track = sat::format_track(c.track);
      std::printf("challenge %.*s seed=%" PRIu64 " clauses=%" PRIu64 " hyperparameters=%s\n",
                  static_cast<int>(track.view().size()), track.view().data(), c.seed,
                  static_cast<uint64_t>(challenge.clauses.size()),
                  c.hyperparameters ? ("'" + *c.hyperparameters + "'").c_str() : "none");
      for (const auto& report : outcome.reports) {
        print_assignment(report);
      }
      std::printf("result %s\n", outcome.error ? ("error: " + *outcome.error).c_str() : "ok");
      std::printf("memory total=%" PRIu64 " held=%" PRId64 " peak=%" PRId64 "\n",
                  outcome.after.total_memory - outcome.before.total_memory,
                  outcome.after.current_memory - outcome.before.current_memory,
                  outcome.after.peak_memory);
      std::printf("fuel %" PRId64 "\n",
                  outcome.before.fuel_remaining - outcome.after.fuel_remaining);
      std::printf("signature %016" PRIx64 "\n", outcome.after.signature);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "zelk_report_dump: %s\n", error.what());
    return 1;
  }
  return 0;
}
