// `zelk sweep` on the command line: its options and help, and running it.
#include "arguments.h"
#include "command_list.h"
#include "number_options.h"
#include "sweep_command.h"

namespace zelk::host::sweep {
namespace {

// The shard rule and the defaults are in the option texts of the constructor; the statuses listed
// here are those run_sweep returns or its errors lead to, so the two have to be kept in step.
constexpr const char* kFooter =
    R"(Every ratio R of FROM:TO:STEP (FROM, FROM+STEP, ... up to TO) is the track
num_variables=N,clause_ratio_permille=R, and each of its seeds is solved as
`zelk bench` solves it; all ratios share one pool of workers. Random 3-SAT
turns from mostly satisfiable to mostly not near 4.27 clauses per variable
(ratio 4267), where it is hardest.

--json prints what a bench over the sweep's tracks prints: one line per call,
by ratio then seed (the bench's call line, its "track" naming the ratio), then
{"summary": {...}} with a row per ratio in "instances" and the run record.
`zelk sweep-merge` (the bench's merge) puts the shards of a sweep together.

--plot FILE.svg draws, with gnuplot (Debian package gnuplot-nox), the solve
rate (left axis) and the median fuel used (right axis, log scale) against the
ratio, one marker per ratio and plug-in. Without gnuplot the sweep still
prints its figures, then fails.

SIGINT (Ctrl-C), SIGTERM, SIGHUP or SIGQUIT stops the sweep in good order,
as it stops a bench: the figures of the calls that ended, "interrupted": true in the
summary's run record (a line under the table), no picture.

Exit status: 0 when the sweep completed (whatever the calls' outcomes), 1
when --compare found different reports, --plot could not draw or the output
could not be written, 2 on bad usage, 128 + the signal when interrupted.)";

// Only binds and forwards: ratios, shard and plug-ins are checked in run_sweep, not during
// parsing, so a malformed one is reported from there.
class SweepCommand final : public Command {
public:
  explicit SweepCommand(CLI::App& app);

  std::optional<int> run() override;

private:
  // Filled by the parser through references taken in the constructor, so this object may not move
  // or die before run() has finished.
  SweepArguments arguments_;
  CLI::App* command_ = nullptr;
};

SweepCommand::SweepCommand(CLI::App& app) {
  command_ = app.add_subcommand(
      "sweep", "bench one track size over a range of clause ratios: the phase transition");
  // A reference, so that the options bind to the member and not to a copy that would be gone when
  // the constructor returns.
  SweepArguments& a = arguments_;
  command_->add_option("--variables", a.variables, "N: the number of variables of every track")
      ->required();
  // Taken as one string; run_sweep splits it and refuses a range with FROM above TO or a STEP of
  // 0.
  command_
      ->add_option("--ratios", a.ratios,
                   "FROM:TO:STEP: clause ratios in permille (4267: 4.267 clauses per variable)")
      ->required();
  // The count applies to each ratio, so the calls multiply: 5 ratios with 20 seeds are 100 calls
  // for each plug-in, before any sharding.
  add_whole_number_option(*command_, "--seeds", a.seeds, "how many seeds per ratio", 0, UINT64_MAX)
      ->required();
  add_whole_number_option(*command_, "--first-seed", a.first_seed, "the first seed (default 0)", 0,
                          UINT64_MAX);
  add_whole_number_option(*command_, "--jobs", a.jobs,
                          "worker processes (default: one per available processor; at most what "
                          "the limit on open files allows)",
                          1, kMaxJobs);
  // Bounded by the signed 64-bit range, because run_sweep treats the budget as signed and refuses
  // a negative one.
  add_whole_number_option(*command_, "--fuel", a.fuel,
                          "each call's fuel budget (default 1000000000000, 10^12)", 0, INT64_MAX);
  command_->add_option("--plugin", a.plugin,
                       "the plug-in to load (default: the metered product beside zelk)");
  // Giving it makes each selected call run on both plug-ins, and it is what lets the sweep end
  // with status 1 for reports that differ.
  command_->add_option("--compare", a.compare,
                       "a second plug-in, run on the same calls; both appear in the figures and "
                       "the picture");
  add_limit_options(*command_, a.limits,
                    "SECONDS: each call's wall-clock limit (decimals allowed); a call still "
                    "running then is killed with its worker and recorded as timeout");
  // With --seeds 10, seed index 4 of ratio index 1 is call 1 x 10 + 4 = 14, and 14 mod 4 = 2 puts
  // it in shard 2/4. Shards fit together only if they were run with the same ratios and seeds,
  // since both enter the number.
  command_->add_option(
      "--shard", a.shard,
      "I/M: run only the calls whose number (ratio index x seeds + seed index) is I mod M");
  // Independent of --json, which replaces the table but not the picture.
  command_->add_option("--plot", a.plot, "FILE.svg: also draw the phase transition with gnuplot");
  command_->add_flag("--json", a.json, "print one JSON object per call, then {\"summary\": {...}}");
  command_->footer(kFooter);
}

std::optional<int> SweepCommand::run() {
  // Lets a caller that holds several commands try each in turn: only the one parsed gives a
  // status.
  if (!command_->parsed()) {
    return std::nullopt;
  }
  return run_sweep(arguments_);
}

} // namespace
} // namespace zelk::host::sweep

namespace zelk::host {

// Defined outside the sweep namespace, with the other factories' signature. The class sits in an
// unnamed namespace inside sweep, so it can be named as sweep::SweepCommand here but not from
// another source file.
std::unique_ptr<Command> make_sweep_command(CLI::App& app) {
  return std::make_unique<sweep::SweepCommand>(app);
}

} // namespace zelk::host
