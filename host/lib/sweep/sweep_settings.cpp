/*
 * Writes a sweep's settings as text for people and as keys of the JSON summary, and reads those
 * keys back. read_settings goes through small helpers that look a key up, check its type and throw
 * std::invalid_argument with the key's name. A change to a key or its form in add_settings_json
 * needs the same change in read_settings, or shards can no longer be merged.
 */
#include "sweep_settings.h"

#include "host/lib/json_format.h"

#include <limits>
#include <stdexcept>

namespace zelk::host::sweep {
namespace {

using Json = nlohmann::ordered_json;

// Returns a reference into `object`, which must outlive it.
const Json& key(const Json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end()) {
    throw std::invalid_argument(std::string("the summary has no \"") + name + "\"");
  }
  return *found;
}

template <class Unsigned>
Unsigned whole(const Json& object, const char* name) {
  const Json& value = key(object, name);
  // Negative numbers, fractions and strings fail the first test. The second keeps the cast from
  // cutting off high bits: 4294967296 is refused for a uint32_t.
  if (!value.is_number_unsigned() || value.get<uint64_t>() > std::numeric_limits<Unsigned>::max()) {
    throw std::invalid_argument(std::string("\"") + name + "\" is not a whole number in range");
  }
  return static_cast<Unsigned>(value.get<uint64_t>());
}

std::string text(const Json& object, const char* name) {
  const Json& value = key(object, name);
  if (!value.is_string()) {
    throw std::invalid_argument(std::string("\"") + name + "\" is not a string");
  }
  return value.get<std::string>();
}

const Json& object_at(const Json& object, const char* name) {
  const Json& value = key(object, name);
  if (!value.is_object()) {
    throw std::invalid_argument(std::string("\"") + name + "\" is not an object");
  }
  return value;
}

} // namespace

std::string track_text(uint64_t variables, uint32_t ratio) {
  return "num_variables=" + std::to_string(variables) +
         ",clause_ratio_permille=" + std::to_string(ratio);
}

std::string settings_text(const SweepSettings& settings) {
  std::string text = "num_variables=" + std::to_string(settings.variables) +
                     ", clause_ratio_permille " + std::to_string(settings.ratios.from) + ".." +
                     std::to_string(settings.ratios.to) + " step " +
                     std::to_string(settings.ratios.step) + ", ";
  // No seeds is a case of its own because the last seed is first + count - 1: 0 and 60 give 0..59,
  // but 0 and 0 would wrap to 2^64 - 1.
  text += settings.seeds == 0 ? "no seeds"
                              : "seeds " + std::to_string(settings.first_seed) + ".." +
                                    std::to_string(settings.first_seed + settings.seeds - 1);
  if (!settings.shard.empty()) {
    text += " (shard " + settings.shard + ")";
  }
  return text;
}

void add_settings_json(Json& summary, const SweepSettings& settings) {
  summary["num_variables"] = settings.variables;
  summary["clause_ratio_permille"] = {
      {"from", settings.ratios.from}, {"to", settings.ratios.to}, {"step", settings.ratios.step}};
  // ordered_json keeps its members in a vector, so adding another key to `summary` can invalidate
  // this reference. Finish with `seeds` before "shard" is added.
  Json& seeds = summary["seeds"];
  set_with_text(seeds, "first", settings.first_seed);
  set_with_text(seeds, "count", settings.seeds);
  // Null marks a sweep of every seed; read_settings turns it back into an empty string.
  summary["shard"] = settings.shard.empty() ? Json(nullptr) : Json(settings.shard);
  set_with_text(summary, "fuel_budget", settings.fuel);
  // at(0) throws when there is no plug-in, so the list must hold at least one.
  summary["plugin"] = settings.plugins.at(0);
  summary["run"] = {{"plugin_sha256", settings.plugin_sha256},
                    {"jobs", settings.jobs},
                    {"wall_seconds", settings.wall_seconds},
                    {"interrupted", settings.interrupted}};
  // Has to follow the assignment to "run", which replaces the whole object.
  add_format(summary["run"]);
}

SweepSettings read_settings(const Json& summary) {
  SweepSettings settings;
  // A "run" that is missing or not an object is passed over here; object_at below reports it.
  if (const auto run = summary.find("run"); run != summary.end() && run->is_object()) {
    read_format(*run);
  }
  check_text_twins(summary);
  settings.variables = whole<uint64_t>(summary, "num_variables");
  const Json& ratios = object_at(summary, "clause_ratio_permille");
  settings.ratios = RatioRange{whole<uint32_t>(ratios, "from"), whole<uint32_t>(ratios, "to"),
                               whole<uint32_t>(ratios, "step")};
  // One ratio alone, with from equal to to, is a valid range. A step of 0 must not get through:
  // SweepShards::calls divides by it.
  if (settings.ratios.from > settings.ratios.to || settings.ratios.step == 0) {
    throw std::invalid_argument("\"clause_ratio_permille\" is not a range");
  }
  const Json& seeds = object_at(summary, "seeds");
  settings.first_seed = whole<uint64_t>(seeds, "first");
  settings.seeds = whole<uint64_t>(seeds, "count");
  const Json& shard = key(summary, "shard");
  settings.shard = shard.is_null() ? "" : text(summary, "shard");
  const Json& fuel = key(summary, "fuel_budget");
  // Unsigned values count as integers too. One from 2^63 up to 2^64 - 1 turns negative as an
  // int64_t, so the sign test refuses it as well; a budget of 0 passes.
  if (!fuel.is_number_integer() || fuel.get<int64_t>() < 0) {
    throw std::invalid_argument("\"fuel_budget\" is not a budget");
  }
  settings.fuel = fuel.get<int64_t>();
  settings.plugins.push_back(text(summary, "plugin"));
  const Json& run = object_at(summary, "run");
  settings.plugin_sha256 = text(run, "plugin_sha256");
  settings.jobs = whole<uint64_t>(run, "jobs");
  const Json& wall = key(run, "wall_seconds");
  const Json& interrupted = key(run, "interrupted");
  // Written as !(x >= 0) rather than x < 0 so that a NaN would be refused too.
  if (!wall.is_number() || !(wall.get<double>() >= 0) || !interrupted.is_boolean()) {
    throw std::invalid_argument("\"run\" has no \"wall_seconds\" or no \"interrupted\"");
  }
  settings.wall_seconds = wall.get<double>();
  settings.interrupted = interrupted.get<bool>();
  return settings;
}

} // namespace zelk::host::sweep
