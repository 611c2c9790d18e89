/*
 * Runs a sweep over clause ratios as one bench whose instances are the tracks of those ratios, and
 * prints the figures by ratio. run_sweep checks the arguments, builds the plan, executes it and
 * regroups the summaries into rows; run_sweep_merge gets its figures from finished output files
 * instead. Both end in print_sweep, which writes the table, draws the picture and yields the
 * status. Ratios, instances and summaries are matched by position, so their order must stay the
 * same from the plan to the rows.
 */
#include "sweep_command.h"

#include "arguments.h"
#include "bench_command.h"
#include "bench_instance.h"
#include "bench_merge_command.h"
#include "generated_challenge.h"
#include "gnuplot.h"
#include "input_error.h"
#include "phase_chart.h"
#include "plot_output.h"
#include "ratio_range.h"
#include "stop_signals.h"
#include "sweep_output.h"
#include "sweep_rows.h"
#include "usage_error.h"
#include "written_output.h"

#include <iostream>

namespace zelk::host::sweep {
namespace {

// The accepted form guarantees at least one ratio, FROM itself, which check_tracks relies on when
// it takes the last value. As an example, 4000:4400:200 stands for 4000, 4200 and 4400.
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
    // Called only for the error it may throw; the checked track itself is not kept.
    checked_track(track_text(arguments.variables, ratios.values().back()));
  } catch (const UsageError& error) {
    std::string message = error.what();
    const std::string track_option = "--track: ";
    // The user typed no --track, so that prefix is cut and the options really given are named
    // instead; a message without the prefix is passed on whole.
    if (message.starts_with(track_option)) {
      message.erase(0, track_option.size());
    }
    throw UsageError("--variables, --ratios: " + message);
  }
}

// One track per ratio, in order, all on one pool of workers: a bench over
// the tracks.
bench::BenchPlan plan_from(const SweepArguments& arguments, const std::vector<uint32_t>& ratios) {
  bench::BenchPlan plan;
  for (const uint32_t ratio : ratios) {
    plan.instances.push_back(bench::track_instance(track_text(arguments.variables, ratio)));
  }
  plan.plugins = plugins_argument(arguments.plugin, arguments.compare);
  // Needs the number of instances and of plug-ins, so both lists must be filled before this line.
  plan.calls = calls_argument(plan.instances.size(), arguments.first_seed, arguments.seeds,
                              arguments.shard, plan.plugins.size());
  plan.fuel = arguments.fuel;
  plan.jobs = jobs_argument(arguments.jobs);
  plan.limits = limits_argument(arguments.limits, memory_share());
  return plan;
}

// The table, then the picture. Returns 1 when two plug-ins reported
// differently at some ratio, else 0.
int print_sweep(const std::string& command, const SweepSettings& settings,
                const std::vector<SweepRow>& rows, const std::vector<bench::Summary>& totals,
                double calls_per_second, bool table, const std::string& plot_path) {
  if (table) {
    print_sweep_tables(std::cout, command, settings, rows, totals, calls_per_second);
    check_written(std::cout, kStdoutName);
  }
  // An interrupted sweep has figures for only part of its calls, so the table is printed but no
  // picture is drawn from them.
  if (!plot_path.empty() && !settings.interrupted) {
    // Pushes the figures out before gnuplot is tried, so they are not held back if drawing fails
    // with an error.
    std::cout.flush();
    plot::draw_svg(phase_chart(command, settings, rows), plot_path);
  }
  for (const SweepRow& row : rows) {
    // The comparison is absent when only one plug-in ran, so such a sweep cannot end in 1 here.
    if (row.comparison && !row.comparison->mismatched_seeds.empty()) {
      return 1;
    }
  }
  return 0;
}

} // namespace

int run_sweep(const SweepArguments& arguments) {
  const RatioRange ratios = ratios_argument(arguments.ratios);
  if (arguments.fuel < 0) {
    throw UsageError("--fuel: the budget cannot be negative");
  }
  check_tracks(arguments, ratios);
  const std::vector<uint32_t> values = ratios.values();
  bench::BenchPlan plan = plan_from(arguments, values);
  // Said before the calls start, since a sweep can run long and the picture is drawn only at its
  // end.
  warn_if_cannot_plot(arguments.plot);
  // Has to live until the end of the function: the run watches it, and the exit status of an
  // interrupted sweep is taken from it.
  const bench::StopSignals stop;
  const bench::ExecutedRun executed = bench::execute_plan(
      plan, bench::run_record_of(plan, arguments.first_seed, arguments.seeds, arguments.shard), "",
      arguments.json, stop);
  if (arguments.json) {
    bench::print_json_summary(plan, executed, arguments.compare);
    check_written(std::cout, kStdoutName);
  }

  // Dereferenced without a test because the plan was built from tracks that share one number of
  // variables, which is what sweep_of needs to find a sweep.
  SweepSettings settings = *sweep_of(executed.run);
  settings.plugins = plan.plugins;
  std::vector<std::vector<bench::Summary>> per_instance;
  std::vector<bench::Summary> totals;
  // Builds one entry per plug-in; inside each, the summaries run by ratio in the order of values.
  for (const bench::PluginSummary& summary : executed.summaries) {
    per_instance.push_back(summary.instances);
    totals.push_back(summary.overall);
  }
  const std::vector<bench::Comparison> comparisons =
      plan.plugins.size() > 1 ? compare_by_ratio(values.size(), executed.calls.results)
                              : std::vector<bench::Comparison>{};
  const double wall = executed.run.wall_seconds;
  // Counts the results of all plug-ins together: 600 results in 120 seconds are 5 calls per
  // second. A wall time of 0 gives a rate of 0 instead of a division by zero.
  const double rate = wall > 0 ? static_cast<double>(executed.calls.results.size()) / wall : 0;
  const int status =
      print_sweep("zelk sweep", settings, sweep_rows(values, per_instance, comparisons), totals,
                  rate, !arguments.json, arguments.plot);
  // Tested after printing, so the figures of the finished calls still appear; the signal's status
  // then replaces whatever print_sweep returned.
  if (executed.calls.stopped) {
    return stop.stopped_status();
  }
  return status;
}

int run_sweep_merge(const SweepMergeArguments& arguments) {
  warn_if_cannot_plot(arguments.plot);
  bench::MergeArguments merge;
  merge.files = arguments.files;
  const bench::MergedRun merged = bench::merge_inputs(merge);
  const bench::MergedFigures figures = bench::merged_figures(merged);
  const std::optional<SweepSettings> settings = sweep_of(merged.run);
  // Files can merge correctly as a bench and still be no sweep, so this is tested on the merged
  // run. The error names the first file on behalf of the whole set.
  if (!settings) {
    throw InputError(arguments.files.front(), 0,
                     "not a sweep's output: its instances are not tracks of one size (bench-merge "
                     "merges it)");
  }
  if (arguments.json) {
    bench::print_merged_json(merged, figures);
  }
  // The merged figures are passed as those of a single plug-in, with an empty list of comparisons.
  return print_sweep("zelk sweep-merge", *settings,
                     sweep_rows(settings->ratios, {figures.instances}, {}), {figures.overall},
                     merged.calls_per_second, !arguments.json, arguments.plot);
}

} // namespace zelk::host::sweep
