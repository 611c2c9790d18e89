#include "sweep_command.h"

#include "arguments.h"
#include "host/lib/bench/bench_listener.h"
#include "host/lib/bench/stop_signals.h"
#include "host/lib/bench/worker_pool.h"
#include "host/lib/file_fingerprint.h"
#include "host/lib/generated_challenge.h"
#include "host/lib/input_files.h"
#include "host/lib/plot/gnuplot.h"
#include "host/lib/sweep/phase_chart.h"
#include "host/lib/sweep/sweep_input.h"
#include "host/lib/sweep/sweep_output.h"
#include "host/lib/usage_error.h"
#include "host/lib/written_output.h"
#include "plot_output.h"

#include <unistd.h>

#include <chrono>
#include <iostream>
#include <memory>

namespace zelk::host::sweep {
namespace {

using bench::CallResult;
using Json = nlohmann::ordered_json;
using Plugins = std::vector<std::string>; // paths: each worker loads them

RatioRange ratios_argument(const std::string& text) {
  const std::optional<RatioRange> ratios = parse_ratio_range(text);
  if (!ratios) {
    throw UsageError("--ratios: expected FROM:TO:STEP in permille, whole numbers with FROM <= TO "
                     "and STEP >= 1, got '" +
                     text + "'");
  }
  return *ratios;
}

// The largest ratio needs the most memory; if its track can be generated,
// every ratio's can. Said once, up front, rather than by every call.
void check_tracks(const SweepArguments& arguments, const RatioRange& ratios) {
  try {
    checked_track(track_text(arguments.variables, ratios.values().back()));
  } catch (const UsageError& error) {
    std::string message = error.what();
    const std::string track_option = "--track: ";
    if (message.starts_with(track_option)) {
      message.erase(0, track_option.size());
    }
    throw UsageError("--variables, --ratios: " + message);
  }
}

// Each call's line goes out only when the sweep is a shard, with its ratio
// in front: the input of `zelk sweep-merge`.
class SweepListener final : public bench::CallListener {
public:
  SweepListener(bool print_calls, const bench::BenchPlan& plan, const std::vector<uint32_t>& ratios)
      : lines_(std::cout, print_calls, plan), ratios_(ratios) {}

  void call_ended(const CallResult& result, const std::string& json_line) override {
    // json_line is one object, "{" first.
    lines_.call_ended(result,
                      "{\"clause_ratio_permille\":" + std::to_string(ratios_.at(result.track)) +
                          "," + json_line.substr(1));
  }
  void finish(bool stopped) { lines_.finish(stopped); }

private:
  bench::BenchListener lines_;
  const std::vector<uint32_t>& ratios_;
};

std::string json_text(const Json& json) {
  // Plug-in paths are the user's bytes: never let one stop the output.
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The figures, then the picture. Returns 1 when two plug-ins reported
// differently at some ratio, else 0.
int print_sweep(const std::string& command, const SweepSettings& settings, const SweepCalls& calls,
                double calls_per_second, bool json, const std::string& plot_path) {
  const std::vector<SweepRow> rows = sweep_rows(calls);
  const std::vector<bench::Summary> totals = sweep_totals(calls);
  if (json) {
    for (const SweepRow& row : rows) {
      std::cout << json_text(row_json(row, settings)) << '\n';
    }
    std::cout << json_text(summary_line(settings, totals, calls_per_second)) << '\n';
  } else {
    print_sweep_tables(std::cout, command, settings, rows, totals, calls_per_second);
  }
  check_written(std::cout, kStdoutName);
  if (!plot_path.empty() && !settings.interrupted) {
    plot::draw_svg(phase_chart(command, settings, rows), plot_path);
  }
  for (const SweepRow& row : rows) {
    if (row.comparison && !row.comparison->mismatched_seeds.empty()) {
      return 1;
    }
  }
  return 0;
}

// One track per ratio, in order, all on one pool of workers.
bench::BenchPlan plan_from(const SweepArguments& arguments, const std::vector<uint32_t>& ratios,
                           const Plugins& plugins) {
  bench::BenchPlan plan;
  for (const uint32_t ratio : ratios) {
    plan.tracks.push_back(track_text(arguments.variables, ratio));
  }
  plan.seeds = seeds_argument(arguments.first_seed, arguments.seeds, arguments.shard,
                              plan.tracks.size() * plugins.size());
  plan.plugins = plugins;
  plan.fuel = arguments.fuel;
  plan.jobs = jobs_argument(arguments.jobs);
  plan.limits = limits_argument(arguments.limits, memory_share());
  return plan;
}

SweepSettings settings_from(const SweepArguments& arguments, const RatioRange& ratios,
                            const bench::BenchPlan& plan) {
  SweepSettings settings;
  settings.variables = arguments.variables;
  settings.ratios = ratios;
  settings.first_seed = arguments.first_seed;
  settings.seeds = arguments.seeds;
  settings.shard = arguments.shard;
  settings.fuel = arguments.fuel;
  settings.plugins = plan.plugins;
  settings.plugin_sha256 = file_sha256(plan.plugins[0]);
  settings.jobs = plan.jobs;
  return settings;
}

} // namespace

int run_sweep(const SweepArguments& arguments) {
  const RatioRange ratios = ratios_argument(arguments.ratios);
  if (arguments.fuel < 0) {
    throw UsageError("--fuel: the budget cannot be negative");
  }
  const Plugins plugins = plugins_argument(arguments.plugin, arguments.compare);
  check_tracks(arguments, ratios);
  const std::vector<uint32_t> values = ratios.values();
  bench::BenchPlan plan = plan_from(arguments, values, plugins);
  SweepSettings settings = settings_from(arguments, ratios, plan);
  warn_if_cannot_plot(arguments.plot);
  const bench::StopSignals stop;
  plan.stop = bench::PoolStop{stop.fd(), STDOUT_FILENO};

  SweepListener listener(arguments.json && !arguments.shard.empty(), plan, values);
  const auto started = std::chrono::steady_clock::now();
  const bench::BenchCalls calls = run_bench_calls(plan, listener);
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - started;
  listener.finish(calls.stopped);

  settings.wall_seconds = wall.count();
  settings.interrupted = calls.stopped;
  const double rate =
      wall.count() > 0 ? static_cast<double>(calls.results.size()) / wall.count() : 0;
  const int status =
      print_sweep("zelk sweep", settings, split_by_ratio(values, calls.results, plugins.size()),
                  rate, arguments.json, arguments.plot);
  if (calls.stopped) {
    return stop.stopped_status();
  }
  return status;
}

int run_sweep_merge(const SweepMergeArguments& arguments) {
  warn_if_cannot_plot(arguments.plot);
  SweepShards shards;
  for (const std::string& file : arguments.files) {
    shards.read(read_input(file), input_name(file));
  }
  return print_sweep("zelk sweep-merge", shards.settings(), shards.calls(),
                     shards.calls_per_second(), arguments.json, arguments.plot);
}

} // namespace zelk::host::sweep
