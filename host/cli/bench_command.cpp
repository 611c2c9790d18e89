/*
 * Takes a batch of solver calls from parsed arguments to an exit status. run_bench sets the order:
 * plan_from checks the input and builds a BenchPlan, run_record_of describes it, execute_plan runs
 * it, then the figures are printed and the plot is drawn. The plan is shared by these steps, and
 * execute_plan completes it with the calls already done and the stop sources before
 * run_bench_calls starts. A plug-in's place in plan.plugins ties its results, summary and
 * comparison together, with --plugin's at 0.
 */
#include "bench_command.h"

#include "arguments.h"
#include "bench_calls.h"
#include "bench_instance.h"
#include "bench_listener.h"
#include "comparison.h"
#include "file_fingerprint.h"
#include "input_error.h"
#include "input_files.h"
#include "machine_description.h"
#include "merge_input.h"
#include "merge_set.h"
#include "plot_output.h"
#include "run_record.h"
#include "seed_selection.h"
#include "statistics.h"
#include "stop_signals.h"
#include "summary_output.h"
#include "untrusted_text.h"
#include "usage_error.h"
#include "worker_pool.h"
#include "written_output.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <numeric>
#include <set>
#include <stdexcept>

namespace zelk::host::bench {
namespace {

using Json = nlohmann::ordered_json;

// A track is checked once, here: one that cannot be generated would fail
// every call alike (a usage error, naming --track). Every file is read,
// hashed and parsed once, here, so a bad one is named before any call runs.
std::vector<Instance> instances_argument(const BenchArguments& arguments) {
  // Equal emptiness means that both kinds of challenge were given or neither was; past this test
  // exactly one is present.
  if (arguments.track.empty() == arguments.inputs.empty()) {
    throw UsageError(arguments.track.empty()
                         ? "give the challenges: --track SPEC, or FILE and DIR arguments"
                         : "--track and FILE arguments cannot be combined");
  }
  std::vector<Instance> instances;
  if (!arguments.track.empty()) {
    instances.push_back(track_instance(arguments.track));
    return instances;
  }
  std::set<std::string> seen;
  for (const std::string& path : listed_files(arguments.inputs)) {
    // A merge tells the calls of a file by its name: two instances of one
    // name could not be told apart.
    if (!seen.insert(path).second) {
      throw UsageError(escaped(path) + ": given twice");
    }
    instances.push_back(file_instance(path));
  }
  return instances;
}

uint64_t seeds_of(const BenchArguments& arguments) {
  // Only an absent --seeds takes the default; an explicit 0 stays 0 and plans no calls.
  return arguments.seeds.value_or(arguments.track.empty() ? 1 : 100);
}

CactusCost cactus_cost_argument(const std::string& text) {
  if (text == "fuel") {
    return CactusCost::kFuel;
  }
  if (text == "time") {
    return CactusCost::kSeconds;
  }
  throw UsageError("--plot-by: expected fuel or time, got " + in_quotes(text));
}

BenchPlan plan_from(const BenchArguments& arguments) {
  if (arguments.fuel < 0) {
    throw UsageError("--fuel: the budget cannot be negative");
  }
  // The result is dropped on purpose: the call is here to throw on a bad word before files are
  // read and a long run is spent. draw_plot converts the text again.
  cactus_cost_argument(arguments.plot_by);
  BenchPlan plan;
  plan.instances = instances_argument(arguments);
  plan.plugins = plugins_argument(arguments.plugin, arguments.compare);
  // Needs the numbers of instances and plug-ins, so both lists must be complete by now.
  plan.calls = calls_argument(plan.instances.size(), arguments.first_seed, seeds_of(arguments),
                              arguments.shard, plan.plugins.size());
  plan.fuel = arguments.fuel;
  plan.jobs = jobs_argument(arguments.jobs);
  // Without --memory-limit each worker gets an equal share of the machine's memory, or no limit
  // when that share cannot be read.
  plan.limits = limits_argument(arguments.limits, memory_share());
  return plan;
}

std::vector<InstanceKey> keys_of(const std::vector<Instance>& instances) {
  std::vector<InstanceKey> keys;
  for (const Instance& instance : instances) {
    keys.push_back(instance.key());
  }
  return keys;
}

std::vector<SeedFigures> figures_of(const std::vector<CallResult>& results, size_t plugin) {
  std::vector<SeedFigures> figures;
  for (const CallResult& result : results) {
    if (result.plugin == plugin) {
      figures.push_back(result.figures);
    }
  }
  return figures;
}

// Adds up the time of calls that ran side by side, so it can exceed the wall time: 8 workers busy
// for 10 s give 80.
double busy_seconds(const std::vector<SeedFigures>& calls) {
  return std::accumulate(calls.begin(), calls.end(), 0.0,
                         [](double sum, const SeedFigures& call) { return sum + call.seconds; });
}

// One summary per plug-in. With two, the run was shared: each plug-in's
// rate is its calls over its share of the wall time, in proportion to the
// time its calls took. `earlier` are the first plug-in's calls of the run
// that this one resumes; `wall_seconds` counts both runs' time.
std::vector<PluginSummary> summaries_of(const BenchPlan& plan,
                                        const std::vector<CallResult>& results, double wall_seconds,
                                        const std::vector<SavedCall>& earlier) {
  const size_t plugins = plan.plugins.size();
  std::vector<std::vector<SeedFigures>> per_plugin;
  double all_busy = 0;
  for (size_t plugin = 0; plugin < plugins; ++plugin) {
    per_plugin.push_back(figures_of(results, plugin));
    // Saved calls belong to the first plug-in, since resume_from refuses a second one. They must
    // be counted because `wall_seconds` includes their time; otherwise the rate would come out too
    // low.
    if (plugin == 0) {
      for (const SavedCall& call : earlier) {
        per_plugin.back().push_back(call.figures);
      }
    }
    all_busy += busy_seconds(per_plugin.back());
  }
  const std::optional<double> timeout = plan.limits.timeout_seconds;
  std::vector<PluginSummary> summaries;
  for (const std::vector<SeedFigures>& calls : per_plugin) {
    // With 100 s of wall time and plug-ins busy for 300 s and 100 s, the shares are 0.75 and 0.25,
    // so they are charged 75 s and 25 s; 150 calls each then make 2 and 6 calls per second. If no
    // call took any time, the wall time is split evenly instead of dividing by zero.
    const double share = all_busy > 0 ? busy_seconds(calls) / all_busy : 1.0 / plugins;
    const double seconds = wall_seconds * share;
    summaries.push_back(PluginSummary{
        summarize_calls(calls, seconds > 0 ? static_cast<double>(calls.size()) / seconds : 0,
                        timeout),
        summarize_instances(calls, plan.instances.size(), timeout)});
  }
  return summaries;
}

std::string title_of(const std::string& plugin, const BenchArguments& arguments,
                     const BenchPlan& plan) {
  const uint64_t count = seeds_of(arguments);
  // Zero is handled apart because the last seed, first + count - 1, would fall below the first or
  // wrap around. First seed 5 with 3 seeds reads "5..7". The range is the whole run's, even for a
  // shard.
  std::string seeds = count == 0 ? "no seeds"
                                 : "seeds " + std::to_string(arguments.first_seed) + ".." +
                                       std::to_string(arguments.first_seed + count - 1);
  if (!arguments.shard.empty()) {
    seeds += " (shard " + arguments.shard + ")";
  }
  const std::string what = arguments.track.empty()
                               ? std::to_string(plan.instances.size()) + " files"
                               : "track " + arguments.track;
  return "zelk bench: " + escaped(plugin) + ", " + what + ", " + seeds;
}

// What an earlier, interrupted run of this plan (--resume FILE) left: its
// calls, checked as bench-merge checks them, and its time.
struct Resumed {
  std::vector<SavedCall> calls;
  double wall_seconds = 0;
  uint64_t jobs = 0;
};

// Changes `plan`: the saved calls are entered in plan.done, so that only the others run. With no
// path the plan is untouched, and the zeros returned leave the run's time and job count as they
// are.
Resumed resume_from(const std::string& path, const RunRecord& run, BenchPlan& plan) {
  if (path.empty()) {
    return Resumed{};
  }
  if (plan.plugins.size() > 1) {
    throw UsageError("--resume cannot be combined with --compare");
  }
  SavedFile file = read_saved_file(read_input(path), input_name(path));
  std::string differs = run_difference(file.run, run);
  // Another shard of the same run holds other calls, so the index must match too before index_of
  // can number the saved calls within plan.calls.
  if (differs.empty() && file.run.shard.index != run.shard.index) {
    differs = "shard " + std::to_string(file.run.shard.index) + ", not " +
              std::to_string(run.shard.index);
  }
  if (!differs.empty()) {
    throw InputError(file.name, file.summary_line, "not an earlier part of this run: " + differs);
  }
  for (const SavedCall& call : file.calls) {
    plan.done.insert(*plan.calls.index_of(call.place));
  }
  return Resumed{std::move(file.calls), file.run.wall_seconds, file.run.jobs};
}

// Keeps the order of the instances, so that each label meets its own row of the per-instance
// summaries.
std::vector<std::string> labels_of(const std::vector<Instance>& instances) {
  std::vector<std::string> labels;
  for (const Instance& instance : instances) {
    labels.push_back(escaped(instance.name, 60));
  }
  return labels;
}

void print_plugin_tables(const std::string& title, const BenchPlan& plan,
                         const PluginSummary& summary) {
  print_summary_table(std::cout, title, summary.overall);
  // With a single instance the table would only repeat the overall figures.
  if (plan.instances.size() > 1) {
    print_instance_table(std::cout, labels_of(plan.instances), summary.instances);
  }
}

void print_tables(const BenchArguments& arguments, const BenchPlan& plan, const RunRecord& run,
                  const std::vector<PluginSummary>& summaries,
                  const std::optional<Comparison>& comparison) {
  print_plugin_tables(title_of(plan.plugins[0], arguments, plan), plan, summaries[0]);
  // A comparison exists only when the plan has two plug-ins, which is also what makes summaries[1]
  // valid.
  if (comparison) {
    std::cout << '\n';
    print_plugin_tables(title_of(arguments.compare, arguments, plan), plan, summaries[1]);
    std::cout << '\n';
    print_comparison(std::cout, *comparison, plan.plugins[0], arguments.compare);
  }
  if (run.interrupted) {
    // Counts the first plug-in's calls, those of a resumed run included, against the size of the
    // recorded range.
    std::cout << "interrupted: the summary covers the " << summaries[0].overall.calls << " of "
              << run.range().size() << " calls that completed\n";
  }
}

// The cactus plot of the whole run, the calls of a resumed run's first part
// included (--resume takes one plug-in, so they are all the first's).
void draw_plot(const BenchArguments& arguments, const BenchPlan& plan,
               std::vector<CallResult> results, const std::vector<SavedCall>& earlier) {
  // `results` is the function's own copy, so adding the saved calls leaves the caller's untouched.
  // The plug-in number keeps its default, which has to stand for the first plug-in.
  for (const SavedCall& call : earlier) {
    CallResult& result = results.emplace_back();
    result.place = call.place;
    result.figures = call.figures;
  }
  draw_cactus_plot(arguments.plot, title_of("cactus plot", arguments, plan), plan.plugins, results,
                   cactus_cost_argument(arguments.plot_by));
}

} // namespace

// Records what is known before the run; execute_plan later fills in the wall time and whether it
// was interrupted, and may raise the number of jobs.
RunRecord run_record_of(const BenchPlan& plan, uint64_t first_seed, uint64_t seeds,
                        const std::string& shard) {
  RunRecord run;
  run.instances = keys_of(plan.instances);
  run.fuel_budget = plan.fuel;
  run.first_seed = first_seed;
  run.seeds = seeds;
  run.shard = shard_argument(shard);
  run.plugin = plan.plugins[0];
  // Hashed before the calls start, so the record describes the file as it was at that point.
  run.plugin_sha256 = file_sha256(plan.plugins[0]);
  run.machine = machine_description();
  run.timeout_seconds = plan.limits.timeout_seconds;
  run.memory_limit = plan.limits.memory_limit;
  run.sandbox = plan.limits.sandbox;
  run.jobs = plan.jobs;
  return run;
}

ExecutedRun execute_plan(BenchPlan& plan, RunRecord run, const std::string& resume, bool json,
                         const StopSignals& stop) {
  ExecutedRun executed;
  // Comes first: it fills plan.done, and a file that does not fit throws before the listener
  // exists or any call is made.
  Resumed resumed = resume_from(resume, run, plan);
  // Gives the pool two reasons to stop: a signal, seen through the descriptor of `stop`, or a
  // standard output whose reader has gone. `stop` must therefore outlive the run.
  plan.stop = PoolStop{stop.fd(), STDOUT_FILENO};

  BenchListener listener(std::cout, json, plan);
  for (const SavedCall& call : resumed.calls) {
    // Kept as it was written: the run goes on, it is not written again.
    listener.ended_before(*plan.calls.index_of(call.place), call.text);
  }
  // Started after the saved calls are read and passed on, so only the new calls are timed, on a
  // clock that changes of the system time do not move.
  const auto started = std::chrono::steady_clock::now();
  executed.calls = run_bench_calls(plan, listener);
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - started;
  listener.finish(executed.calls.stopped);

  // Both parts count: 60 s before the interruption and 40 s now are recorded as 100 s. This must
  // be set before summaries_of, which derives the rates from it.
  run.wall_seconds = wall.count() + resumed.wall_seconds;
  // Keeps the larger number of workers: 8 earlier and 4 now are recorded as 8.
  run.jobs = std::max<uint64_t>(run.jobs, resumed.jobs);
  // Tells of this part alone, so a resumed run that reaches its end is no longer marked as
  // interrupted.
  run.interrupted = executed.calls.stopped;
  executed.summaries = summaries_of(plan, executed.calls.results, run.wall_seconds, resumed.calls);
  if (plan.plugins.size() > 1) {
    executed.comparison = compare_calls(executed.calls.results);
  }
  // Moved only now, because summaries_of above still reads the record and the saved calls.
  executed.run = std::move(run);
  executed.earlier = std::move(resumed.calls);
  return executed;
}

void print_json_summary(const BenchPlan& plan, const ExecutedRun& executed,
                        const std::string& compare) {
  const std::vector<InstanceKey> keys = keys_of(plan.instances);
  const std::vector<PluginSummary>& summaries = executed.summaries;
  // An ordered object keeps its keys as inserted, so "summary" stays in front of "compare" and
  // "comparison".
  Json last;
  last["summary"] = summary_json(summaries[0].overall, keys, summaries[0].instances);
  last["summary"]["run"] = run_json(executed.run);
  if (executed.comparison) {
    last["compare"] = {
        {"plugin", compare},
        {"plugin_sha256", file_sha256(plan.plugins[1])},
        {"summary", summary_json(summaries[1].overall, keys, summaries[1].instances)}};
    last["comparison"] = comparison_json(*executed.comparison);
  }
  // A plug-in's path is the user's bytes, not always UTF-8: replace what is
  // not rather than lose the summary line.
  std::cout << last.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
}

int run_bench(const BenchArguments& arguments) {
  BenchPlan plan = plan_from(arguments);
  // Said before the run, since drawing comes last and a missing gnuplot would otherwise show only
  // after all the calls.
  warn_if_cannot_plot(arguments.plot);
  // Created before the run and kept to the end: the plan uses its descriptor, and stopped_status
  // reads the signal from it.
  const StopSignals stop;
  const RunRecord run =
      run_record_of(plan, arguments.first_seed, seeds_of(arguments), arguments.shard);
  const ExecutedRun executed = execute_plan(plan, run, arguments.resume, arguments.json, stop);
  if (arguments.json) {
    print_json_summary(plan, executed, arguments.compare);
  } else {
    print_tables(arguments, plan, executed.run, executed.summaries, executed.comparison);
  }
  // Checked before a status is chosen, so figures that could not be written end in an error, not
  // in 0.
  check_written(std::cout, kStdoutName);
  // An interruption outranks the plot and the result of the comparison: SIGINT, signal 2, gives
  // 130 even if reports differed.
  if (executed.calls.stopped) {
    return stop.stopped_status();
  }
  if (!arguments.plot.empty()) {
    // Drawn after the output is checked, so the figures are already out if drawing throws.
    draw_plot(arguments, plan, executed.calls.results, executed.earlier);
  }
  return executed.comparison && !executed.comparison->mismatched_seeds.empty() ? 1 : 0;
}

} // namespace zelk::host::bench
