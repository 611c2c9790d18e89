/*
 * One repeated file name switches every label: a/p.so and b/p.so give one distinct name against
 * two, so all whole paths are returned.
 */
#include "plugin_labels.h"

#include <filesystem>
#include <set>

namespace zelk::host::plot {

std::vector<std::string> plugin_labels(const std::vector<std::string>& paths) {
  std::vector<std::string> names;
  for (const std::string& path : paths) {
    names.push_back(std::filesystem::path(path).filename().string());
  }
  if (std::set<std::string>(names.begin(), names.end()).size() != names.size()) {
    return paths;
  }
  return names;
}

} // namespace zelk::host::plot
