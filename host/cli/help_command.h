// `zelk help`: the plug-in's own help text, printed by the plug-in in an
// isolated call (its help is metered code like the rest of it): loaded in
// the child and run in the sandbox, its text cut at kPluginOutputCap.
#pragma once

#include <string>

namespace zelk::host {

// Returns 0, or 1 when the plug-in's process ended abnormally. Throws
// UsageError when the plug-in cannot be loaded.
int run_help(const std::string& plugin_path, bool sandbox);

} // namespace zelk::host
