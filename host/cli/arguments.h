// Turning command-line values into what the commands use, with the usage
// errors (status 2) that a bad value gets.
#pragma once

#include "host/lib/bench/seed_selection.h"
#include "host/lib/challenge_data.h"
#include "host/lib/plugin_library.h"

#include <CLI/CLI.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zelk::host {

// The seed named by --seed: 64 hex digits or a decimal integer; zero when
// the option is absent.
Seed seed_argument(const std::optional<std::string>& text);

// The plug-in at `path`, or the product beside the executable when `path`
// is empty. A plug-in that cannot be loaded is a usage error.
PluginLibrary plugin_argument(const std::string& path);

// The path plugin_argument loads for `path`.
std::string plugin_path_argument(const std::string& path);

// Help texts more than one command shows.
inline constexpr const char* kExitStatuses = R"(Exit status:
  10  solved: the last reported assignment satisfies every clause
   0  not solved
   1  the call returned an error value, ran out of fuel or crashed
   2  bad usage or input (the message names the file and line))";

inline constexpr const char* kSeedHelp =
    "seed: 64 hex digits (byte 0 first) or a decimal integer k of at most 20 digits (bytes 0-7 "
    "hold k little-endian, the rest are zero). The generator uses all 32 bytes, the solver "
    "bytes 0-7";

inline constexpr const char* kTrackHelp =
    "a track 'num_variables=N,clause_ratio_permille=R': a random 3-SAT challenge of N "
    "variables and floor(N*R/1000) clauses, generated from the seed";

// --plugin, into `plugin`.
void add_plugin_option(CLI::App& command, std::string& plugin);

// --plugin and, unless empty, --compare, loaded. Batch runs load them
// before any worker exists, so every worker inherits them.
std::vector<std::unique_ptr<PluginLibrary>> plugins_argument(const std::string& plugin,
                                                             const std::string& compare);

// --shard I/M; every seed (shard 0/1) when `text` is empty.
bench::Shard shard_argument(const std::string& text);

// The decimal seeds of --first-seed and --seeds, only those of --shard I/M
// when `shard` is not empty; drawn as needed, never listed up front. Each
// seed makes `calls_per_seed` calls (tracks times plug-ins), and every call
// of the run needs a 64-bit number.
bench::SeedRange seeds_argument(uint64_t first, uint64_t count, const std::string& shard,
                                uint64_t calls_per_seed);

// --jobs: one worker per processor when 0, and never more than the
// open-file limit lets this process hold pipes for (said on standard error).
size_t jobs_argument(size_t jobs);

} // namespace zelk::host
