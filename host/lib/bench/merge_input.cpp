/*
 * Parses a saved bench output line by line and refuses it unless its parts agree with each other.
 * FileChecker reads the last line first, since the run record in it supplies the seed range, track
 * and budget that the call lines are then checked against. Each call that passes is added to the
 * file, and after the last one the summary is recomputed from them all and compared. The first
 * failed check ends the reading with an InputError that names the file.
 */
#include "merge_input.h"

#include "host/lib/generated_challenge.h"
#include "host/lib/input_error.h"
#include "host/lib/json_format.h"
#include "host/lib/numbered_lines.h"
#include "host/lib/untrusted_text.h"
#include "host/lib/usage_error.h"
#include "seed_selection.h"
#include "statistics.h"
#include "summary_output.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <stdexcept>

namespace zelk::host::bench {
namespace {

using Json = nlohmann::ordered_json;

// Times are printed with every digit they have, so a recomputed rate
// matches to rounding; the wall-time bounds need no more slack than that,
// since a call's seconds and the run's come from the same clock.
constexpr double kRateTolerance = 1e-9;
constexpr double kClockGrain = 1e-6;

// One checker serves one file: read hands its file_ over at the end, and seen_ is never cleared.
class FileChecker {
public:
  explicit FileChecker(const std::string& name) { file_.name = name; }

  SavedFile read(std::string_view text) {
    const std::vector<NumberedLine> lines = numbered_lines(text);
    if (lines.empty() || !parse(lines.back()).contains("summary")) {
      fail(0, "no summary line: the run did not finish, or this is not `zelk bench --json` output");
    }
    read_summary(lines.back());
    // Leaves out the last line, already read as the summary; any other line holding a summary is
    // refused in read_call.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
      read_call(lines[i]);
    }
    check_summary();
    return std::move(file_);
  }

private:
  [[noreturn]] void fail(uint64_t line, const std::string& message) const {
    throw InputError(file_.name, line, message);
  }

  Json parse(const NumberedLine& line) const {
    Json object;
    try {
      object = Json::parse(line.text);
    } catch (const Json::parse_error& error) {
      fail(line.number, "not JSON: " + escaped(error.what(), 120));
    }
    if (!object.is_object()) {
      fail(line.number, "not a JSON object");
    }
    // A comparison calls each seed once per plug-in, which does not fit the one line per seed that
    // read_call requires.
    if (object.contains("compare") || object.contains("plugin")) {
      fail(line.number, "the output of a --compare run cannot be merged");
    }
    return object;
  }

  void read_summary(const NumberedLine& line) {
    summary_ = parse(line)["summary"];
    file_.summary_line = line.number;
    try {
      file_.calls_per_second = read_summary_head(summary_).calls_per_second;
      file_.run = read_run(summary_.contains("run") ? summary_["run"] : Json());
    } catch (const std::invalid_argument& error) {
      fail(line.number, error.what());
    }
  }

  void read_call(const NumberedLine& line) {
    const Json object = parse(line);
    if (object.contains("summary")) {
      fail(line.number,
           "a second summary line (the last is line " + std::to_string(file_.summary_line) + ")");
    }
    SavedCall call;
    try {
      call.figures = read_seed_figures(object);
    } catch (const std::invalid_argument& error) {
      fail(line.number, std::string("not a bench call: ") + error.what());
    }
    call.origin = file_.name + ":" + std::to_string(line.number);
    call.line_number = line.number;
    // emplace leaves an existing entry alone and returns it, so on a repeat first->second is where
    // the seed was read before.
    const auto [first, fresh] = seen_.emplace(call.figures.seed, call.origin);
    if (!fresh) {
      fail(line.number,
           "seed " + std::to_string(call.figures.seed) + " already appears at " + first->second);
    }
    check_call(object, call.figures, line.number);
    call.line = std::string(line.text);
    file_.calls.push_back(std::move(call));
  }

  void check_call(const Json& object, const SeedFigures& figures, uint64_t line) const {
    const RunRecord& run = file_.run;
    if (!run.range().index_of(figures.seed)) {
      fail(line, "seed " + std::to_string(figures.seed) + " is not one of the run's (seeds " +
                     std::to_string(run.first_seed) + " on, " + std::to_string(run.seeds) +
                     " of them, shard " + std::to_string(run.shard.index) + "/" +
                     std::to_string(run.shard.count) + ")");
    }
    const Json budget = object.value("fuel_budget", Json());
    // A missing budget becomes null and fails the type test before get is reached.
    if (!budget.is_number_integer() || budget.get<int64_t>() != run.fuel_budget) {
      fail(line, "the call's fuel_budget is not the run's " + std::to_string(run.fuel_budget));
    }
    check_fuel(object, figures, line);
    check_assignment(object, figures, line);
  }

