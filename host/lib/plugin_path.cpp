#include "plugin_path.h"

#include <filesystem>

namespace zelk::host {

std::string default_plugin_path() {
  constexpr const char* kLibrary = "libzelk_mt_sat.so";
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    return std::string("lib/") + kLibrary; // no /proc: the loader will say what is missing
  }
  return (executable.parent_path().parent_path() / "lib" / kLibrary).string();
}

} // namespace zelk::host
