#include "merge_input.h"

#include "bench_instance.h"
#include "input_error.h"
#include "json_format.h"
#include "numbered_lines.h"
#include "statistics.h"
#include "strict_json.h"
#include "summary_output.h"
#include "untrusted_text.h"
#include "usage_error.h"
#include "verification.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>

namespace zelk::host::bench {
namespace {

using Json = nlohmann::ordered_json;

// Times are printed with every digit they have, so a recomputed rate
// matches to rounding; the wall-time bounds need no more slack than that,
// since a call's seconds and the run's come from the same clock.
constexpr double kRateTolerance = 1e-9;
constexpr double kClockGrain = 1e-6;

bool ended_well(Outcome outcome) {
  return outcome == Outcome::kSolved || outcome == Outcome::kUnsolved;
}

bool returned(Outcome outcome) {
  return ended_well(outcome) || outcome == Outcome::kError;
}

// What the merge knows of each of the run's instances: a track checked
// once, a file read again (on first need) and matched by its hash.
class InstanceChecks {
public:
  InstanceChecks(const std::string& file, const RunRecord& run, CheckedInstances& checked)
      : file_(file), run_(run), checked_(checked) {
    for (size_t i = 0; i < run.instances.size(); ++i) {
      if (!index_.emplace(std::pair(run.instances[i].name, run.instances[i].sha256), i).second) {
        fail(0, "the run record names " + described(run.instances[i]) + " twice");
      }
    }
  }

  std::optional<uint64_t> index_of(const InstanceKey& key) const {
    const auto found = index_.find(std::pair(key.name, key.sha256));
    return found == index_.end() ? std::nullopt : std::optional<uint64_t>(found->second);
  }

  // Whether `assignment` satisfies the call's challenge.
  bool satisfies_call(const CallPlace& place, const std::vector<uint8_t>& assignment,
                      uint64_t line) {
    const Instance& instance = checked(place.instance, line);
    const CallChallenge challenge(instance, place.seed);
    return satisfies(challenge.get(), assignment);
  }

private:
  static std::string described(const InstanceKey& key) {
    return (key.is_file() ? "file " : "track ") + escaped(key.name, 200);
  }

  [[noreturn]] void fail(uint64_t line, const std::string& message) const {
    throw InputError(file_, line, message);
  }

  const Instance& checked(uint64_t index, uint64_t line) {
    const InstanceKey& key = run_.instances[index];
    const auto known = checked_.find(std::pair(key.name, key.sha256));
    if (known != checked_.end()) {
      return known->second;
    }
    return checked_.emplace(std::pair(key.name, key.sha256), read_again(key, line)).first->second;
  }

  Instance read_again(const InstanceKey& key, uint64_t line) const {
    if (!key.is_file()) {
      try {
        return track_instance(key.name);
      } catch (const UsageError& error) {
        fail(line,
             "the run's track " + escaped(key.name, 80) + " cannot be generated: " + error.what());
      }
    }
    Instance instance;
    try {
      instance = file_instance(key.name);
    } catch (const std::exception& error) {
      fail(line, "the run's file " + escaped(key.name, 200) +
                     " cannot be read again to verify its calls: " + error.what());
    }
    if (instance.sha256 != key.sha256) {
      fail(line, "the run's file " + escaped(key.name, 200) +
                     " has changed since the run: its SHA-256 is not the one recorded");
    }
    return instance;
  }

  const std::string& file_;
  const RunRecord& run_;
  std::map<std::pair<std::string, std::string>, uint64_t> index_; // (name, sha256)
  CheckedInstances& checked_;
};

class FileChecker {
public:
  FileChecker(const std::string& name, CheckedInstances& checked) : checked_(checked) {
    file_.name = name;
  }

  SavedFile read(std::string_view text) {
    const std::vector<NumberedLine> lines = numbered_lines(text);
    if (lines.empty() || !parse(lines.back()).contains("summary")) {
      fail(0, "no summary line: the run did not finish, or this is not `zelk bench --json` output");
    }
    read_summary(lines.back());
    instances_.emplace(file_.name, file_.run, checked_);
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
      object = parse_strict_object(line.text);
    } catch (const std::invalid_argument& error) {
      fail(line.number, error.what());
    }
    if (object.contains("compare") || object.contains("plugin")) {
      fail(line.number, "the output of a --compare run cannot be merged");
    }
    return object;
  }

