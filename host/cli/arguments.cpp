#include "arguments.h"

#include "host/lib/bench/seed_selection.h"
#include "host/lib/plugin_path.h"
#include "host/lib/seed.h"
#include "host/lib/usage_error.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>

namespace zelk::host {

Seed seed_argument(const std::optional<std::string>& text) {
  if (!text) {
    return Seed{};
  }
  const std::optional<Seed> seed = parse_seed(*text);
  if (!seed) {
    throw UsageError("--seed: expected 64 hex digits or a decimal integer below 2^64, got '" +
                     *text + "'");
  }
  return *seed;
}

std::string plugin_path_argument(const std::string& path) {
  const std::string chosen = path.empty() ? default_plugin_path() : path;
  if (::access(chosen.c_str(), R_OK) != 0) {
    throw UsageError("cannot load plug-in " + chosen + ": " + std::strerror(errno));
  }
  return chosen;
}

void check_loaded(const IsolatedCall& call) {
  if (call.load_error) {
    throw UsageError(*call.load_error + (call.memory_limited
                                             ? " (under --memory-limit, which loading counts too)"
                                             : ""));
  }
}

namespace {

constexpr double kLongestTimeout = 1e7; // seconds: about 115 days

// Digits, an optional point and more digits; nothing else.
std::optional<double> decimal(const std::string& text) {
  const size_t point = text.find('.');
  const std::string whole = text.substr(0, point);
  const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
  const auto digits = [](const std::string& part) {
    return part.find_first_not_of("0123456789") == std::string::npos;
  };
  if (whole.empty() || !digits(whole) || !digits(fraction) ||
      (point != std::string::npos && fraction.empty()) || whole.size() > 12) {
    return std::nullopt;
  }
  return std::stod(whole + "." + (fraction.empty() ? "0" : fraction.substr(0, 9)));
}

double seconds_argument(const std::string& text) {
  const std::optional<double> seconds = decimal(text);
  if (!seconds || *seconds <= 0 || *seconds > kLongestTimeout) {
    throw UsageError("--timeout: expected seconds above 0 and at most 10000000 (decimals "
                     "allowed), got '" +
                     text + "'");
  }
  return *seconds;
}

uint64_t size_argument(const std::string& text) {
  const auto bad = [&]() -> UsageError {
    return UsageError("--memory-limit: expected a size above 0 and below 2^63 bytes: bytes, or a "
                      "number with K, M or G (1024, 1024^2, 1024^3), got '" +
                      text + "'");
  };
  std::string digits = text;
  uint64_t unit = 1;
  if (!digits.empty()) {
    const char suffix = digits.back();
    const std::string units = "KMG";
    if (const size_t at = units.find(static_cast<char>(std::toupper(suffix)));
        at != std::string::npos) {
      unit = uint64_t{1} << (10 * (at + 1));
      digits.pop_back();
    }
  }
  uint64_t count = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
      count == 0 || count > (uint64_t{1} << 63) / unit - 1) {
    throw bad();
  }
  return count * unit;
}

} // namespace

void add_limit_options(CLI::App& command, LimitArguments& limits, const char* timeout_help) {
  command.add_option("--timeout", limits.timeout, timeout_help);
  command.add_option("--memory-limit", limits.memory_limit,
                     "SIZE: the most memory (heap and other private data) the call's process may "
                     "hold, in bytes or with K, M or G (powers of 1024); a call that dies of a "
                     "failed request for more has outcome memory_limit");
  command.add_flag("--no-sandbox", limits.no_sandbox,
                   "call the plug-in without the sandbox, which otherwise refuses it files, "
                   "sockets, programs and threads (an emulator such as qemu-user cannot apply it)");
}

CallLimits limits_argument(const LimitArguments& limits) {
  CallLimits chosen;
  if (limits.timeout) {
    chosen.timeout_seconds = seconds_argument(*limits.timeout);
  }
  if (limits.memory_limit) {
    chosen.memory_limit = size_argument(*limits.memory_limit);
  }
  chosen.sandbox = !limits.no_sandbox;
  return chosen;
}

void add_plugin_option(CLI::App& command, std::string& plugin) {
  command.add_option("--plugin", plugin,
                     "the plug-in to load (default: the metered product, ../lib/libzelk_mt_sat.so "
                     "from the folder of the zelk executable)");
}

std::vector<std::string> plugins_argument(const std::string& plugin, const std::string& compare) {
  std::vector<std::string> plugins = {plugin_path_argument(plugin)};
  if (!compare.empty()) {
    plugins.push_back(plugin_path_argument(compare));
  }
  return plugins;
}

std::vector<uint64_t> seeds_argument(uint64_t first, uint64_t count, const std::string& shard) {
  bench::Shard part;
  if (!shard.empty()) {
    const std::optional<bench::Shard> parsed = bench::parse_shard(shard);
    if (!parsed) {
      throw UsageError("--shard: expected I/M with 0 <= I < M, got '" + shard + "'");
    }
    part = *parsed;
  }
  try {
    return bench::select_seeds(first, count, part);
  } catch (const std::invalid_argument& error) {
    throw UsageError(std::string("--first-seed, --seeds: ") + error.what());
  }
}

} // namespace zelk::host
