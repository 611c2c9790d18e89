/*
 * Keeps one loaded plug-in across a worker's tasks, and makes each call with the globals as they
 * were just after loading.
 */
#include "bench_worker.h"

#include "call_messages.h"
#include "free_memory.h"
#include "task_place.h"

namespace zelk::host::bench {

void run_call(const BenchPlan& plan, const Containment& containment,
              std::optional<WorkerPlugin>& worker, uint64_t task, int fd, const ChildStart& start) {
  const TaskPlace at = place_of(plan, task);
  // Once a plug-in is loaded, `at.plugin` is not looked at again, so a worker must be given tasks
  // of one plug-in only.
  if (!worker) {
    PluginLibrary plugin = load_in_child(fd, plan.plugins[at.plugin], containment, start);
    const Globals load_state = plugin.read_globals();
    worker.emplace(WorkerPlugin{std::move(plugin), load_state});
  }
  const CallChallenge challenge(plan.instances[at.place.instance], at.place.seed);
  return_free_memory();
  CallOptions options;
  options.fuel = plan.fuel;

  // Undoes what earlier calls left in the globals, so a result does not depend on which tasks ran
  // here before.
  worker->plugin.write_globals(worker->load_state);
  send_call(fd, worker->plugin, challenge.get(), options);
}

} // namespace zelk::host::bench
