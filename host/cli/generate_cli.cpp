// `zelk generate` on the command line: its options and help, and running it.
#include "command_list.h"
#include "generate_command.h"
#include "help_texts.h"

namespace zelk::host {
namespace {

// The options are bound to arguments_ by reference: parsing fills it, then run() passes it on. The
// object therefore has to stay in place between the two.
class GenerateCommand final : public Command {
public:
  explicit GenerateCommand(CLI::App& app);

  std::optional<int> run() override;

private:
  GenerateArguments arguments_;
  CLI::App* command_ = nullptr;
};

GenerateCommand::GenerateCommand(CLI::App& app) {
  GenerateArguments& arguments = arguments_;
  CLI::App* generate =
      app.add_subcommand("generate", "write a generated challenge as DIMACS CNF, with its track "
                                     "and seed in comment lines");
  // Both are required, so although the seed is an optional string, it holds a value whenever
  // run_generate is reached from here.
  generate->add_option("--track", arguments.track, kTrackHelp)->required();
  generate->add_option("--seed", arguments.seed, kSeedHelp)->required();
  // Left out, the name stays empty, and run_generate takes an empty name as standard output.
  generate->add_option("-o,--output", arguments.output, "write to FILE (default: standard output)");
  generate->footer("Exit status: 0 written, 1 the output could not be written, 2 bad usage "
                   "(a track the generator refuses, or one too large for this machine's memory)");
  command_ = generate;
}

std::optional<int> GenerateCommand::run() {
  // Asked of every command after parsing; nothing means another one was named and the search goes
  // on.
  if (!command_->parsed()) {
    return std::nullopt;
  }
  return run_generate(arguments_);
}

} // namespace

std::unique_ptr<Command> make_generate_command(CLI::App& app) {
  return std::make_unique<GenerateCommand>(app);
}

} // namespace zelk::host