  void read_summary(const NumberedLine& line) {
    const Json last = parse(line);
    file_.summary_line = line.number;
    if (last.size() != 1 || !last["summary"].is_object()) {
      fail(line.number, "the summary line is not {\"summary\": {...}} alone");
    }
    summary_ = last["summary"];
    try {
      file_.run = read_run(summary_.contains("run") ? summary_["run"] : Json());
      const Json& rate = summary_.value("calls_per_second", Json());
      if (!rate.is_number()) {
        throw std::invalid_argument("the summary has no \"calls_per_second\"");
      }
      file_.calls_per_second = rate.get<double>();
    } catch (const std::invalid_argument& error) {
      fail(line.number, error.what());
    }
    const std::string differs = first_difference(summary_["run"], run_json(file_.run));
    if (!differs.empty()) {
      fail(line.number,
           "the run record's \"" + escaped(differs, 60) + "\" is not what a bench writes there");
    }
    if (file_.run.merged_files != 0) {
      fail(line.number, "a merged file cannot be merged again, since its rate is no longer "
                        "that of one wall time: merge the files it was made from");
    }
  }

  void read_call(const NumberedLine& line) {
    const Json object = parse(line); // read once: a large file's lines are most of its cost
    if (object.contains("summary")) {
      fail(line.number,
           "a second summary line (the last is line " + std::to_string(file_.summary_line) + ")");
    }
    SavedCall call;
    try {
      call.line = read_call_line(object);
    } catch (const std::invalid_argument& error) {
      fail(line.number, std::string("not a bench call: ") + error.what());
    }
    call.text = std::string(line.text);
    call.origin = file_.name + ":" + std::to_string(line.number);
    call.line_number = line.number;
    call.place = place_of(call.line, line.number);
    call.line.instance = file_.run.instances[call.place.instance];
    const auto [first, fresh] =
        seen_.emplace(std::pair(call.place.instance, call.place.seed), call.origin);
    if (!fresh) {
      fail(line.number, "seed " + std::to_string(call.place.seed) +
                            " of this instance already "
                            "appears at " +
                            first->second);
    }
    call.figures = figures_of(call.line.report, call.place.seed, call.place.instance);
    check_fuel(call.line.report, line.number);
    check_limits(call.line.report.outcome, line.number);
    check_figures(call.line.report, line.number);
    check_assignment(call, line.number);
    file_.calls.push_back(std::move(call));
  }

  CallPlace place_of(const CallLine& call, uint64_t line) const {
    const RunRecord& run = file_.run;
    // A line of a zelk before file sets names no instance: its run had one track.
    const bool implied =
        call.format < 3 && run.instances.size() == 1 && !run.instances[0].is_file();
    const std::optional<uint64_t> instance =
        implied ? std::optional<uint64_t>(0) : instances_->index_of(call.instance);
    if (!instance) {
      fail(line, std::string(call.instance.is_file() ? "the file" : "the track") +
                     " is not one of the run's instances");
    }
    const CallPlace place{*instance, call.seed};
    if (!file_.run.range().index_of(place)) {
      fail(line, "seed " + std::to_string(call.seed) +
                     " of this instance is not one of the run's calls (its seeds and shard)");
    }
    return place;
  }

  // What each outcome must carry, from how a bench reports it.
  void check_fuel(const SolveReport& report, uint64_t line) const {
    const int64_t budget = file_.run.fuel_budget;
    if (report.fuel_budget != budget) {
      fail(line, "the call's fuel_budget is not the run's");
    }
    const auto check_sum = [&] {
      if (!report.fuel_used || !report.fuel_remaining || *report.fuel_used < 0 ||
          *report.fuel_remaining < 0 || *report.fuel_used != budget - *report.fuel_remaining) {
        fail(line, "fuel_used and fuel_remaining do not add up to the budget");
      }
    };
    switch (report.outcome) {
    case Outcome::kSolved:
    case Outcome::kUnsolved:
    case Outcome::kError:
      check_sum();
      break;
    case Outcome::kTimeout:
    case Outcome::kMemoryLimit:
    case Outcome::kSandbox:
    case Outcome::kCrashed:
      // Stopped by a limit or a crash: with figures when the call had
      // returned by then (a plug-in that returned its failed request for
      // memory, a process that died after the call), without when the
      // process ended first.
      if (report.fuel_used || report.fuel_remaining) {
        check_sum();
      }
      break;
    case Outcome::kOutOfFuel:
      // The charge that exhausted the budget may have overdrawn it.
      if (!report.fuel_used || *report.fuel_used < budget || !report.fuel_remaining ||
          *report.fuel_remaining != budget - *report.fuel_used) {
        fail(line, "an out_of_fuel call uses at least its whole budget, and fuel_remaining is "
                   "what it overdrew, below zero");
      }
      break;
    }
  }

