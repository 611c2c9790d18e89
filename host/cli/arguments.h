// Turning command-line values into what the commands use, with the usage
// errors (status 2) that a bad value gets.
#pragma once

#include "host/lib/challenge_data.h"
#include "host/lib/plugin_library.h"

#include <optional>
#include <string>

namespace zelk::host {

// The seed named by --seed: 64 hex digits or a decimal integer; zero when
// the option is absent.
Seed seed_argument(const std::optional<std::string>& text);

// The plug-in at `path`, or the product beside the executable when `path`
// is empty. A plug-in that cannot be loaded is a usage error.
PluginLibrary plugin_argument(const std::string& path);

// The path plugin_argument loads for `path`.
std::string plugin_path_argument(const std::string& path);

} // namespace zelk::host
