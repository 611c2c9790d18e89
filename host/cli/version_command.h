// `zelk version` and `zelk --version`: the version of zelk, the plug-in ABI
// it calls, the LLVM its metering pass is built for and its JSON format.
#pragma once

#include <string>

namespace zelk::host {

// The lines both print; the first is "zelk VERSION".
std::string version_text();

} // namespace zelk::host
