// The one line a bench prints per call, for every kind of run (a track, a
// sweep's tracks, a set of files), and its strict reading back:
//
//   {"track": TEXT | "file": PATH, "sha256": HEX, "seed": k,
//    ["plugin": PATH,] the keys of `zelk solve --json`}
//
// "plugin" appears only when two plug-ins ran (--compare); "format",
// "zelk_version" and the "_text" twins of 64-bit numbers come with the keys
// of `zelk solve --json`. A line is read back only if it is exactly what a
// bench would have written for the values it holds: every key of the right
// kind, none missing, none extra, none twice. A line of format 1 or 2 (a
// zelk before file sets) names no instance: it is its run's one track's.
#pragma once

#include "solve_report.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelk::host::bench {

// How a line and a run record name an instance: a track by its text, a file
// by its path and the SHA-256 of its bytes (sha256 empty for a track).
struct InstanceKey {
  std::string name;
  std::string sha256;

  bool is_file() const { return !sha256.empty(); }
  bool operator==(const InstanceKey&) const = default;
};

// Adds {"track": name} or {"file": name, "sha256": sha256} to `object`.
void add_instance_key(nlohmann::ordered_json& object, const InstanceKey& key);

// Reads them back; throws std::invalid_argument saying what is wrong.
InstanceKey read_instance_key(const nlohmann::ordered_json& object);

struct CallLine {
  InstanceKey instance; // empty in a line of format 1 or 2
  uint64_t format = 0;  // as read
  uint64_t seed = 0;
  std::optional<std::string> plugin;
  SolveReport report;
};

nlohmann::ordered_json call_line_json(const InstanceKey& instance, uint64_t seed,
                                      const std::optional<std::string>& plugin,
                                      const SolveReport& report);

// One line of text, no newline. Bytes that are not UTF-8 (a path, a
// plug-in's message) are replaced, so the line stays JSON.
std::string call_line_text(const InstanceKey& instance, uint64_t seed,
                           const std::optional<std::string>& plugin, const SolveReport& report);
std::string call_line_text(const CallLine& line);

// Throws std::invalid_argument saying what is wrong.
CallLine read_call_line(std::string_view text);
// The same, for a line already read by parse_strict_object.
CallLine read_call_line(const nlohmann::ordered_json& object);

} // namespace zelk::host::bench
