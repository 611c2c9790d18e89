// The machine a run ran on, in its record: what its times were measured
// on, for whoever compares them later.
#pragma once

#include <string>
#include <vector>

namespace zelk::host {

// "HOST (SYSTEM RELEASE ARCH, N processors, M GiB)", from uname and sysconf.
std::string machine_description();

// The machines of merged runs: each named once, in order, joined by "; ".
std::string machines_joined(const std::vector<std::string>& machines);

} // namespace zelk::host
