// A bench worker's side of a call: its plug-in, loaded at its first call
// and reset to its state at load before each, and the call it makes.
#pragma once

#include "bench_calls.h"
#include "call.h"
#include "child_process.h"
#include "plugin_library.h"

#include <cstdint>
#include <optional>

namespace zelk::host::bench {

// A worker's plug-in (it calls only one), and its globals as loading left
// them.
struct WorkerPlugin {
  PluginLibrary plugin;
  Globals load_state;
};

// Runs `task` of `plan` in this worker, loading its plug-in into `worker`
// first when it holds none; what it hears goes to the parent on `fd`.
void run_call(const BenchPlan& plan, const Containment& containment,
              std::optional<WorkerPlugin>& worker, uint64_t task, int fd, const ChildStart& start);

} // namespace zelk::host::bench
