/*
 * Checks option values after CLI11 has stored them as plain text and numbers, and converts them
 * into seeds, paths, limits, shards and call ranges. A value that cannot be used is thrown as a
 * UsageError whose message tells the user what was expected or what failed. add_limit_options
 * binds a LimitArguments that limits_argument reads once parsing is over; plugins_argument and
 * calls_argument build on plugin_path_argument and shard_argument. Nothing is kept between calls,
 * but some answers depend on the machine: file access, memory, processors and the open-file limit.
 */
#include "arguments.h"

#include "number_options.h"

#include "plugin_path.h"
#include "seed.h"
#include "seed_selection.h"
#include "untrusted_text.h"
#include "usage_error.h"
#include "whole_number.h"
#include "worker_pool.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <stdexcept>

namespace zelk::host {

Seed seed_argument(const std::optional<std::string>& text) {
  if (!text) {
    return Seed{};
  }
  const std::optional<Seed> seed = parse_seed(*text);
  if (!seed) {
    throw UsageError("--seed: expected 64 hex digits or a decimal integer below 2^64, got " +
                     in_quotes(*text));
  }
  return *seed;
}

std::string plugin_path_argument(const std::string& path) {
  const std::string chosen = path.empty() ? default_plugin_path() : path;
  // access tests the right to read and leaves its reason in errno. A file that passes may still
  // fail to load, which check_loaded reports later.
  if (::access(chosen.c_str(), R_OK) != 0) {
    throw UsageError("cannot load plug-in " + chosen + ": " + std::strerror(errno));
  }
  return chosen;
}

void check_loaded(const IsolatedCall& call) {
  if (call.load_error) {
    // With memory_limited set, the message points at the option too, since the plug-in file itself
    // may be fine.
    throw UsageError(*call.load_error + (call.memory_limited
                                             ? " (under --memory-limit, which loading counts too)"
                                             : ""));
  }
}

namespace {

// Seconds: from a millisecond (below that a limit only kills the call) to
// about 115 days.
constexpr double kShortestTimeout = 0.001;
constexpr double kLongestTimeout = 1e7;

} // namespace

uint64_t size_argument(std::string_view option, const std::string& text) {
  // Quotes `text`, not `digits`, so the user sees the value as typed, suffix included.
  const auto bad = [&]() -> UsageError {
    return UsageError(std::string(option) +
                      ": expected a size above 0 and below 2^63 bytes: bytes, or a "
                      "number with K, M or G (1024, 1024^2, 1024^3), got " +
                      in_quotes(text));
  };
  std::string digits = text;
  uint64_t unit = 1;
  if (!digits.empty()) {
    const char suffix = digits.back();
    const std::string units = "KMG";
    if (const size_t at = units.find(static_cast<char>(std::toupper(suffix)));
        at != std::string::npos) {
      // The place in "KMG" gives the power of 1024: 'g' is found at 2, so the shift is 30 and "2g"
      // becomes 2 x 2^30. Reordering the letters would change the sizes.
      unit = uint64_t{1} << (10 * (at + 1));
      digits.pop_back();
    }
  }
  const std::optional<uint64_t> count = parse_whole_number<uint64_t>(digits);
  // The bound is divided by the unit first, so the product below cannot overflow. With G the
  // largest count is 2^33 - 1; 2^33 would make exactly 2^63 and is refused.
  if (!count || *count == 0 || *count > (uint64_t{1} << 63) / unit - 1) {
    throw bad();
  }
  return *count * unit;
}

// CLI11 keeps references to the fields of `limits`, so it must stay in place until parsing is
// over. The values stay text here because limits_argument decides on 'none' and the suffixes.
void add_limit_options(CLI::App& command, LimitArguments& limits, const char* timeout_help) {
  command.add_option("--timeout", limits.timeout, timeout_help);
  command.add_option("--memory-limit", limits.memory_limit,
                     "SIZE: the most memory a call may take, all of it (heap, stack, shared and "
                     "other mappings, its address space) beyond what its process held once the "
                     "plug-in was loaded, in bytes or with K, M or G (powers of 1024), or 'none'; "
                     "a call that dies of a failed request for more, or returns an error after "
                     "one, has outcome memory_limit. zelk solve has none by default; "
                     "zelk bench and sweep give each worker the machine's memory divided by its "
                     "processors");
  command.add_flag("--no-sandbox", limits.no_sandbox,
                   "call the plug-in without the sandbox, which otherwise refuses it files, "
                   "sockets, programs and threads from before it is loaded (an emulator such as "
                   "qemu-user cannot apply it); the call then runs in PID and network namespaces "
                   "of its own where the kernel allows");
}

CallLimits limits_argument(const LimitArguments& limits, std::optional<uint64_t> memory_default) {
  CallLimits chosen;
  if (limits.timeout) {
    chosen.timeout_seconds =
        seconds_argument("--timeout", *limits.timeout, kShortestTimeout, kLongestTimeout);
  }
  // The default goes in first, so an absent option keeps it, while 'none' clears even a default.
  chosen.memory_limit = memory_default;
  if (limits.memory_limit) {
    chosen.memory_limit =
        *limits.memory_limit == "none"
            ? std::nullopt
            : std::optional(size_argument("--memory-limit", *limits.memory_limit));
  }
  chosen.sandbox = !limits.no_sandbox;
  return chosen;
}

void add_plugin_option(CLI::App& command, std::string& plugin) {
  command.add_option(
      "--plugin", plugin,
      "the plug-in to load (default: the metered product, ../lib/zelk/libzelk_mt_sat.so "
      "from the folder of the zelk executable)");
}

// The order is fixed: --plugin is number 0 and --compare number 1, and results are told apart by
// these numbers. An empty `plugin` means the default, an empty `compare` means no second one.
std::vector<std::string> plugins_argument(const std::string& plugin, const std::string& compare) {
  std::vector<std::string> plugins = {plugin_path_argument(plugin)};
  if (!compare.empty()) {
    plugins.push_back(plugin_path_argument(compare));
  }
  return plugins;
}

bench::Shard shard_argument(const std::string& text) {
  if (text.empty()) {
    return bench::Shard{};
  }
  const std::optional<bench::Shard> shard = bench::parse_shard(text);
  if (!shard) {
    throw UsageError("--shard: expected I/M with 0 <= I < M, got " + in_quotes(text));
  }
  return *shard;
}

bench::CallRange calls_argument(uint64_t instances, uint64_t first, uint64_t count,
                                const std::string& shard, uint64_t plugins) {
  const bench::Shard part = shard_argument(shard);
  const uint64_t calls_per_seed = instances * plugins;
  // Keeps the total number of calls within 64 bits by dividing instead of multiplying. With 3
  // instances and 2 plug-ins each seed makes 6 calls, so at most UINT64_MAX / 6 seeds pass. The
  // test for zero comes first to avoid dividing by it.
  if (calls_per_seed > 0 && count > UINT64_MAX / calls_per_seed) {
    throw UsageError("--seeds: at most " + std::to_string(UINT64_MAX / calls_per_seed) +
                     " seeds when each makes " + std::to_string(calls_per_seed) + " calls");
  }
  try {
    return bench::CallRange(instances, first, count, part);
  } catch (const std::invalid_argument& error) {
    throw UsageError(std::string("--first-seed, --seeds: ") + error.what());
  }
}

std::optional<uint64_t> memory_share() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
  if (pages <= 0 || page_size <= 0) {
    return std::nullopt;
  }
  // Widened before multiplying, so the product is taken in 64 bits: 4194304 pages of 4096 bytes
  // over 8 processors give 2 GiB each. An unknown processor count (-1) is taken as one.
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size) /
         static_cast<uint64_t>(std::max(processors, 1L));
}

size_t jobs_argument(size_t jobs) {
  const size_t wanted = jobs == 0 ? bench::available_processors() : jobs;
  const size_t allowed = bench::workers_within_open_files(wanted);
  if (allowed < wanted) {
    // Too many jobs are lowered, not refused. The notice goes to standard error to keep it out of
    // --json output.
    std::cerr << "zelk: running " << allowed << " workers, not " << wanted
              << ": more would pass the limit on open files (ulimit -n)\n";
  }
  return allowed;
}

} // namespace zelk::host
