#include "bench_cli.h"

#include "number_options.h"
#include "solve_command.h"

namespace zelk::host::bench {
namespace {

constexpr const char* kBenchFooter =
    R"(Each seed k is the decimal seed (bytes 0-7 hold k little-endian, the rest
are zero); its challenge is generated for the track and solved in an isolated
call on a worker process that loads the plug-in once and reuses it. A call that
runs out of fuel, crashes or meets a limit ends only its worker: the seed is
recorded as out_of_fuel, crashed, timeout, memory_limit or sandbox, and a new
worker takes over the rest. What a plug-in prints goes to standard error,
marked with the seed, at most 1 MiB per call.

--json prints one object per seed, in seed order (the keys of `zelk solve
--json` with "seed" in front), then {"summary": {...}} as the last line.
Quantiles are nearest-rank; fuel figures count an out-of-fuel call's whole
budget; seconds are the wall time of each call alone.

A progress line is drawn on standard error when it is a terminal.

--plot FILE.svg draws the cactus plot of the SAT competitions with gnuplot
(Debian package gnuplot-nox): for each plug-in, its solved calls sorted by the
fuel they used. Without gnuplot the run still prints its figures, then fails.

SIGINT (Ctrl-C), SIGTERM, SIGHUP (the terminal or ssh session closed) or
SIGQUIT stops the run in good order: the workers are killed, every line
printed is whole, and the summary of the calls that completed follows, with
"interrupted": true in its run record (a line says so under the table); no
plot is drawn. `--resume FILE` with that --json output then runs only the
seeds it lacks. A closed output (a pipe whose reader has gone) stops the run
at once.

Exit status: 0 when the run completed (whatever the calls' outcomes), 1 when
--compare found different reports (seeds where a call did not return are
listed apart), the output could not be written or --plot could not draw, 2 on
bad usage or a --resume file that does not fit, 128 + the signal when
interrupted.)";

constexpr const char* kMergeFooter =
    R"(Each FILE is the output of `zelk bench --json`, typically one shard
(--shard I/M) of a run. The files must be shards of one run (the same track,
budget, seed range, shard count and plug-in file) and together hold every
shard, each finished; seeds may appear only once. Each file is checked: its
calls belong to the run, their figures add up, every assignment is verified
again against the regenerated challenge, and the summary must be the one its
lines give. Every refusal names the file and line (exit 2).

The merged calls per second adds the shards' rates, as for shards that ran
side by side. With --json the merged output has the same form as a bench's:
every seed's line in seed order, then the summary.)";

} // namespace

BenchCommands::BenchCommands(CLI::App& app) {
  bench_ = app.add_subcommand(
      "bench", "solve the generated challenges of many seeds, in parallel, and summarise");
  bench_
      ->add_option("--track", bench_arguments_.track,
                   "the track: num_variables=N,clause_ratio_permille=R")
      ->required();
  add_whole_number_option(*bench_, "--seeds", bench_arguments_.seeds,
                          "how many seeds (default 100)", 0, UINT64_MAX);
  add_whole_number_option(*bench_, "--first-seed", bench_arguments_.first_seed,
                          "the first seed (default 0)", 0, UINT64_MAX);
  add_whole_number_option(*bench_, "--jobs", bench_arguments_.jobs,
                          "worker processes (default: one per available processor; at most what "
                          "the limit on open files allows)",
                          1, kMaxJobs);
  bench_arguments_.fuel = kDefaultFuel;
  add_whole_number_option(*bench_, "--fuel", bench_arguments_.fuel,
                          "each call's fuel budget (default 1000000000000, 10^12)", 0, INT64_MAX);
  bench_->add_option("--plugin", bench_arguments_.plugin,
                     "the plug-in to load (default: the metered product beside zelk)");
  bench_->add_option("--compare", bench_arguments_.compare,
                     "a second plug-in, run on the same seeds interleaved with the first; prints "
                     "both summaries, the median per-seed wall-time ratio first/second, and "
                     "whether both reported the same assignments");
  add_limit_options(*bench_, bench_arguments_.limits,
                    "SECONDS: each call's wall-clock limit (decimals allowed); a call still "
                    "running then is killed with its worker and recorded as timeout");
  bench_->add_option("--shard", bench_arguments_.shard,
                     "I/M: run only the seeds whose index (from the first seed) is I mod M");
  bench_->add_option("--plot", bench_arguments_.plot,
                     "FILE.svg: also draw the cactus plot (calls solved against the fuel each "
                     "used, log scale; one line per plug-in) with gnuplot");
  bench_->add_option("--resume", bench_arguments_.resume,
                     "FILE: the --json output of an interrupted run of the same plan; its calls "
                     "are kept and only the seeds it lacks are run, so the output is the whole "
                     "run's");
  bench_->add_flag("--json", bench_arguments_.json,
                   "print one JSON object per seed, then {\"summary\": {...}}");
  bench_->footer(kBenchFooter);

  merge_ = app.add_subcommand("bench-merge",
                              "combine the --json outputs of bench shards into one summary");
  merge_->add_option("FILE", merge_arguments_.files, "bench --json outputs ('-': standard input)")
      ->required();
  merge_->add_flag("--allow-partial", merge_arguments_.allow_partial,
                   "merge even when shards are missing or were interrupted (the summary then "
                   "says \"interrupted\": true)");
  merge_->add_flag("--json", merge_arguments_.json,
                   "print every seed's line in seed order, then {\"summary\": {...}}");
  merge_->footer(kMergeFooter);
}

std::optional<int> BenchCommands::run() const {
  if (bench_->parsed()) {
    return run_bench(bench_arguments_);
  }
  if (merge_->parsed()) {
    return run_bench_merge(merge_arguments_);
  }
  return std::nullopt;
}

} // namespace zelk::host::bench
