/*
 * Merges the JSON lines that the shards of one sweep printed. SweepShards::read runs a new
 * ShardFile over each text: a line is parsed and sorted by the keys it has, a call going into the
 * shared map under its ratio and seed, the summary into the shared settings, and finish checks
 * that the file was complete. calls() then walks the ratios and seeds named by those settings and
 * looks each call up, so every file has to be read before it. Calls are stored as they are read,
 * so a throw leaves those of earlier lines in the map.
 */
#include "sweep_input.h"

#include "host/lib/input_error.h"
#include "host/lib/machine_description.h"
#include "host/lib/numbered_lines.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <stdexcept>

namespace zelk::host::sweep {

using Json = nlohmann::ordered_json;

// One file's lines, read into the shards seen so far.
class ShardFile {
public:
  ShardFile(const std::string& file, SweepShards& shards) : file_(file), shards_(shards) {}

  void read_line(std::string_view line, uint64_t number) {
    if (summary_line_) {
      fail(number, "a line after the summary line " + std::to_string(*summary_line_));
    }
    const Json object = parse(line, number);
    // Tested before the other keys, so that a line carrying a comparison is refused whatever else
    // it holds. The summary's own "plugin" key is nested inside "summary" and does not trip this.
    if (object.contains("compare") || object.contains("plugin")) {
      fail(number, "the output of a --compare sweep cannot be merged");
    }
    // The order of these tests matters: a call line has both "seed" and "clause_ratio_permille",
    // so "seed" must be looked for first or calls would pass for ratio rows and be dropped.
    if (object.contains("summary")) {
      read_summary(object["summary"], number);
    } else if (object.contains("seed")) {
      read_call(object, number);
    } else if (!object.contains("clause_ratio_permille")) {
      fail(number, "not a line of `zelk sweep --json`");
    } // else a ratio row: the merge works its rows out from the calls
  }

  void finish() const {
    if (!summary_line_) {
      fail(0, "no summary line: the sweep did not finish, or this is not `zelk sweep --json` "
              "output");
    }
    // Catches a file that lost or gained call lines: a summary with "calls" 60 above which 59 call
    // lines were read is refused, with the summary's line number in the error.
    if (calls_ != expected_calls_) {
      fail(*summary_line_, "the summary counts " + std::to_string(expected_calls_) +
                               " calls but the file has " + std::to_string(calls_) +
                               " call lines (a sweep prints its calls only with --shard)");
    }
  }

private:
  [[noreturn]] void fail(uint64_t line, const std::string& message) const {
    throw InputError(file_, line, message);
  }

  Json parse(std::string_view line, uint64_t number) const {
    Json object;
    try {
      object = Json::parse(line);
    } catch (const Json::parse_error& error) {
      fail(number, std::string("not JSON: ") + error.what());
    }
    if (!object.is_object()) {
      fail(number, "not a JSON object");
    }
    return object;
  }

  static std::string described(const SweepSettings& settings) {
    return std::to_string(settings.variables) + " variables, ratios " + settings.ratios.text() +
           ", seeds " + std::to_string(settings.first_seed) + " + " +
           std::to_string(settings.seeds) + ", fuel " + std::to_string(settings.fuel);
  }

  // Checks one file's summary against the first file's and folds its run figures into the shared
  // settings. Jobs and wall time take the largest value, while the rates add up.
  void read_summary(const Json& summary, uint64_t number) {
    SweepSettings settings;
    try {
      if (!summary.is_object()) {
        throw std::invalid_argument("\"summary\" is not an object");
      }
      settings = read_settings(summary);
      const Json& calls = summary.at("calls");
      const Json& rate = summary.at("calls_per_second");
      if (!calls.is_number_unsigned() || !rate.is_number()) {
        throw std::invalid_argument("the summary has no count of \"calls\" or no rate");
      }
      expected_calls_ = calls.get<uint64_t>();
      // Catches std::exception because at() reports a missing key with the JSON library's own
      // exception type, not std::invalid_argument.
      shards_.calls_per_second_ += rate.get<double>();
    } catch (const std::exception& error) {
      fail(number, error.what());
    }
    if (settings.interrupted) {
      fail(number, "an interrupted sweep (shard " +
                       (settings.shard.empty() ? std::string("all") : settings.shard) +
                       "): run it again whole before merging");
    }
    // Shards of one sweep differ here by design, so the shard is left out of the comparison and of
    // the merged settings. It is cleared after the interrupted check, whose message names it.
    settings.shard.clear();
    if (!shards_.have_settings_) {
      shards_.settings_ = settings;
      shards_.settings_origin_ = file_;
      shards_.have_settings_ = true;
    } else if (settings.variables != shards_.settings_.variables ||
               !(settings.ratios == shards_.settings_.ratios) ||
               settings.first_seed != shards_.settings_.first_seed ||
               settings.seeds != shards_.settings_.seeds ||
               settings.fuel != shards_.settings_.fuel) {
      fail(number, "a different sweep (" + described(settings) + ") than " +
                       shards_.settings_origin_ + "'s (" + described(shards_.settings_) + ")");
    } else if (settings.plugin_sha256 != shards_.settings_.plugin_sha256) {
      fail(number, "a different plug-in (SHA-256 " + settings.plugin_sha256 + ") than " +
                       shards_.settings_origin_ + "'s (" + shards_.settings_.plugin_sha256 + ")");
    }
    shards_.settings_.machine = machines_joined({shards_.settings_.machine, settings.machine});
    shards_.settings_.jobs = std::max(shards_.settings_.jobs, settings.jobs);
    shards_.settings_.wall_seconds =
        std::max(shards_.settings_.wall_seconds, settings.wall_seconds);
    // Set last, once the summary is accepted. From here read_line refuses further lines, and
    // finish has a line to name.
    summary_line_ = number;
  }

