// `zelk report` on the command line: its options and help, and running it.
#include "command_list.h"
#include "report_command.h"

namespace zelk::host {
namespace {

// The default page name and the '-' forms are stated in the option texts below, not here, so a
// change to either must be made there.
constexpr const char* kReportFooter =
    R"(Each RESULTS file is the --json output of `zelk bench` (a track or a file
set) or `zelk sweep`. Files that are shards of one run are merged as
bench-merge merges them; runs of different plug-ins (by SHA-256, budget and
limits) stand side by side, their calls matched by track or file and seed.
Every file goes through the merge's checks: one that fails is refused (exit
2), naming the file and line, unless --unverified is given, in which case its
figures are shown under a banner that says they did not verify. A merged file
is refused as the merge refuses it: give the files it was made from.

The page needs nothing but itself: no network, no external script, style or
font. Its tables are plain HTML; an inline script sorts the per-call table by
any column, filters it by outcome (or to the calls whose outcomes differ) and
pages it 1000 calls at a time. The pictures (the cactus plots by fuel and by
seconds, and the phase transition for sweeps) are drawn by gnuplot and inlined as SVG; without
gnuplot the page is written without them and the exit status is 1.)";

// The parser keeps references to the fields of arguments_ and writes to them while it parses, so
// the object must stay alive and at the same address from construction until run() has returned.
class ReportCommand final : public Command {
public:
  explicit ReportCommand(CLI::App& app);

  std::optional<int> run() override;

private:
  ReportArguments arguments_;
  // Owned by the CLI::App given to the constructor; kept so that run() can ask whether this
  // subcommand was the one parsed.
  CLI::App* command_ = nullptr;
};

ReportCommand::ReportCommand(CLI::App& app) {
  command_ = app.add_subcommand(
      "report", "write one HTML page of the results of bench and sweep runs, side by side");
  // Bound to a vector, the positional takes several files, and required() makes the parser refuse
  // none at all.
  command_
      ->add_option("RESULTS", arguments_.files,
                   "--json outputs of bench, bench-merge, sweep --shard "
                   "or sweep-merge ('-': standard input)")
      ->required();
  // Without -o the field keeps the initial value set in ReportArguments, so the default named in
  // this text has to change together with that initialiser.
  command_->add_option("-o,--output", arguments_.output,
                       "FILE: the page to write (default report.html; '-': standard output)");
  command_->add_flag("--unverified", arguments_.unverified,
                     "show the figures of files that fail the merges' checks too, under a banner "
                     "that says so");
  command_->footer(kReportFooter);
}

std::optional<int> ReportCommand::run() {
  // An empty result says that the command line named another subcommand, which a status of 0 could
  // not say.
  if (!command_->parsed()) {
    return std::nullopt;
  }
  return run_report(arguments_);
}

} // namespace

// The object is built on the heap, so the addresses bound in the constructor hold while the
// returned pointer is moved about.
std::unique_ptr<Command> make_report_command(CLI::App& app) {
  return std::make_unique<ReportCommand>(app);
}

} // namespace zelk::host
