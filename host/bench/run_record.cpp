/*
 * Converts a run record to and from the JSON kept in a bench's summary, in the shape of the
 * record's own format. read_run checks each value's type and range before storing it, and takes
 * the format first because it decides how the instances are read. run_json goes the other way and
 * branches on the same format numbers, so a change of format has to be made on both sides.
 */
#include "run_record.h"

#include "json_fields.h"

#include "json_format.h"

#include <stdexcept>

namespace zelk::host::bench {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kOf = " of the run record";

[[noreturn]] void wrong(const char* key, const char* expected) {
  wrong_kind(key, expected, kOf);
}

// A limit that is absent and one that is null both read as no limit, and the optional stays empty.
void read_limits(const Json& json, RunRecord& run) {
  const Json timeout = json.value("timeout_seconds", Json());
  if (!timeout.is_null()) {
    // Written as !(x > 0) rather than x <= 0 so that a NaN is refused as well.
    if (!timeout.is_number() || !(timeout.get<double>() > 0)) {
      wrong("timeout_seconds", "a number of seconds above 0, or null");
    }
    run.timeout_seconds = timeout.get<double>();
  }
  const Json memory = json.value("memory_limit", Json());
  if (!memory.is_null()) {
    if (!memory.is_number_unsigned() || memory.get<uint64_t>() == 0) {
      wrong("memory_limit", "a number of bytes above 0, or null");
    }
    run.memory_limit = memory.get<uint64_t>();
  }
  // Absent means off, but a null is refused: it is present and not a boolean.
  const Json sandbox = json.value("sandbox", Json(false));
  if (!sandbox.is_boolean()) {
    wrong("sandbox", "true or false");
  }
  run.sandbox = sandbox.get<bool>();
}

std::vector<InstanceKey> read_instances(const Json& json, uint64_t format) {
  // Older records hold a single track, returned as a list of one so that callers need no case for
  // them.
  if (format < 3) {
    return {InstanceKey{string_field(json, "track", kOf), ""}};
  }
  const Json& instances = field(json, "instances", kOf);
  if (!instances.is_array()) {
    wrong("instances", "an array");
  }
  std::vector<InstanceKey> keys;
  for (const Json& instance : instances) {
    if (!instance.is_object()) {
      wrong("instances", "an array of objects");
    }
    keys.push_back(read_instance_key(instance));
  }
  return keys;
}

} // namespace

// The JSON type keeps insertion order, so the order of the statements here is the order of the
// keys in the output.
Json run_json(const RunRecord& run) {
  Json json;
  // at(0) throws if the record has no instance, where [0] would be undefined.
  if (run.format < 3) {
    json["track"] = run.instances.at(0).name;
  } else {
    json["instances"] = Json::array();
    for (const InstanceKey& key : run.instances) {
      Json instance = Json::object();
      add_instance_key(instance, key);
      json["instances"].push_back(std::move(instance));
    }
  }
  set_with_text(json, "fuel_budget", run.fuel_budget);
  set_with_text(json, "first_seed", run.first_seed);
  set_with_text(json, "seeds", run.seeds);
  json["shard"] = {run.shard.index, run.shard.count};
  json["plugin"] = run.plugin;
  json["plugin_sha256"] = run.plugin_sha256;
  // Without a limit the key is still written, as null.
  json["timeout_seconds"] = run.timeout_seconds ? Json(*run.timeout_seconds) : Json();
  json["memory_limit"] = run.memory_limit ? Json(*run.memory_limit) : Json();
  json["sandbox"] = run.sandbox;
  if (!run.machine.empty()) { // a zelk before it recorded none
    json["machine"] = run.machine;
  }
  json["jobs"] = run.jobs;
  json["wall_seconds"] = run.wall_seconds;
  json["interrupted"] = run.interrupted;
  json["merged_files"] = run.merged_files;
  if (run.format >= 2) {
    add_format(json);
    // Set after add_format so that the record's own format, and its version if it has one, replace
    // any value written under the same key.
    json["format"] = run.format;
    if (!run.zelk_version.empty()) {
      json["zelk_version"] = run.zelk_version;
    }
  } else {
    json = without_text_twins(std::move(json));
  }
  return json;
}

RunRecord read_run(const Json& json) {
  if (!json.is_object()) {
    throw std::invalid_argument("the summary has no \"run\" record (written by an older zelk?)");
  }
  RunRecord run;
  run.format = read_format(json);
  check_text_twins(json);
  if (const auto version = json.find("zelk_version"); version != json.end()) {
    if (!version->is_string()) {
      wrong("zelk_version", "a string");
    }
    run.zelk_version = version->get<std::string>();
  }
  run.instances = read_instances(json, run.format);
  const Json& budget = field(json, "fuel_budget", kOf);
  // The parser holds a number as signed or unsigned, so both are tested: 9223372036854775808 is an
  // unsigned integer but one too many for int64_t.
  if (!budget.is_number_integer() || budget.get<int64_t>() < 0 ||
      (budget.is_number_unsigned() && budget.get<uint64_t>() > INT64_MAX)) {
    wrong("fuel_budget", "a budget from 0 to 2^63 - 1");
  }
  run.fuel_budget = budget.get<int64_t>();
  run.first_seed = unsigned_field(json, "first_seed", kOf);
  run.seeds = unsigned_field(json, "seeds", kOf);
  try {
    // Built only for the checks in its constructor, then dropped. They do not depend on the shard,
    // which is read further down, so the default one will do; after this, range() cannot throw for
    // these numbers.
    CallRange(run.instances.size(), run.first_seed, run.seeds, Shard{});
  } catch (const std::invalid_argument&) {
    wrong("seeds", "a range below 2^64, with fewer than 2^64 calls in all");
  }
  const Json& shard = field(json, "shard", kOf);
  // The type and size tests come first because the later ones read the elements as numbers. [3, 4]
  // passes and [4, 4] does not.
  if (!shard.is_array() || shard.size() != 2 || !shard[0].is_number_unsigned() ||
      !shard[1].is_number_unsigned() || shard[1].get<uint64_t>() == 0 ||
      shard[0].get<uint64_t>() >= shard[1].get<uint64_t>()) {
    wrong("shard", "[I, M] with 0 <= I < M");
  }
  run.shard = Shard{shard[0].get<uint64_t>(), shard[1].get<uint64_t>()};
  run.plugin = string_field(json, "plugin", kOf);
  run.plugin_sha256 = string_field(json, "plugin_sha256", kOf);
  read_limits(json, run);
  // Optional, as run_json leaves the key out when the machine is empty.
  if (const auto machine = json.find("machine"); machine != json.end()) {
    if (!machine->is_string()) {
      wrong("machine", "a string");
    }
    run.machine = machine->get<std::string>();
  }
  run.jobs = unsigned_field(json, "jobs", kOf);
  run.wall_seconds = seconds_field(json, "wall_seconds", kOf);
  run.interrupted = boolean_field(json, "interrupted", kOf);
  run.merged_files = unsigned_field(json, "merged_files", kOf);
  return run;
}

} // namespace zelk::host::bench
