/*
 * Turns one call's JSON object into SeedFigures, checking each value's kind before taking it.
 * read_seed_figures checks the format and the text twins first, then goes key by key. Null passes
 * only where integer_or_null does the reading, and the resources object may be absent as a whole.
 */
#include "seed_figures.h"

#include "json_fields.h"

#include "host/lib/json_format.h"

#include <array>
#include <stdexcept>
#include <string>

namespace zelk::host::bench {
namespace {

using Json = nlohmann::ordered_json;

std::optional<int64_t> integer_or_null(const Json& value, const char* key) {
  if (value.is_null()) {
    return std::nullopt;
  }
  // An unsigned value above INT64_MAX would come out negative from get<int64_t>, so 2^63 is
  // refused while 2^63 - 1 passes. Negative integers pass; a float such as 3.0 does not.
  if (!value.is_number_integer() ||
      (value.is_number_unsigned() && value.get<uint64_t>() > INT64_MAX)) {
    wrong_kind(key, "an integer or null");
  }
  return value.get<int64_t>();
}

void read_resources(const Json& object, SeedFigures& figures) {
  const auto resources = object.find("resources");
  // Without the object the figures stay untouched; once it is there, its contents are checked like
  // the others.
  if (resources == object.end()) {
    return;
  }
  if (!resources->is_object()) {
    wrong_kind("resources", "an object");
  }
  const Json& cpu = field(*resources, "cpu_seconds");
  if (!cpu.is_number() || cpu.get<double>() < 0) {
    wrong_kind("resources.cpu_seconds", "a number of seconds");
  }
  figures.cpu_seconds = cpu.get<double>();
  figures.max_rss = integer_or_null(field(*resources, "max_rss"), "resources.max_rss");
}

} // namespace

std::optional<Outcome> outcome_named(std::string_view name) {
  for (const Outcome outcome : kAllOutcomes) {
    if (outcome_name(outcome) == name) {
      return outcome;
    }
  }
  return std::nullopt;
}

SeedFigures read_seed_figures(const Json& object) {
  if (!object.is_object()) {
    throw std::invalid_argument("not a JSON object");
  }
  read_format(object);
  check_text_twins(object);
  SeedFigures figures;
  const Json& seed = field(object, "seed");
  // The JSON parser stores non-negative integers as unsigned, so 7 passes while -7 and 7.0 do not.
  if (!seed.is_number_unsigned()) {
    wrong_kind("seed", "an unsigned integer");
  }
  figures.seed = seed.get<uint64_t>();

  const Json& outcome = field(object, "outcome");
  // The is_string test comes first because get<std::string> on another kind would throw the
  // library's own type error instead of the message below.
  const std::optional<Outcome> named =
      outcome.is_string() ? outcome_named(outcome.get<std::string>()) : std::nullopt;
  if (!named) {
    wrong_kind("outcome", "an outcome: solved, unsolved, error, out_of_fuel, timeout, "
                          "memory_limit, sandbox or crashed");
  }
  figures.outcome = *named;

  figures.fuel_used = integer_or_null(field(object, "fuel_used"), "fuel_used");
  const Json& memory = field(object, "memory");
  if (!memory.is_object()) {
    wrong_kind("memory", "an object");
  }
  figures.peak_memory = integer_or_null(field(memory, "peak"), "memory.peak");

  const Json& seconds = field(object, "seconds");
  if (!seconds.is_number() || seconds.get<double>() < 0) {
    wrong_kind("seconds", "a number of seconds");
  }
  figures.seconds = seconds.get<double>();
  read_resources(object, figures);
  return figures;
}

} // namespace zelk::host::bench
