/*
 * Describes what a sweep covers, as text and as keys of a JSON summary, and rebuilds a SweepSpec
 * from those keys. add_spec_json and read_spec must agree on each key's name and form. Reading
 * checks each value's type and range through the helpers and throws std::invalid_argument at the
 * first that does not fit, so a returned spec has a usable ratio range and a budget of at least 0.
 */
#include "sweep_spec.h"

#include <limits>
#include <stdexcept>

namespace zelk::host::sweep {
namespace {

using Json = nlohmann::ordered_json;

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
  // The type test comes first because get<uint64_t>() would convert a negative number or a
  // fraction instead of refusing it.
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

// Checked here so that a later lookup inside the value works on an object, and a wrong type is
// reported under its key's name.
const Json& object_at(const Json& object, const char* name) {
  const Json& value = key(object, name);
  if (!value.is_object()) {
    throw std::invalid_argument(std::string("\"") + name + "\" is not an object");
  }
  return value;
}

} // namespace

// For 40 variables and ratio 4200 this gives "num_variables=40,clause_ratio_permille=4200".
std::string track_text(uint64_t variables, uint32_t ratio) {
  return "num_variables=" + std::to_string(variables) +
         ",clause_ratio_permille=" + std::to_string(ratio);
}

std::string spec_text(const SweepSpec& spec) {
  std::string text = "num_variables=" + std::to_string(spec.variables) +
                     ", clause_ratio_permille " + std::to_string(spec.ratios.from) + ".." +
                     std::to_string(spec.ratios.to) + " step " + std::to_string(spec.ratios.step) +
                     ", ";
  // The range shows its last seed, not its end: first 100 with count 20 reads 100..119. A count of
  // 0 has no last seed and would read 100..99.
  text += spec.seeds == 0 ? "no seeds"
                          : "seeds " + std::to_string(spec.first_seed) + ".." +
                                std::to_string(spec.first_seed + spec.seeds - 1);
  if (!spec.shard.empty()) {
    text += " (shard " + spec.shard + ")";
  }
  return text;
}

void add_spec_json(Json& summary, const SweepSpec& spec) {
  summary["num_variables"] = spec.variables;
  summary["clause_ratio_permille"] = {
      {"from", spec.ratios.from}, {"to", spec.ratios.to}, {"step", spec.ratios.step}};
  summary["seeds"] = {{"first", spec.first_seed}, {"count", spec.seeds}};
  summary["shard"] = spec.shard.empty() ? Json(nullptr) : Json(spec.shard);
  summary["fuel_budget"] = spec.fuel;
  // Records the first plug-in alone and throws on an empty list; read_spec accordingly returns a
  // list of one.
  summary["plugin"] = spec.plugins.at(0);
}

SweepSpec read_spec(const Json& summary) {
  SweepSpec spec;
  spec.variables = whole<uint64_t>(summary, "num_variables");
  const Json& ratios = object_at(summary, "clause_ratio_permille");
  spec.ratios = RatioRange{whole<uint32_t>(ratios, "from"), whole<uint32_t>(ratios, "to"),
                           whole<uint32_t>(ratios, "step")};
  // Equal ends are allowed and mean a single ratio, but a step of 0 would never get from one ratio
  // to the next.
  if (spec.ratios.from > spec.ratios.to || spec.ratios.step == 0) {
    throw std::invalid_argument("\"clause_ratio_permille\" is not a range");
  }
  const Json& seeds = object_at(summary, "seeds");
  spec.first_seed = whole<uint64_t>(seeds, "first");
  spec.seeds = whole<uint64_t>(seeds, "count");
  const Json& shard = key(summary, "shard");
  // Null and an empty string both come out as the empty shard, which spec_text leaves unmentioned.
  spec.shard = shard.is_null() ? "" : text(summary, "shard");
  const Json& fuel = key(summary, "fuel_budget");
  // The sign is tested after conversion to int64_t, which also stops unsigned values too large for
  // it, such as 2^63, as they come out negative.
  if (!fuel.is_number_integer() || fuel.get<int64_t>() < 0) {
    throw std::invalid_argument("\"fuel_budget\" is not a budget");
  }
  spec.fuel = fuel.get<int64_t>();
  spec.plugins.push_back(text(summary, "plugin"));
  return spec;
}

} // namespace zelk::host::sweep
