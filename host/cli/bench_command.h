// `zelk bench` and `zelk bench-merge`: batch runs over a generated track
// or a set of DIMACS files, many seeds each, in parallel, summarised by the
// figures users compare (solve rate, PAR-2, fuel, memory, time); shards of
// one run merged back into one summary.
#pragma once

#include "arguments.h"
#include "bench_calls.h"
#include "comparison.h"
#include "merge_set.h"
#include "run_record.h"
#include "statistics.h"
#include "stop_signals.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelk::host::bench {

struct BenchArguments {
  std::vector<std::string> inputs; // FILE or DIR, for a file set; empty with --track
  std::string track;               // the Track text form, or empty for a file set
  std::optional<uint64_t> seeds;   // decimal seeds per instance: default 100 per track, 1 per file
  uint64_t first_seed = 0;
  size_t jobs = 0;     // worker processes; 0: one per available processor
  int64_t fuel = 0;    // each call's budget
  std::string plugin;  // empty: the product beside the executable
  std::string compare; // a second plug-in to run on the same seeds, or empty
  std::string shard;   // "I/M", or empty for every seed
  LimitArguments limits;
  std::string plot;             // an SVG file for the cactus plot, or empty
  std::string plot_by = "fuel"; // what the cactus plot sorts solved calls by: fuel or time
  std::string resume;           // the --json output of an interrupted run of this plan, or empty
  bool json = false;
};

// A plug-in's figures over a run, overall and per instance.
struct PluginSummary {
  Summary overall;
  std::vector<Summary> instances;
};

// A plan run to its end or its stop, with its figures: what a bench and a
// sweep print, each in its own face.
struct ExecutedRun {
  RunRecord run;
  BenchCalls calls;
  std::vector<SavedCall> earlier;       // the calls of the run it resumed
  std::vector<PluginSummary> summaries; // one per plug-in
  std::optional<Comparison> comparison; // with two plug-ins
};

// The record of `plan`, before it runs: its seeds per instance and --shard.
RunRecord run_record_of(const BenchPlan& plan, uint64_t first_seed, uint64_t seeds,
                        const std::string& shard);

// Runs `plan`, recorded as `run`, after the calls of `resume` (the --json
// output of an interrupted run of it, or empty), printing each call's line
// when `json`. Stops on SIGINT or SIGTERM (then run.interrupted).
ExecutedRun execute_plan(BenchPlan& plan, RunRecord run, const std::string& resume, bool json,
                         const StopSignals& stop);

// The summary line: the first plug-in's figures and the run record, with a
// second plug-in's (at `compare`) and the comparison after them.
void print_json_summary(const BenchPlan& plan, const ExecutedRun& executed,
                        const std::string& compare);

// Returns 0, or 1 when --compare found reports that differ, or 128 + the
// signal when SIGINT, SIGTERM, SIGHUP or SIGQUIT stopped the run (after its
// summary).
// Outcomes of single calls (crashes included) are figures, not failures.
// Throws UsageError for arguments that cannot be used, InputError for a
// --resume file that is not an earlier part of this run, OutputError when
// the output fails or its reader goes away, and plot::PlotError, once the
// figures are printed, when --plot cannot draw.
int run_bench(const BenchArguments& arguments);

} // namespace zelk::host::bench
