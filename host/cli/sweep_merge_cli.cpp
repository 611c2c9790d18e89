// `zelk sweep-merge` on the command line: its options and help, and running it.
#include "command_list.h"
#include "sweep_command.h"

namespace zelk::host::sweep {
namespace {

// The (shown) exit status 1 belongs to a failed --plot alone, and it comes after the table has
// been printed.
constexpr const char* kFooter =
    R"(Each FILE is the output of `zelk sweep --json` (typically with --shard I/M);
the files are checked and merged as `zelk bench-merge` checks and merges them,
and the table shows one row per ratio. Exit status: 0, 1 when --plot could not
draw, 2 on bad input.)";

// CLI11 writes the parsed values straight into arguments_, through references bound in the
// constructor, so the object has to stay alive and in place until run() has been called.
class SweepMergeCommand final : public Command {
public:
  explicit SweepMergeCommand(CLI::App& app);

  std::optional<int> run() override;

private:
  SweepMergeArguments arguments_;
  CLI::App* command_ = nullptr;
};

SweepMergeCommand::SweepMergeCommand(CLI::App& app) {
  command_ = app.add_subcommand("sweep-merge",
                                "combine the --json outputs of sweep shards into the whole sweep");
  // required() makes CLI11 refuse the subcommand without a FILE, so run_sweep_merge gets at least
  // one name.
  command_->add_option("FILE", arguments_.files, "sweep --json outputs ('-': standard input)")
      ->required();
  command_->add_option("--plot", arguments_.plot,
                       "FILE.svg: also draw the phase transition with gnuplot");
  command_->add_flag("--json", arguments_.json,
                     "print every call's line, then {\"summary\": {...}}");
  command_->footer(kFooter);
}

std::optional<int> SweepMergeCommand::run() {
  // Without this test a merge of no files would start whenever another subcommand was chosen.
  if (!command_->parsed()) {
    return std::nullopt;
  }
  return run_sweep_merge(arguments_);
}

} // namespace
} // namespace zelk::host::sweep

namespace zelk::host {

// The heap keeps arguments_ at one address while the pointer is moved around, as the bound options
// need.
std::unique_ptr<Command> make_sweep_merge_command(CLI::App& app) {
  return std::make_unique<sweep::SweepMergeCommand>(app);
}

} // namespace zelk::host
