#include "version_command.h"

#include "json_format.h"
#include "written_output.h"

#include <iostream>

namespace zelk::host {

std::string version_text() {
  return "zelk " + std::string(zelk_version()) +
         "\nplug-in ABI: " + std::to_string(plugin_abi_version()) + "\nmetering pass: LLVM " +
         std::string(llvm_major_version()) + " (built by clang " + std::string(clang_version()) +
         ")" + "\nJSON format: " + std::to_string(kJsonFormat) + "\n";
}

VersionCommand::VersionCommand(CLI::App& app) {
  std::string text = version_text();
  text.pop_back(); // CLI11 ends the flag's text with a line break of its own
  app.set_version_flag("-V,--version", text,
                       "print the version, the plug-in ABI, the LLVM of the metering pass and the "
                       "JSON format, and exit");
  command_ = app.add_subcommand("version", "print what --version prints");
}

std::optional<int> VersionCommand::run() const {
  if (!command_->parsed()) {
    return std::nullopt;
  }
  std::cout << version_text();
  check_written(std::cout, kStdoutName);
  return 0;
}

} // namespace zelk::host