  // What each outcome must carry, from how a bench reports it.
  void check_fuel(const Json& object, const SeedFigures& figures, uint64_t line) const {
    const int64_t budget = file_.run.fuel_budget;
    const Json remaining = object.value("fuel_remaining", Json());
    // Passes when both figures are present, not negative and exact: with a budget of 1000 and 300
    // remaining, fuel_used must be 700.
    const auto check_sum = [&] {
      if (!figures.fuel_used || !remaining.is_number_integer() || *figures.fuel_used < 0 ||
          remaining.get<int64_t>() < 0 || *figures.fuel_used != budget - remaining.get<int64_t>()) {
        fail(line, "fuel_used and fuel_remaining do not add up to the budget");
      }
    };
    switch (figures.outcome) {
    case Outcome::kSolved:
    case Outcome::kUnsolved:
    case Outcome::kError:
      check_sum();
      break;
    case Outcome::kTimeout:
    case Outcome::kMemoryLimit:
    case Outcome::kSandbox:
      // Stopped by a limit: with figures when the call had returned by
      // then (a plug-in that returned its failed request for memory),
      // without when the process ended first.
      if (figures.fuel_used || !remaining.is_null()) {
        // Either figure alone brings on the check, so one without the other is refused.
        check_sum();
      }
      break;
    // With a budget of 1000 and 1010 used, fuel_remaining must be -10; using exactly 1000 leaves 0
    // and passes.
    case Outcome::kOutOfFuel:
      // The charge that exhausted the budget may have overdrawn it.
      if (!figures.fuel_used || *figures.fuel_used < budget || !remaining.is_number_integer() ||
          remaining.get<int64_t>() != budget - *figures.fuel_used) {
        fail(line, "an out_of_fuel call uses at least its whole budget, and fuel_remaining is "
                   "what it overdrew, below zero");
      }
      break;
    case Outcome::kCrashed:
      if (figures.fuel_used || !remaining.is_null()) {
        fail(line, "a crashed call has no fuel figures");
      }
      break;
    }
  }

  // "verified" is whether the last report satisfies the challenge, which
  // the track and seed rebuild; "solved" is a verified call that returned.
  void check_assignment(const Json& object, const SeedFigures& figures, uint64_t line) const {
    const Json bits = object.value("assignment", Json());
    const Json verified = object.value("verified", Json());
    if (!verified.is_boolean() || (!bits.is_null() && !bits.is_string())) {
      fail(line, "\"verified\" is not true or false, or \"assignment\" not a string or null");
    }
    // Stays false without an assignment, so a line with a null one must say that verified is
    // false.
    bool satisfying = false;
    if (bits.is_string()) {
      const std::string& text = bits.get_ref<const std::string&>();
      if (text.find_first_not_of("01") != std::string::npos) {
        fail(line, "the assignment is not a string of 0s and 1s");
      }
      // Character i is the value of variable i + 1, the order in which satisfies reads it.
      std::vector<uint8_t> assignment(text.size());
      std::transform(text.begin(), text.end(), assignment.begin(),
                     [](char c) { return static_cast<uint8_t>(c == '1'); });
      // A string of the wrong length counts as not satisfying, because satisfies refuses a size
      // other than the number of variables. The challenge is rebuilt only for calls that carry an
      // assignment.
      satisfying = satisfies(challenge_of(figures.seed, line), assignment);
    }
    if (verified.get<bool>() != satisfying) {
      fail(line, satisfying
                     ? "the assignment satisfies the challenge, but the line says it does not"
                     : "the line says verified, but its assignment does not satisfy the "
                       "challenge of seed " +
                           std::to_string(figures.seed));
    }
    // Other outcomes are left out, because a call can report a satisfying assignment and then time
    // out or crash: it is verified without being solved.
    const bool returned =
        figures.outcome == Outcome::kSolved || figures.outcome == Outcome::kUnsolved;
    if (returned && (figures.outcome == Outcome::kSolved) != satisfying) {
      fail(line, std::string("outcome \"") + std::string(outcome_name(figures.outcome)) +
                     "\" does not match the verification of its assignment");
    }
  }

