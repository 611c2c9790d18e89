// `zelk version` on the command line: its options and help, and running it.
#include "command_list.h"
#include "version_command.h"
#include "written_output.h"

#include <iostream>

namespace zelk::host {
namespace {

class VersionCommand final : public Command {
public:
  // Adds the subcommand and the --version (-V) flag to `app`.
  explicit VersionCommand(CLI::App& app);

  std::optional<int> run() override;

private:
  CLI::App* command_ = nullptr;
};

VersionCommand::VersionCommand(CLI::App& app) {
  std::string text = version_text();
  text.pop_back(); // CLI11 ends the flag's text with a line break of its own
  app.set_version_flag("-V,--version", text,
                       "print the version, the plug-in ABI, the LLVM of the metering pass and the "
                       "JSON format, and exit");
  command_ = app.add_subcommand("version", "print what --version prints");
}

std::optional<int> VersionCommand::run() {
  if (!command_->parsed()) {
    return std::nullopt;
  }
  std::cout << version_text();
  check_written(std::cout, kStdoutName);
  return 0;
}

} // namespace

std::unique_ptr<Command> make_version_command(CLI::App& app) {
  return std::make_unique<VersionCommand>(app);
}

} // namespace zelk::host
