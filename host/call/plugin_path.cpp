#include "plugin_path.h"

#include <filesystem>

namespace zelk::host {

std::string default_plugin_path(const char* library) {
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    return std::string("lib/") + library; // no /proc: the loader will say what is missing
  }
  // Installed, the plug-ins have a folder of their own, lib/zelk/; in a
  // build tree they lie in lib/.
  const std::filesystem::path lib = executable.parent_path().parent_path() / "lib";
  const std::filesystem::path installed = lib / "zelk" / library;
  return (std::filesystem::exists(installed, error) ? installed : lib / library).string();
}

} // namespace zelk::host
