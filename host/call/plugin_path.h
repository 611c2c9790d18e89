// Where the command line finds its plug-in when none is named.
#pragma once

#include <string>

namespace zelk::host {

// The metered product plug-in (or another `library` of the product) beside
// this executable (installed ../lib/zelk/, in a build tree ../lib/, from the
// executable's folder), found through /proc/self/exe, so the working
// directory does not matter.
std::string default_plugin_path(const char* library = "libzelk_mt_sat.so");

} // namespace zelk::host
