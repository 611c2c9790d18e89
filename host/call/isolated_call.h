// One plug-in call in a contained child, so that a call which ends its
// process (an exhausted budget: status 87; a crash; a limit) is observed,
// not fatal. The child loads the plug-in (never the parent) inside the
// sandbox's loading stage, so its constructors are contained like its
// calls, enters the call stage, sets the budget,
// records the globals before and after, and streams every reported
// assignment to the parent as it happens; the parent keeps the count and
// the last one, and passes on what the plug-in prints (PluginOutput).
#pragma once

#include "call.h"
#include "call_record.h"
#include "zelk/plugin.h"

#include <ostream>
#include <string>

namespace zelk::host {

// Calls the plug-in at `plugin_path` in a child; what the plug-in prints
// goes to `plugin_output` (standard error, marked), at most
// kPluginOutputCap bytes of it.
IsolatedCall run_isolated_call(const std::string& plugin_path, const zelk_challenge& challenge,
                               const CallOptions& options, const Containment& containment,
                               std::ostream& plugin_output);

} // namespace zelk::host
