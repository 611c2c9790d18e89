// Turning command-line values into what the commands use, with the usage
// errors (status 2) that a bad value gets.
#pragma once

#include "challenge_data.h"
#include "isolated_call.h"
#include "seed_selection.h"

#include <CLI/CLI.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::host {

// The seed named by --seed: 64 hex digits or a decimal integer; zero when
// the option is absent.
Seed seed_argument(const std::optional<std::string>& text);

// The plug-in path to load for --plugin `path`: the product beside the
// executable when `path` is empty. A file that cannot be read is a usage
// error; whether it loads is found in the child that loads it.
std::string plugin_path_argument(const std::string& path);

// A size given to `option`: bytes, or a number with K, M or G (powers of
// 1024), above 0 and below 2^63 bytes. Otherwise a usage error naming it.
uint64_t size_argument(std::string_view option, const std::string& text);

// --timeout, --memory-limit and --no-sandbox as given.
struct LimitArguments {
  std::optional<std::string> timeout;      // SECONDS, decimals allowed
  std::optional<std::string> memory_limit; // SIZE: bytes, or with K, M or G (powers of 1024)
  bool no_sandbox = false;
};

// Adds the three options to `command`, into `limits`.
void add_limit_options(CLI::App& command, LimitArguments& limits, const char* timeout_help);

// The limits named, with `memory_default` when no --memory-limit is given
// ('none': no limit); a value that is zero, negative, malformed or out of
// range is a usage error naming the option.
CallLimits limits_argument(const LimitArguments& limits,
                           std::optional<uint64_t> memory_default = std::nullopt);

// The default memory limit of each bench worker: the machine's memory
// divided by its processors, so that a worker per processor cannot take
// more than the machine has, whatever --jobs (so shards run with other
// --jobs record the same limit). Nothing when it cannot be read.
std::optional<uint64_t> memory_share();

// --plugin, into `plugin`.
void add_plugin_option(CLI::App& command, std::string& plugin);

// The error message of a child that could not load its plug-in, as a usage
// error; nothing when it loaded.
void check_loaded(const IsolatedCall& call);

// The paths of --plugin and, unless empty, --compare: files that can be
// read (each worker of a batch run loads them itself).
std::vector<std::string> plugins_argument(const std::string& plugin, const std::string& compare);

// --shard I/M; every seed (shard 0/1) when `text` is empty.
bench::Shard shard_argument(const std::string& text);

// The calls of `instances` with the decimal seeds of --first-seed and
// --seeds, only those of --shard I/M when `shard` is not empty; drawn as
// needed, never listed up front. Each call runs on `plugins` plug-ins, and
// every one of those needs a 64-bit number.
bench::CallRange calls_argument(uint64_t instances, uint64_t first, uint64_t count,
                                const std::string& shard, uint64_t plugins);

// --jobs: one worker per processor when 0, and never more than the
// open-file limit lets this process hold pipes for (said on standard error).
size_t jobs_argument(size_t jobs);

} // namespace zelk::host
