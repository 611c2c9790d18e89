/*
 * Reads result files of bench runs and sweeps into one report. Each file's last line decides its
 * kind; files that belong to one run are grouped, and each group is then merged into a single run.
 * Bench files are checked first, while sweep files are checked as their group is read. A failed
 * check either ends the whole read or, when unverified figures are allowed, is noted and the files
 * are taken as they stand. Runs are collected out of order and sorted at the end by the position
 * of their first file.
 */
#include "report_input.h"

#include "checked_files.h"

#include "host/lib/bench/merge_input.h"
#include "host/lib/bench/merge_set.h"
#include "host/lib/bench/run_record.h"
#include "host/lib/input_error.h"
#include "host/lib/numbered_lines.h"
#include "host/lib/sweep/sweep_input.h"
#include "host/lib/sweep/sweep_settings.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace zelk::host::report {
namespace {

using bench::RunRecord;
using bench::SavedCall;
using bench::SavedFile;
using Json = nlohmann::ordered_json;

// A line that is not JSON becomes null, which fails the is_object() tests of the callers, so they
// need no error path of their own.
Json parsed_or_null(std::string_view line) {
  try {
    return Json::parse(line);
  } catch (const Json::exception&) {
    return Json();
  }
}

// The summary object of the file's last line; null when there is none.
Json last_summary(std::string_view text) {
  const std::vector<NumberedLine> lines = numbered_lines(text);
  if (lines.empty()) {
    return Json();
  }
  const Json last = parsed_or_null(lines.back().text);
  if (!last.is_object() || !last.contains("summary") || !last["summary"].is_object()) {
    return Json();
  }
  return last["summary"];
}

// A null summary is no sweep, so a file without a summary line goes the bench way and meets the
// bench checks.
bool is_sweep(const Json& summary) {
  return summary.is_object() && summary.contains("num_variables");
}

// `object`'s `key`, or null when either is missing.
Json member(const Json& object, const char* key) {
  return object.is_object() ? object.value(key, Json()) : Json();
}

// A missing key, a value that is not a string and an empty string all read as "", so callers
// cannot tell them apart.
std::string string_at(const Json& object, const char* key) {
  if (!object.is_object()) {
    return "";
  }
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : "";
}

// What a run record holds beyond what the merges check.
void add_recorded(const Json& summary, ReportRun& run) {
  const Json record = member(summary, "run");
  run.zelk_version = string_at(record, "zelk_version");
  run.machine = string_at(record, "machine");
}

std::string seeds_text(uint64_t first, uint64_t count) {
  if (count == 0) {
    return "no seeds";
  }
  // Adding count - 1 keeps the sum from wrapping when the last seed is the largest 64-bit value.
  // First 5 and count 3 give "seeds 5..7"; a count of 0 would wrap, hence the test above.
  return "seeds " + std::to_string(first) + ".." + std::to_string(first + (count - 1));
}

std::string bench_plan(const RunRecord& record) {
  std::string plan = "track " + record.track + ", " + seeds_text(record.first_seed, record.seeds);
  if (record.shard.count > 1) {
    plan +=
        ", shard " + std::to_string(record.shard.index) + "/" + std::to_string(record.shard.count);
  }
  return plan;
}

void fill_from_record(const RunRecord& record, ReportRun& run) {
  run.kind = "bench";
  run.plugin = record.plugin;
  run.plugin_sha256 = record.plugin_sha256;
  run.plan = bench_plan(record);
  run.track = record.track;
  run.fuel_budget = record.fuel_budget;
  run.timeout_seconds = record.timeout_seconds;
  run.memory_limit = record.memory_limit;
  run.sandbox = record.sandbox;
  run.jobs = record.jobs;
  run.wall_seconds = record.wall_seconds;
  run.interrupted = record.interrupted;
  run.merged_files = record.merged_files;
}

// Leaves run.track alone: a sweep's calls differ in ratio, so each names its own instance.
// sweep_variables is what later marks the run as a sweep with readable settings.
void fill_from_settings(const sweep::SweepSettings& settings, ReportRun& run) {
  run.kind = "sweep";
  run.plugin = settings.plugins.empty() ? "" : settings.plugins.front();
  run.plugin_sha256 = settings.plugin_sha256;
  run.plan = sweep::settings_text(settings);
  run.fuel_budget = settings.fuel;
  run.jobs = settings.jobs;
  run.wall_seconds = settings.wall_seconds;
  run.interrupted = settings.interrupted;
  run.sweep_variables = settings.variables;
}

// Only a call that did not return has something to say; reading the line
// again for the others would double the cost of a large file.
std::string message_of(const SavedCall& call) {
  const Outcome outcome = call.figures.outcome;
  if (outcome == Outcome::kSolved || outcome == Outcome::kUnsolved) {
    return "";
  }
  return string_at(parsed_or_null(call.line), "error");
}

// Builds the run for a single file as well as for a merged set; `summary` only supplies what
// add_recorded takes from it.
ReportRun bench_run(const RunRecord& record, const std::vector<SavedCall>& calls,
                    std::vector<std::string> files, const Json& summary) {
  ReportRun run;
  run.files = std::move(files);
  fill_from_record(record, run);
  add_recorded(summary, run);
  run.calls.reserve(calls.size());
  for (const SavedCall& call : calls) {
    run.calls.push_back(ReportCall{record.track, "", std::nullopt, call.figures, message_of(call)});
  }
  return run;
}

// Files that merge as bench-merge merges them: shards of one run.
struct BenchGroup {
  size_t first_file = 0;
  std::vector<SavedFile> files;
  // Parallel to files: summaries[i] belongs to files[i], so the two must grow together.
  std::vector<Json> summaries;
};

struct SweepGroup {
  size_t first_file = 0;
  // Points into the caller's vector, which lets add_sweep_group recover a file's index.
  std::vector<const ResultsFile*> files;
  Json summary;
};

// Shards of one sweep share every setting but the shard, the timing and
// the plug-in's path (the same file, by its SHA-256, wherever it lay).
bool same_sweep(const Json& a, const Json& b) {
  // Takes its argument by value, so erasing keys leaves the caller's summary whole. Both summaries
  // must be objects, as erase() by key throws on other types; is_sweep has made sure of that.
  const auto settings = [](Json summary) {
    for (const char* key : {"shard", "run", "calls_per_second", "plugin"}) {
      summary.erase(key);
    }
    // The outcome counts differ from shard to shard and say nothing about the settings.
    for (const char* key : {"calls", "solved", "unsolved", "error", "out_of_fuel", "timeout",
                            "memory_limit", "sandbox", "crashed", "solve_rate"}) {
      summary.erase(key);
    }
    return summary;
  };
  return settings(a) == settings(b) && string_at(member(a, "run"), "plugin_sha256") ==
                                           string_at(member(b, "run"), "plugin_sha256");
}

// Serves one read(): that call moves the runs and notes out of the members. Grouping has to be
// complete before any group is merged, since a later file may still join an earlier group.
class ResultsReader {
public:
  ResultsReader(const std::vector<ResultsFile>& files, bool allow_unverified)
      : files_(files), allow_unverified_(allow_unverified) {}

