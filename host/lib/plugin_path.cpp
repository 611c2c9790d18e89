#include "plugin_path.h"

#include <filesystem>

namespace zelk::host {

std::string default_plugin_path(const char* library) {
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    return std::string("lib/") + library; // no /proc: the loader will say what is missing
  }
  return (executable.parent_path().parent_path() / "lib" / library).string();
}

} // namespace zelk::host
