// `zelk help` on the command line: its options and help, and running it.
#include "arguments.h"
#include "command_list.h"
#include "help_command.h"

namespace zelk::host {
namespace {

class HelpCommand final : public Command {
public:
  explicit HelpCommand(CLI::App& app);

  std::optional<int> run() override;

private:
  std::string plugin_;
  // Stays false unless the flag is given, so the sandbox is on by default.
  bool no_sandbox_ = false;
  CLI::App* command_ = nullptr;
};

HelpCommand::HelpCommand(CLI::App& app) {
  command_ = app.add_subcommand("help", "print the plug-in's own help text");
  // Binds plugin_ by reference; its text is left for run_help to turn into a path.
  add_plugin_option(*command_, plugin_);
  command_->add_flag("--no-sandbox", no_sandbox_, "run the plug-in's help without the sandbox");
}

std::optional<int> HelpCommand::run() {
  if (!command_->parsed()) {
    return std::nullopt;
  }
  // The flag says what to leave out while run_help asks whether to sandbox, hence the negation:
  // --no-sandbox passes false.
  return run_help(plugin_, !no_sandbox_);
}

} // namespace

std::unique_ptr<Command> make_help_command(CLI::App& app) {
  return std::make_unique<HelpCommand>(app);
}

} // namespace zelk::host