  // Rebuilds the challenge of one call. The result refers into challenge_, so it holds only until
  // the next call of this method replaces that object.
  const zelk_challenge& challenge_of(uint64_t seed, uint64_t line) const {
    try {
      challenge_.emplace(generate_challenge(file_.run.track, decimal_seed(seed)));
    } catch (const UsageError& error) {
      fail(line, std::string("the run's track cannot be generated: ") + error.what());
    }
    return *challenge_->challenge.get();
  }

  // Compares the summary with the recomputed one key by key. Only recomputed keys are looked at,
  // so a key found in the file alone is not judged here. The rate given to summarize_calls is the
  // file's own; check_rate is what tests it against the wall time.
  void check_summary() const {
    const RunRecord& run = file_.run;
    std::vector<SeedFigures> calls;
    double busy = 0;
    double longest = 0;
    for (const SavedCall& call : file_.calls) {
      calls.push_back(call.figures);
      busy += call.figures.seconds;
      longest = std::max(longest, call.figures.seconds);
    }
    Json recomputed = summary_json(summarize_calls(calls, file_.calls_per_second));
    if (run.format < 2) {
      recomputed = without_text_twins(std::move(recomputed)); // written before the twins
    }
    // Tells whether any call has resource figures; when one has, a summary without "resources" is
    // compared as null instead of being skipped.
    const bool measured = std::any_of(calls.begin(), calls.end(), [](const SeedFigures& call) {
      return call.cpu_seconds.has_value() || call.max_rss.has_value();
    });
    for (const auto& [key, value] : recomputed.items()) {
      if (key == "resources" && !measured && !summary_.contains(key)) {
        continue; // a zelk that measured no call wrote no figures
      }
      // As values: the order of an object's keys is no part of it.
      if (nlohmann::json(summary_.value(key, Json())) != nlohmann::json(value)) {
        fail(file_.summary_line, "the summary's \"" + key + "\" is " +
                                     escaped(summary_.value(key, Json()).dump(), 60) +
                                     ", but the lines give " + value.dump());
      }
    }
    // read_call has already refused repeated seeds and seeds outside the range, so equal counts
    // mean that every seed of the run is there.
    if (!run.interrupted && calls.size() != run.range().size()) {
      fail(file_.summary_line, "the run has " + std::to_string(run.range().size()) +
                                   " seeds but the file has " + std::to_string(calls.size()) +
                                   " calls, and it says it was not interrupted");
    }
    // The rate rule describes a single bench, so it is applied only where no files were merged.
    if (run.merged_files == 0) {
      check_rate(busy, longest);
    }
  }

  // A bench's rate is its calls over its wall time, and the wall time holds
  // every call and, spread over the workers, all of them.
  void check_rate(double busy, double longest) const {
    const RunRecord& run = file_.run;
    const auto calls = static_cast<double>(file_.calls.size());
    const double expected = run.wall_seconds > 0 ? calls / run.wall_seconds : 0;
    // The tolerance grows with the rate but does not shrink below 1e-9: 50 calls in 4 s give 12.5,
    // with 1.25e-8 to spare.
    if (std::abs(file_.calls_per_second - expected) > kRateTolerance * std::max(1.0, expected)) {
      fail(file_.summary_line, "calls_per_second is not the calls over wall_seconds");
    }
    // Workers run side by side, so 4 of them in 10 s can hold at most 40 s of calls, yet no one
    // call can outlast the 10 s. A job count of 0 is treated as 1.
    if (run.wall_seconds + kClockGrain < longest ||
        run.wall_seconds * static_cast<double>(std::max<uint64_t>(run.jobs, 1)) + kClockGrain <
            busy) {
      fail(file_.summary_line, "wall_seconds is shorter than the calls' own times allow on " +
                                   std::to_string(run.jobs) + " workers");
    }
  }

  SavedFile file_;
  Json summary_;
  std::map<uint64_t, std::string> seen_; // seed: where it was first read
  // Mutable because const checks refill it; kept as a member so that the reference from
  // challenge_of stays valid after it returns.
  mutable std::optional<GeneratedChallenge> challenge_;
};

} // namespace

SavedFile read_saved_file(std::string_view text, const std::string& name) {
  return FileChecker(name).read(text);
}

} // namespace zelk::host::bench