  Report read() {
    std::vector<Json> summaries;
    std::vector<const ResultsFile*> bench_files;
    for (const ResultsFile& file : files_) {
      summaries.push_back(last_summary(file.text));
      if (!is_sweep(summaries.back())) {
        bench_files.push_back(&file);
      }
    }
    std::vector<CheckedFile> checked = check_bench_files(bench_files);
    // `bench` advances only on bench files, because `checked` has entries for those alone: for a
    // bench, a sweep and a bench file, the third takes checked[1].
    for (size_t i = 0, bench = 0; i < files_.size(); ++i) {
      if (is_sweep(summaries[i])) {
        add_sweep_file(i, summaries[i]);
      } else {
        add_bench_file(i, summaries[i], checked[bench++]);
      }
    }
    for (BenchGroup& group : bench_groups_) {
      add_bench_group(group);
    }
    for (const SweepGroup& group : sweep_groups_) {
      add_sweep_group(group);
    }
    // Bench groups are added before sweep groups, and files that failed a check earlier still, so
    // the order of runs_ is not that of the files. The second key, the position in runs_, keeps
    // runs with the same first file in the order they were added, which std::sort alone does not
    // promise.
    std::vector<size_t> order(runs_.size());
    for (size_t i = 0; i < order.size(); ++i) {
      order[i] = i;
    }
    std::sort(order.begin(), order.end(), [this](size_t a, size_t b) {
      return std::pair(runs_[a].first, a) < std::pair(runs_[b].first, b);
    });
    Report report;
    for (const size_t i : order) {
      report.runs.push_back(std::move(runs_[i].second));
    }
    report.unverified = std::move(unverified_);
    return report;
  }

private:
  // A check failed: refused, unless the user asked to see such figures.
  void refuse_or_note(const InputError& error) {
    if (!allow_unverified_) {
      throw error;
    }
    unverified_.push_back(error.what());
  }

