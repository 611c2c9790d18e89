// `zelk bench` on the command line: its options and help, and running it.
#include "bench_command.h"
#include "command_list.h"
#include "number_options.h"

namespace zelk::host::bench {
namespace {

// A raw string: its line breaks and quotes are part of the help text, and a closing parenthesis
// directly before a double quote would end it. The exit statuses it promises are the ones
// run_bench returns, so change them together.
constexpr const char* kFooter =
    R"(The challenges are a generated track (--track) or DIMACS files (FILE, or
each DIR's .cnf, .cnf.gz, .cnf.xz and .cnf.bz2 files, sorted by name), each
read once before any call runs; a file that cannot be read is bad usage.
Each instance runs with each seed k, the decimal seed (bytes 0-7 hold k
little-endian, the rest are zero): a track's challenge is generated for it, a
file's is handed over with it. Every call runs in an isolated call on a worker
process that loads the plug-in once and reuses it. A call that runs out of
fuel, crashes or meets a limit ends only its worker: it is recorded as
out_of_fuel, crashed, timeout, memory_limit or sandbox, and a new worker takes
over the rest. What a plug-in prints goes to standard error, marked with the
seed, at most 1 MiB per call.

--json prints one object per call, by instance then seed (the keys of `zelk
solve --json` with "track" or "file" and "sha256", and "seed", in front),
then {"summary": {...}} as the last line, with a row per instance and, with
--timeout, PAR-2 (solved calls' seconds, twice the limit for the rest,
averaged). Quantiles are nearest-rank; fuel figures count what an
out-of-fuel call was charged (its budget and the overdraw); seconds are the
wall time of each call alone.

A progress line is drawn on standard error when it is a terminal.

--plot FILE.svg draws the cactus plot of the SAT competitions with gnuplot
(Debian package gnuplot-nox): for each plug-in, its solved calls sorted by the
fuel they used (or, with --plot-by time, their seconds). Without gnuplot the
run still prints its figures, then fails.

SIGINT (Ctrl-C), SIGTERM, SIGHUP (the terminal or ssh session closed) or
SIGQUIT stops the run in good order: the workers are killed, every line
printed is whole, and the summary of the calls that completed follows, with
"interrupted": true in its run record (a line says so under the table); no
plot is drawn. `--resume FILE` with that --json output then runs only the
calls it lacks. A closed output (a pipe whose reader has gone) stops the run
at once.

Exit status: 0 when the run completed (whatever the calls' outcomes), 1 when
--compare found different reports (seeds where a call did not return are
listed apart), the output could not be written or --plot could not draw, 2 on
bad usage or a --resume file that does not fit, 128 + the signal when
interrupted.)";

// Declares its options when constructed, lets the parse fill them, and acts only in run(). The
// object must therefore exist before the parse and outlive it.
class BenchCommand final : public Command {
public:
  explicit BenchCommand(CLI::App& app);

  std::optional<int> run() override;

private:
  // The options hold references into this member, so a copied or moved object would leave the
  // parser writing to the old one.
  BenchArguments arguments_;
  // Owned by the CLI11 app, not by this object; valid as long as the app is.
  CLI::App* command_ = nullptr;
};

BenchCommand::BenchCommand(CLI::App& app) {
  command_ = app.add_subcommand("bench", "solve a generated track or a set of DIMACS files with "
                                         "many seeds, in parallel, and summarise");
  // The parser accepts files and --track together, or neither; instances_argument insists on
  // exactly one of them once the run is planned.
  command_->add_option("INPUT", arguments_.inputs,
                       "DIMACS files (compressed too), or folders of them (their .cnf, .cnf.gz, "
                       ".cnf.xz and .cnf.bz2 files, sorted by name)");
  command_->add_option("--track", arguments_.track,
                       "instead of files, the track: num_variables=N,clause_ratio_permille=R");
  // The field is optional because the default depends on the kind of challenge: seeds_of chooses
  // it when the option is absent. An explicit 0 is accepted and kept.
  add_whole_number_option(*command_, "--seeds", arguments_.seeds,
                          "how many seeds per instance (default 100 for a track, 1 per file)", 0,
                          UINT64_MAX);
  add_whole_number_option(*command_, "--first-seed", arguments_.first_seed,
                          "the first seed (default 0)", 0, UINT64_MAX);
  // The range starts at 1, so the 0 that means one worker per processor arises only from leaving
  // the option out.
  add_whole_number_option(*command_, "--jobs", arguments_.jobs,
                          "worker processes (default: one per available processor; at most what "
                          "the limit on open files allows)",
                          1, kMaxJobs);
  // BenchArguments starts with a budget of 0, so the default must be set before the parse, which
  // overwrites it when --fuel is given. The help below spells the figure out by hand and has to
  // follow kDefaultFuel.
  arguments_.fuel = kDefaultFuel;
  add_whole_number_option(*command_, "--fuel", arguments_.fuel,
                          "each call's fuel budget (default 1000000000000, 10^12)", 0, INT64_MAX);
  command_->add_option("--plugin", arguments_.plugin,
                       "the plug-in to load (default: the metered product beside zelk)");
  command_->add_option("--compare", arguments_.compare,
                       "a second plug-in, run on the same seeds interleaved with the first; prints "
                       "both summaries, the median per-seed wall-time ratio first/second, and "
                       "whether both reported the same assignments");
  add_limit_options(*command_, arguments_.limits,
                    "SECONDS: each call's wall-clock limit (decimals allowed); a call still "
                    "running then is killed with its worker and recorded as timeout");
  // For example, with 10 seeds per instance, instance 1 with seed index 3 is call 13; 13 mod 4 is
  // 1, so it belongs to shard 1/4.
  command_->add_option(
      "--shard", arguments_.shard,
      "I/M: run only the calls whose number (instance x seeds + seed index) is I mod M");
  command_->add_option("--plot", arguments_.plot,
                       "FILE.svg: also draw the cactus plot (calls solved against the fuel each "
                       "used, log scale; one line per plug-in) with gnuplot");
  // Kept as text here; plan_from checks the word before any call runs, even when no --plot is
  // given.
  command_->add_option(
      "--plot-by", arguments_.plot_by,
      "fuel or time: what the cactus plot sorts the solved calls by (default fuel)");
  command_->add_option("--resume", arguments_.resume,
                       "FILE: the --json output of an interrupted run of the same plan; its calls "
                       "are kept and only the calls it lacks are run, so the output is the whole "
                       "run's");
  command_->add_flag("--json", arguments_.json,
                     "print one JSON object per call, then {\"summary\": {...}}");
  command_->footer(kFooter);
}

std::optional<int> BenchCommand::run() {
  // An empty result means that bench was not the command given, which differs from status 0, a
  // bench that ran and succeeded.
  if (!command_->parsed()) {
    return std::nullopt;
  }
  return run_bench(arguments_);
}

} // namespace
} // namespace zelk::host::bench

namespace zelk::host {

std::unique_ptr<Command> make_bench_command(CLI::App& app) {
  // Built on the heap so that its address stays the same while the pointer is handed on; the
  // options bound in the constructor refer to it.
  return std::make_unique<bench::BenchCommand>(app);
}

} // namespace zelk::host
