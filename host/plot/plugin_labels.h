// How a chart names plug-ins: by their file names, short enough for a title
// and a key, or by their whole paths where the file names are the same.
#pragma once

#include <string>
#include <vector>

namespace zelk::host::plot {

std::vector<std::string> plugin_labels(const std::vector<std::string>& paths);

} // namespace zelk::host::plot