  // Outcomes that only a limit the run had can give.
  void check_limits(Outcome outcome, uint64_t line) const {
    const RunRecord& run = file_.run;
    if (outcome == Outcome::kTimeout && !run.timeout_seconds) {
      fail(line, "a timeout, but the run had no time limit (--timeout)");
    }
    if (outcome == Outcome::kMemoryLimit && !run.memory_limit) {
      fail(line, "a memory_limit outcome, but the run had no memory limit (--memory-limit)");
    }
    if (outcome == Outcome::kSandbox && !run.sandbox) {
      fail(line, "a sandbox outcome, but the run's calls ran without the sandbox");
    }
  }

  // The figures an outcome comes with: an error message exactly when the
  // call did not end well, the call's memory figures when it returned, an
  // assignment only when something was reported.
  void check_figures(const SolveReport& report, uint64_t line) const {
    // A call whose budget ran out is told by its outcome and the signature
    // it printed: a bench writes no message for it.
    const bool message = !ended_well(report.outcome) && report.outcome != Outcome::kOutOfFuel;
    if (report.error.has_value() != message) {
      fail(line, message ? "the call carries no error message for its outcome"
                         : "a call that ended well or ran out of fuel carries an error");
    }
    if (returned(report.outcome) && (!report.memory || !report.signature)) {
      fail(line, "a call that returned lacks its memory figures or signature");
    }
    if (report.outcome == Outcome::kOutOfFuel && report.memory) {
      fail(line, "a call whose budget ran out has no memory figures");
    }
    // A last report of the wrong length is counted but not kept.
    if (report.assignment.has_value() && report.reports == 0) {
      fail(line, "\"assignment\" and \"reports\" do not agree");
    }
  }

  // "verified" is whether the last report satisfies the challenge; "solved"
  // is a verified call that returned.
  void check_assignment(const SavedCall& call, uint64_t line) {
    const SolveReport& report = call.line.report;
    const bool satisfying =
        report.assignment && instances_->satisfies_call(call.place, *report.assignment, line);
    if (report.verified != satisfying) {
      fail(line, satisfying ? "the assignment satisfies the challenge, but the line says not"
                            : "the line says verified, but its assignment does not satisfy "
                              "the challenge");
    }
    if (ended_well(report.outcome) && (report.outcome == Outcome::kSolved) != satisfying) {
      fail(line, std::string("outcome \"") + std::string(outcome_name(report.outcome)) +
                     "\" does not match the verification of its assignment");
    }
  }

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
    Json recomputed = summary_json(
        summarize_calls(calls, file_.calls_per_second, run.timeout_seconds), run.instances,
        summarize_instances(calls, run.instances.size(), run.timeout_seconds));
    recomputed["run"] = summary_["run"];
    if (run.format < 3) {
      // What a zelk before file sets summarised.
      recomputed.erase("instances");
      recomputed.erase("par2");
      recomputed["fuel_used"].erase("total");
      recomputed["fuel_used"].erase("total_text");
    }
    if (run.format < 2) {
      recomputed = without_text_twins(std::move(recomputed));
    }
    const std::string differs = first_difference(summary_, recomputed);
    if (!differs.empty()) {
      fail(file_.summary_line,
           "the summary's \"" + escaped(differs, 60) + "\" does not match the calls of the file");
    }
    if (!run.interrupted && calls.size() != run.range().size()) {
      fail(file_.summary_line, "the file lacks calls of its run, and the run says it was not "
                               "interrupted");
    }
    check_rate(busy, longest);
  }

  // A bench's rate is its calls over its wall time, and the wall time holds
  // every call and, spread over the workers, all of them.
  void check_rate(double busy, double longest) const {
    const RunRecord& run = file_.run;
    const auto calls = static_cast<double>(file_.calls.size());
    const double expected = run.wall_seconds > 0 ? calls / run.wall_seconds : 0;
    if (std::abs(file_.calls_per_second - expected) > kRateTolerance * std::max(1.0, expected)) {
      fail(file_.summary_line, "calls_per_second is not the calls over wall_seconds");
    }
    if (run.wall_seconds + kClockGrain < longest ||
        run.wall_seconds * static_cast<double>(std::max<uint64_t>(run.jobs, 1)) + kClockGrain <
            busy) {
      fail(file_.summary_line,
           "wall_seconds is shorter than the calls' own times allow on its workers");
    }
  }

  CheckedInstances& checked_;
  SavedFile file_;
  Json summary_;
  std::optional<InstanceChecks> instances_;
  std::map<std::pair<uint64_t, uint64_t>, std::string> seen_; // (instance, seed): where first read
};

} // namespace

SavedFile read_saved_file(std::string_view text, const std::string& name,
                          CheckedInstances& checked) {
  return FileChecker(name, checked).read(text);
}

SavedFile read_saved_file(std::string_view text, const std::string& name) {
  CheckedInstances checked;
  return read_saved_file(text, name, checked);
}

} // namespace zelk::host::bench
