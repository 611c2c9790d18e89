#include "bench_command.h"

#include "arguments.h"
#include "challenges/satisfiability/track_text.h"
#include "host/lib/bench/bench_calls.h"
#include "host/lib/bench/bench_listener.h"
#include "host/lib/bench/comparison.h"
#include "host/lib/bench/merge_input.h"
#include "host/lib/bench/merge_set.h"
#include "host/lib/bench/run_record.h"
#include "host/lib/bench/seed_selection.h"
#include "host/lib/bench/statistics.h"
#include "host/lib/bench/stop_signals.h"
#include "host/lib/bench/summary_output.h"
#include "host/lib/bench/worker_pool.h"
#include "host/lib/file_fingerprint.h"
#include "host/lib/generated_challenge.h"
#include "host/lib/input_error.h"
#include "host/lib/input_files.h"
#include "host/lib/untrusted_text.h"
#include "host/lib/usage_error.h"
#include "host/lib/written_output.h"
#include "plot_output.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <numeric>
#include <stdexcept>

namespace zelk::host::bench {
namespace {

using Json = nlohmann::ordered_json;

BenchPlan plan_from(const BenchArguments& arguments) {
  if (arguments.fuel < 0) {
    throw UsageError("--fuel: the budget cannot be negative");
  }
  // A track that cannot be generated would fail every call alike: say so
  // once, up front (a usage error, naming --track).
  BenchPlan plan;
  plan.tracks = {std::string(
      zelk_challenges::satisfiability::format_track(checked_track(arguments.track)).view())};
  plan.plugins = plugins_argument(arguments.plugin, arguments.compare);
  plan.seeds =
      seeds_argument(arguments.first_seed, arguments.seeds, arguments.shard, plan.plugins.size());
  plan.fuel = arguments.fuel;
  plan.jobs = jobs_argument(arguments.jobs);
  plan.limits = limits_argument(arguments.limits, memory_share());
  return plan;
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

double busy_seconds(const std::vector<SeedFigures>& calls) {
  return std::accumulate(calls.begin(), calls.end(), 0.0,
                         [](double sum, const SeedFigures& call) { return sum + call.seconds; });
}

// One summary per plug-in. With two, the run was shared: each plug-in's
// rate is its calls over its share of the wall time, in proportion to the
// time its calls took. `earlier` are the first plug-in's calls of the run
// that this one resumes; `wall_seconds` counts both runs' time.
std::vector<Summary> summaries_of(const std::vector<CallResult>& results, size_t plugins,
                                  double wall_seconds, const std::vector<SavedCall>& earlier) {
  std::vector<std::vector<SeedFigures>> per_plugin;
  double all_busy = 0;
  for (size_t plugin = 0; plugin < plugins; ++plugin) {
    per_plugin.push_back(figures_of(results, plugin));
    if (plugin == 0) {
      for (const SavedCall& call : earlier) {
        per_plugin.back().push_back(call.figures);
      }
    }
    all_busy += busy_seconds(per_plugin.back());
  }
  std::vector<Summary> summaries;
  for (const std::vector<SeedFigures>& calls : per_plugin) {
    const double share = all_busy > 0 ? busy_seconds(calls) / all_busy : 1.0 / plugins;
    const double seconds = wall_seconds * share;
    summaries.push_back(
        summarize_calls(calls, seconds > 0 ? static_cast<double>(calls.size()) / seconds : 0));
  }
  return summaries;
}

std::string title_of(const std::string& plugin, const BenchArguments& arguments) {
  std::string seeds = arguments.seeds == 0
                          ? "no seeds"
                          : "seeds " + std::to_string(arguments.first_seed) + ".." +
                                std::to_string(arguments.first_seed + arguments.seeds - 1);
  if (!arguments.shard.empty()) {
    seeds += " (shard " + arguments.shard + ")";
  }
  return "zelk bench: " + plugin + ", track " + arguments.track + ", " + seeds;
}

RunRecord run_record_of(const BenchArguments& arguments, const BenchPlan& plan) {
  RunRecord run;
  run.track = plan.tracks[0];
  run.fuel_budget = plan.fuel;
  run.first_seed = arguments.first_seed;
  run.seeds = arguments.seeds;
  run.shard = shard_argument(arguments.shard);
  run.plugin = plan.plugins[0];
  run.plugin_sha256 = file_sha256(plan.plugins[0]);
  run.timeout_seconds = plan.limits.timeout_seconds;
  run.memory_limit = plan.limits.memory_limit;
  run.sandbox = plan.limits.sandbox;
  run.jobs = plan.jobs;
  return run;
}

// What an earlier, interrupted run of this plan (--resume FILE) left: its
// calls, checked as bench-merge checks them, and its time.
struct Resumed {
  std::vector<SavedCall> calls;
  double wall_seconds = 0;
  uint64_t jobs = 0;
};

Resumed resume_from(const std::string& path, const RunRecord& run, BenchPlan& plan) {
  if (path.empty()) {
    return Resumed{};
  }
  if (plan.plugins.size() > 1) {
    throw UsageError("--resume cannot be combined with --compare");
  }
  SavedFile file = read_saved_file(read_input(path), input_name(path));
  std::string differs = run_difference(file.run, run);
  if (differs.empty() && file.run.shard.index != run.shard.index) {
    differs = "shard " + std::to_string(file.run.shard.index) + ", not " +
              std::to_string(run.shard.index);
  }
  if (!differs.empty()) {
    throw InputError(file.name, file.summary_line, "not an earlier part of this run: " + differs);
  }
  for (const SavedCall& call : file.calls) {
    plan.done.insert(call.figures.seed);
  }
  return Resumed{std::move(file.calls), file.run.wall_seconds, file.run.jobs};
}

void print_json_summary(const BenchArguments& arguments, const BenchPlan& plan, RunRecord run,
                        const std::vector<Summary>& summaries, const Comparison* comparison) {
  Json last;
  last["summary"] = summary_json(summaries[0]);
  last["summary"]["run"] = run_json(run);
  if (comparison != nullptr) {
    last["compare"] = {{"plugin", arguments.compare},
                       {"plugin_sha256", file_sha256(plan.plugins[1])},
                       {"summary", summary_json(summaries[1])}};
    last["comparison"] = comparison_json(*comparison);
  }
  // A plug-in's path is the user's bytes, not always UTF-8: replace what is
  // not rather than lose the summary line.
  std::cout << last.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
}

void print_tables(const BenchArguments& arguments, const RunRecord& run,
                  const std::vector<Summary>& summaries, const Comparison* comparison) {
  const std::string plugin = plugin_path_argument(arguments.plugin);
  print_summary_table(std::cout, title_of(plugin, arguments), summaries[0]);
  if (comparison != nullptr) {
    std::cout << '\n';
    print_summary_table(std::cout, title_of(arguments.compare, arguments), summaries[1]);
    std::cout << '\n';
    print_comparison(std::cout, *comparison, plugin, arguments.compare);
  }
  if (run.interrupted) {
    std::cout << "interrupted: the summary covers the " << summaries[0].calls << " of "
              << run.range().size() << " seeds whose calls completed\n";
  }
}

// The cactus plot of the whole run, the calls of a resumed run's first part
// included (--resume takes one plug-in, so they are all the first's).
void draw_plot(const BenchArguments& arguments, const BenchPlan& plan,
               std::vector<CallResult> results, const std::vector<SavedCall>& earlier) {
  for (const SavedCall& call : earlier) {
    CallResult& result = results.emplace_back();
    result.seed = call.figures.seed;
    result.figures = call.figures;
  }
  draw_cactus_plot(arguments.plot, title_of("cactus plot", arguments), plan.plugins, results);
}

} // namespace

int run_bench(const BenchArguments& arguments) {
  BenchPlan plan = plan_from(arguments);
  RunRecord run = run_record_of(arguments, plan);
  const Resumed resumed = resume_from(arguments.resume, run, plan);
  warn_if_cannot_plot(arguments.plot);
  const StopSignals stop;
  plan.stop = PoolStop{stop.fd(), STDOUT_FILENO};

  BenchListener listener(std::cout, arguments.json, plan);
  for (const SavedCall& call : resumed.calls) {
    listener.ended_before(*plan.seeds.index_of(call.figures.seed), call.line);
  }
  const auto started = std::chrono::steady_clock::now();
  const BenchCalls calls = run_bench_calls(plan, listener);
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - started;
  listener.finish(calls.stopped);

  run.wall_seconds = wall.count() + resumed.wall_seconds;
  run.jobs = std::max<uint64_t>(run.jobs, resumed.jobs);
  run.interrupted = calls.stopped;
  const std::vector<Summary> summaries =
      summaries_of(calls.results, plan.plugins.size(), run.wall_seconds, resumed.calls);
  std::optional<Comparison> comparison;
  if (plan.plugins.size() > 1) {
    comparison = compare_calls(calls.results);
  }
  const Comparison* compared = comparison ? &*comparison : nullptr;
  if (arguments.json) {
    print_json_summary(arguments, plan, run, summaries, compared);
  } else {
    print_tables(arguments, run, summaries, compared);
  }
  check_written(std::cout, kStdoutName);
  if (calls.stopped) {
    return stop.stopped_status();
  }
  if (!arguments.plot.empty()) {
    draw_plot(arguments, plan, calls.results, resumed.calls);
  }
  return comparison && !comparison->mismatched_seeds.empty() ? 1 : 0;
}

} // namespace zelk::host::bench