  void add_bench_file(size_t index, const Json& summary, CheckedFile& checked) {
    if (checked.failure) {
      try {
        // Rethrown to sort the failures by type: an InputError can be noted and passed over, while
        // another exception leaves read().
        std::rethrow_exception(checked.failure);
      } catch (const InputError& error) {
        refuse_or_note(error);
        add_as_written(index);
        return;
      }
    }
    SavedFile saved = std::move(*checked.saved);
    for (BenchGroup& group : bench_groups_) {
      // An empty difference means the same run. Comparing with the group's first file is enough,
      // since each member was matched against it on joining.
      if (bench::run_difference(saved.run, group.files.front().run).empty()) {
        group.files.push_back(std::move(saved));
        group.summaries.push_back(summary);
        return;
      }
    }
    bench_groups_.push_back(BenchGroup{index, {}, {}});
    bench_groups_.back().files.push_back(std::move(saved));
    bench_groups_.back().summaries.push_back(summary);
  }

  void add_bench_group(BenchGroup& group) {
    std::vector<std::string> names;
    for (const SavedFile& file : group.files) {
      names.push_back(file.name);
    }
    // A lone file has nothing to merge with and keeps its own record.
    if (group.files.size() == 1) {
      const SavedFile& file = group.files.front();
      runs_.emplace_back(group.first_file,
                         bench_run(file.run, file.calls, names, group.summaries.front()));
      return;
    }
    bench::MergedRun merged;
    try {
      // A partial set verifies call by call; its record says it is partial.
      merged = bench::merge_files(group.files, true);
    } catch (const InputError& error) {
      refuse_or_note(error);
      // The files do not fit together, so each becomes a run of its own. They share the group's
      // first index and thus stay side by side: if files 0 and 2 formed the group, file 2 comes
      // before file 1 in the report.
      for (size_t i = 0; i < group.files.size(); ++i) {
        const SavedFile& file = group.files[i];
        runs_.emplace_back(group.first_file,
                           bench_run(file.run, file.calls, {file.name}, group.summaries[i]));
      }
      return;
    }
    runs_.emplace_back(group.first_file,
                       bench_run(merged.run, merged.calls, names, group.summaries.front()));
  }

  void add_sweep_file(size_t index, const Json& summary) {
    for (SweepGroup& group : sweep_groups_) {
      if (same_sweep(group.summary, summary)) {
        group.files.push_back(&files_[index]);
        return;
      }
    }
    sweep_groups_.push_back(SweepGroup{index, {&files_[index]}, summary});
  }

  void add_sweep_group(const SweepGroup& group) {
    sweep::SweepShards shards;
    sweep::SweepCalls calls;
    // No run is added until all shards have been read and combined, so a failure halfway leaves
    // nothing behind that the fallback would repeat.
    try {
      for (const ResultsFile* file : group.files) {
        shards.read(file->text, file->name);
      }
      calls = shards.calls();
    } catch (const InputError& error) {
      refuse_or_note(error);
      for (const ResultsFile* file : group.files) {
        // The pointer's distance from the start of the vector is the file's index. Each file is
        // thus placed by its own position, not by the group's.
        add_as_written(static_cast<size_t>(file - files_.data()));
      }
      return;
    }
    ReportRun run;
    for (const ResultsFile* file : group.files) {
      run.files.push_back(file->name);
    }
    fill_from_settings(shards.settings(), run);
    // Zero stands for a run that was not merged.
    run.merged_files = group.files.size() > 1 ? group.files.size() : 0;
    add_recorded(group.summary, run);
    for (size_t r = 0; r < calls.ratios.size(); ++r) {
      const uint32_t ratio = calls.ratios[r];
      const std::string track = sweep::track_text(shards.settings().variables, ratio);
      // The inner index is the plug-in; the calls of the first one are taken.
      for (const bench::SeedFigures& figures : calls.figures[r].at(0)) {
        run.calls.push_back(ReportCall{track, "", ratio, figures, ""});
      }
    }
    runs_.emplace_back(group.first_file, std::move(run));
  }