  void read_call(const Json& object, uint64_t number) {
    bench::SeedFigures figures;
    uint32_t ratio = 0;
    try {
      const auto found = object.find("clause_ratio_permille");
      // The value is compared as 64 bits before it is narrowed; otherwise 4294967296 would turn
      // into ratio 0.
      if (found == object.end() || !found->is_number_unsigned() ||
          found->get<uint64_t>() > std::numeric_limits<uint32_t>::max()) {
        throw std::invalid_argument("no \"clause_ratio_permille\" of 0 to 2^32 - 1");
      }
      ratio = static_cast<uint32_t>(found->get<uint64_t>());
      figures = bench::read_seed_figures(object);
    } catch (const std::invalid_argument& error) {
      fail(number, std::string("not a sweep call: ") + error.what());
    }
    const std::string origin = file_ + ":" + std::to_string(number);
    // try_emplace leaves an existing entry alone, so on a duplicate `first` still points at the
    // earlier call and its origin, which the message shows. The map spans the files, so a repeat
    // in another shard is caught too.
    const auto [first, fresh] = shards_.calls_.try_emplace({ratio, figures.seed}, figures, origin);
    if (!fresh) {
      fail(number, "ratio " + std::to_string(ratio) + " seed " + std::to_string(figures.seed) +
                       " already appears at " + first->second.second);
    }
    // Counts this file's calls alone, as the shared map also holds those of earlier files.
    ++calls_;
  }

  // Held by reference: the file name and the shards must outlive the reader, as they do in
  // SweepShards::read.
  const std::string& file_;
  SweepShards& shards_;
  std::optional<uint64_t> summary_line_;
  uint64_t expected_calls_ = 0;
  uint64_t calls_ = 0;
};

void SweepShards::read(std::string_view text, const std::string& file) {
  ShardFile reader(file, *this);
  for (const NumberedLine& line : numbered_lines(text)) {
    reader.read_line(line.text, line.number);
  }
  reader.finish();
}

SweepCalls SweepShards::calls() const {
  SweepCalls calls;
  calls.ratios = settings_.ratios.values();
  for (const uint32_t ratio : calls.ratios) {
    std::vector<bench::SeedFigures> figures;
    for (uint64_t i = 0; i < settings_.seeds; ++i) {
      const uint64_t seed = settings_.first_seed + i;
      const auto found = calls_.find({ratio, seed});
      if (found == calls_.end()) {
        throw InputError(settings_origin_, 0,
                         "its sweep has a call of ratio " + std::to_string(ratio) + " seed " +
                             std::to_string(seed) + " that no file holds: is a shard missing?");
      }
      figures.push_back(found->second.first);
    }
    // One inner list, as a merged sweep has a single plug-in; comparisons stay empty.
    calls.figures.push_back({std::move(figures)});
  }
  // Every expected call was found above, so a differing size means the map holds extra ones: with
  // 3 ratios of 10 seeds, a 31st entry is a stray. The loop finds the first stray in ratio and
  // seed order.
  if (calls_.size() != calls.ratios.size() * settings_.seeds) {
    for (const auto& [key, call] : calls_) {
      const auto [ratio, seed] = key;
      const RatioRange& ratios = settings_.ratios;
      // Each lower bound is tested before its subtraction, which would wrap below zero otherwise.
      // From 3000 in steps of 200, ratio 3100 leaves 100 and is refused. Subtracting first_seed
      // also avoids a sum that could overflow.
      if (ratio < ratios.from || ratio > ratios.to || (ratio - ratios.from) % ratios.step != 0 ||
          seed < settings_.first_seed || seed - settings_.first_seed >= settings_.seeds) {
        throw InputError(call.second, 0,
                         "ratio " + std::to_string(ratio) + " seed " + std::to_string(seed) +
                             " is not one of the sweep's calls");
      }
    }
  }
  return calls;
}

} // namespace zelk::host::sweep
