/*
 * Writes a call as one JSON line, and reads such a line back strictly. Reading fills a `CallLine`
 * field by field, writes it again as its format would have, and compares the two, so that a line
 * the field readers accept but a bench would not have written is refused. Writer and reader
 * therefore have to change together: a key added to the written line needs reading in `report_of`
 * and, for older formats, removing in `as_written_in`.
 */
#include "call_line.h"

#include "json_fields.h"
#include "json_format.h"
#include "report_output.h"
#include "seed_figures.h"
#include "strict_json.h"
#include "untrusted_text.h"

#include <stdexcept>

namespace zelk::host::bench {
namespace {

using Json = nlohmann::ordered_json;

// "0110" becomes the bytes 0, 1, 1, 0. An empty string gives an empty assignment; a null one never
// gets here, as `report_of` skips it.
std::vector<uint8_t> assignment_of(const std::string& bits) {
  if (bits.find_first_not_of("01") != std::string::npos) {
    wrong_kind("assignment", "a string of 0s and 1s");
  }
  std::vector<uint8_t> assignment(bits.size());
  for (size_t i = 0; i < bits.size(); ++i) {
    assignment[i] = bits[i] == '1';
  }
  return assignment;
}

std::optional<MemoryFigures> memory_of(const Json& object) {
  const Json& memory = field(object, "memory");
  if (!memory.is_object()) {
    wrong_kind("memory", "an object");
  }
  if (field(memory, "total").is_null()) {
    return std::nullopt; // and the rest must be null too: the re-written line shows it
  }
  return MemoryFigures{unsigned_field(memory, "total"), signed_field(memory, "peak"),
                       signed_field(memory, "held")};
}

SolveReport report_of(const Json& object) {
  SolveReport report;
  const std::optional<Outcome> outcome = outcome_named(string_field(object, "outcome"));
  if (!outcome) {
    // `wrong_kind` must not return, since the code after this block dereferences `outcome`.
    wrong_kind("outcome", "an outcome: solved, unsolved, error, out_of_fuel, timeout, "
                          "memory_limit, sandbox or crashed");
  }
  report.outcome = *outcome;
  report.error = field_or_null(object, "error", string_field);
  report.reports = unsigned_field(object, "reports");
  if (const std::optional<std::string> bits = field_or_null(object, "assignment", string_field)) {
    report.assignment = assignment_of(*bits);
  }
  report.verified = boolean_field(object, "verified");
  report.fuel_budget = signed_field(object, "fuel_budget");
  report.fuel_used = field_or_null(object, "fuel_used", signed_field);
  report.fuel_remaining = field_or_null(object, "fuel_remaining", signed_field);
  report.signature = field_or_null(object, "signature", unsigned_field);
  report.memory = memory_of(object);
  const Json& resources = field(object, "resources");
  if (!resources.is_object()) {
    wrong_kind("resources", "an object");
  }
  report.resources.cpu_seconds = seconds_field(resources, "cpu_seconds");
  report.resources.max_rss = unsigned_field(resources, "max_rss");
  report.seconds = seconds_field(object, "seconds");
  return report;
}

// What a zelk of `format` would have written as `line`: `current` less the
// keys that format did not have, with the writer's own version.
Json as_written_in(Json current, const Json& given, uint64_t format) {
  if (format >= 3) {
    // Takes over the version found in the line, as a line from another version of zelk would
    // otherwise always differ. If the line has none, null is put here.
    current["zelk_version"] = given.value("zelk_version", Json());
    return current;
  }
  // Lines of these formats name no instance, so `read_call_line` leaves the key empty and
  // `call_line_json` still writes a "track" for it. Erasing a key that is absent does nothing.
  for (const char* key : {"track", "file", "sha256"}) {
    current.erase(key);
  }
  if (format == 2) {
    current["format"] = format;
    current["zelk_version"] = given.value("zelk_version", Json());
    return current;
  }
  // Formats below 2 carry neither their number nor a version.
  current.erase("format");
  current.erase("zelk_version");
  return without_text_twins(std::move(current));
}

} // namespace

void add_instance_key(Json& object, const InstanceKey& key) {
  if (key.is_file()) {
    object["file"] = key.name;
    object["sha256"] = key.sha256;
  } else {
    object["track"] = key.name;
  }
}

InstanceKey read_instance_key(const Json& object) {
  // An object with both "track" and "file" is read as a track. The line written again then lacks
  // "file", which the comparison in `read_call_line` is there to find.
  if (object.contains("track")) {
    return InstanceKey{string_field(object, "track"), ""};
  }
  if (!object.contains("file")) {
    throw std::invalid_argument("no \"track\" or \"file\" key");
  }
  InstanceKey key{string_field(object, "file"), string_field(object, "sha256")};
  // A SHA-256 is 32 bytes, so 64 hex digits; capitals are refused, so that one file has one key.
  if (key.sha256.size() != 64 ||
      key.sha256.find_first_not_of("0123456789abcdef") != std::string::npos) {
    wrong_kind("sha256", "64 lower-case hex digits");
  }
  return key;
}

Json call_line_json(const InstanceKey& instance, uint64_t seed,
                    const std::optional<std::string>& plugin, const SolveReport& report) {
  Json json;
  add_instance_key(json, instance);
  set_with_text(json, "seed", seed);
  if (plugin) {
    json["plugin"] = *plugin;
  }
  Json solve = report_json(report);
  // The report's keys go beside the seed, not under a key of their own, and follow the instance,
  // seed and plug-in because an ordered JSON object keeps the order of insertion.
  for (auto& [key, value] : solve.items()) {
    json[key] = std::move(value);
  }
  return json;
}

std::string call_line_text(const InstanceKey& instance, uint64_t seed,
                           const std::optional<std::string>& plugin, const SolveReport& report) {
  // The -1 keeps the JSON on one line. Bytes that are not UTF-8, which a file's path may hold,
  // become replacement characters; the default handler would throw on them.
  return call_line_json(instance, seed, plugin, report)
      .dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string call_line_text(const CallLine& line) {
  return call_line_text(line.instance, line.seed, line.plugin, line.report);
}

CallLine read_call_line(std::string_view text) {
  return read_call_line(parse_strict_object(text));
}

CallLine read_call_line(const Json& object) {
  check_text_twins(object);
  CallLine line;
  line.format = read_format(object);
  if (line.format >= 3) {
    line.instance = read_instance_key(object);
  }
  line.seed = unsigned_field(object, "seed");
  if (object.contains("plugin")) {
    line.plugin = string_field(object, "plugin");
  }
  line.report = report_of(object);
  // Take a "memory" object with a null "total" but a "peak" of 5: `memory_of` gives no figures at
  // all, so the 5 is lost from the line written again, and the comparison has a difference to
  // report.
  const std::string differs = first_difference(
      object, as_written_in(call_line_json(line.instance, line.seed, line.plugin, line.report),
                            object, line.format));
  if (!differs.empty()) {
    throw std::invalid_argument("\"" + escaped(differs, 60) +
                                "\" is not what a bench writes there");
  }
  return line;
}

} // namespace zelk::host::bench
