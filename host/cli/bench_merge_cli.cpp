// `zelk bench-merge` on the command line: its options and help, and running it.
#include "bench_merge_command.h"
#include "command_list.h"

namespace zelk::host::bench {
namespace {

// A raw string: its line breaks reach the help as typed, which is why the text starts right after
// the bracket and is not indented.
constexpr const char* kFooter =
    R"(Each FILE is the output of `zelk bench --json` or `zelk sweep --json`,
typically one shard (--shard I/M) of a run. The files must be shards of one
run (the same instances, budget, seeds, shard count, limits and plug-in file)
and together hold every shard, each finished; a call may appear only once.
Each file is checked: no key twice, every line as a bench writes it, its calls
belong to the run and fit its limits, their figures add up, every assignment
is verified again (against the regenerated challenge, or the file read again
and matched by its SHA-256), and the summary must be the one its lines give.
A merged file is not merged again. Every refusal names the file and line (exit
2), and never prints the value it expected.

The merged calls per second adds the shards' rates, as for shards that ran
side by side. With --json the merged output has the same form as a bench's:
every seed's line in seed order, then the summary.)";

// Parsing writes straight into arguments_, so the object must stay at one address from its
// construction until run() is over. Command forbids copying and the maker puts it on the heap,
// which keeps that so.
class BenchMergeCommand final : public Command {
public:
  explicit BenchMergeCommand(CLI::App& app);

  std::optional<int> run() override;

private:
  MergeArguments arguments_;
  // Owned by the app, not by this object, so the app must outlive it. Kept to ask after parsing
  // whether this command was named.
  CLI::App* command_ = nullptr;
};

BenchMergeCommand::BenchMergeCommand(CLI::App& app) {
  command_ = app.add_subcommand("bench-merge", "check the --json outputs of bench or sweep shards "
                                               "and combine them into one run");
  // Being required, a command line without a FILE already fails in parsing, so run_bench_merge
  // gets at least one name. The vector target takes as many as are given.
  command_
      ->add_option("FILE", arguments_.files, "bench or sweep --json outputs ('-': standard input)")
      ->required();
  command_->add_flag("--allow-partial", arguments_.allow_partial,
                     "merge even when shards are missing or were interrupted (the summary then "
                     "says \"interrupted\": true)");
  command_->add_flag("--json", arguments_.json,
                     "print every call's line in the run's order, then {\"summary\": {...}}");
  command_->footer(kFooter);
}

std::optional<int> BenchMergeCommand::run() {
  // Nothing, rather than 0, lets the caller ask the next command; 0 would end the program as a
  // success.
  if (!command_->parsed()) {
    return std::nullopt;
  }
  return run_bench_merge(arguments_);
}

} // namespace
} // namespace zelk::host::bench

namespace zelk::host {

// Declared in zelk::host with the other makers, so it is defined outside the bench namespace that
// holds the class.
std::unique_ptr<Command> make_bench_merge_command(CLI::App& app) {
  return std::make_unique<bench::BenchMergeCommand>(app);
}

} // namespace zelk::host