  // A file that failed a check, read for what it says: every line that
  // reads as a call, whatever its figures.
  void add_as_written(size_t index) {
    const ResultsFile& file = files_[index];
    const Json summary = last_summary(file.text);
    ReportRun run;
    run.files = {file.name};
    // Has to come before the calls are read: add_call_as_written compares with run.plugin and uses
    // run.track and run.sweep_variables.
    read_record_as_written(summary, run);
    add_recorded(summary, run);
    uint64_t left_out = 0;
    for (const NumberedLine& line : numbered_lines(file.text)) {
      const Json object = parsed_or_null(line.text);
      // Summary lines are expected, so they do not count as left out.
      if (object.is_object() && object.contains("summary")) {
        continue;
      }
      if (!add_call_as_written(object, run)) {
        ++left_out;
      }
    }
    if (left_out > 0) {
      unverified_.push_back(file.name + ": " + std::to_string(left_out) +
                            " lines that are not calls of this run are left out");
    }
    runs_.emplace_back(index, std::move(run));
  }

  // Tries the full record first. The run is filled only after the record has been read, so an
  // exception from reading leaves the fields below untouched.
  static void read_record_as_written(const Json& summary, ReportRun& run) {
    try {
      if (is_sweep(summary)) {
        fill_from_settings(sweep::read_settings(summary), run);
      } else {
        fill_from_record(bench::read_run(member(summary, "run")), run);
      }
      return;
    } catch (const std::exception&) {
      // No record that reads: whatever names the plug-in.
    }
    // Without settings sweep_variables stays unset, so the calls of such a sweep are listed
    // without a ratio.
    run.kind = is_sweep(summary) ? "sweep" : "bench";
    run.plugin = string_at(member(summary, "run"), "plugin");
    if (run.plugin.empty()) {
      run.plugin = string_at(summary, "plugin");
    }
    run.plugin_sha256 = string_at(member(summary, "run"), "plugin_sha256");
    run.plan = "(no run record that reads)";
  }

  // Returns false for a line that is not a call of this run, which the caller counts. The call is
  // appended only after its figures have been read, so a refused line adds nothing.
  static bool add_call_as_written(const Json& object, ReportRun& run) {
    if (!object.is_object() || !object.contains("seed")) {
      return false;
    }
    // The other plug-in's calls of a --compare run.
    const std::string plugin = string_at(object, "plugin");
    // A line that names no plug-in is taken as the run's own.
    if (!plugin.empty() && plugin != run.plugin) {
      return false;
    }
    ReportCall call;
    try {
      call.figures = bench::read_seed_figures(object);
    } catch (const std::invalid_argument&) {
      return false;
    }
    call.message = string_at(object, "error");
    const auto ratio = object.find("clause_ratio_permille");
    // The range is tested before the value is narrowed: 4294967297 would otherwise turn into a
    // ratio of 1. A ratio also needs the number of variables to name its instance; failing either,
    // the call goes under the run's track.
    if (ratio != object.end() && ratio->is_number_unsigned() &&
        ratio->get<uint64_t>() <= std::numeric_limits<uint32_t>::max() && run.sweep_variables) {
      call.ratio = static_cast<uint32_t>(ratio->get<uint64_t>());
      call.instance = sweep::track_text(*run.sweep_variables, *call.ratio);
    } else {
      call.instance = run.track;
    }
    run.calls.push_back(std::move(call));
    return true;
  }

  // A reference, not a copy: the vector must outlive the reader and stay unchanged, as the sweep
  // groups hold pointers into it.
  const std::vector<ResultsFile>& files_;
  bool allow_unverified_;
  std::vector<BenchGroup> bench_groups_;
  std::vector<SweepGroup> sweep_groups_;
  std::vector<std::pair<size_t, ReportRun>> runs_; // with the index of the run's first file
  std::vector<std::string> unverified_;
};

} // namespace

Report read_results(const std::vector<ResultsFile>& files, bool allow_unverified) {
  return ResultsReader(files, allow_unverified).read();
}

} // namespace zelk::host::report
