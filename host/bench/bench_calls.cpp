/*
 * Hands out a bench plan's calls one task number at a time and runs them on a worker pool, with a
 * collector gathering the results returned at the end.
 */
#include "bench_calls.h"

#include "bench_collector.h"
#include "bench_worker.h"
#include "worker_pool.h"

#include <optional>

namespace zelk::host::bench {

PlannedTasks::PlannedTasks(const BenchPlan& plan, bool with_done)
    : plan_(plan), with_done_(with_done),
      total_((plan.calls.size() - (with_done ? 0 : plan.done.size())) * plan.plugins.size()) {}

std::optional<uint64_t> PlannedTasks::next() {
  // Checked only at plug-in 0, where a call begins, so a done call is skipped for every plug-in at
  // once.
  while (index_ < plan_.calls.size() && !with_done_ && plugin_ == 0 &&
         plan_.done.count(index_) != 0) {
    ++index_;
  }
  if (index_ >= plan_.calls.size()) {
    return std::nullopt;
  }
  // With 2 plug-ins, call 3 on plug-in 1 is task 3 * 2 + 1 = 7; kind_of gets the plug-in back as 7
  // % 2 = 1.
  const uint64_t task = index_ * plan_.plugins.size() + plugin_;
  if (++plugin_ == plan_.plugins.size()) {
    plugin_ = 0;
    ++index_;
  }
  ++given_;
  return task;
}

BenchCalls run_bench_calls(const BenchPlan& plan, CallListener& listener) {
  // Built once, for every worker.
  const Containment containment = Containment::prepare(plan.limits);
  // Empty here; each worker fills its own copy at its first call.
  std::optional<WorkerPlugin> worker;
  Collector collector(plan, listener);
  PlannedTasks tasks(plan);
  const PoolEnd end = run_pool(
      tasks, plan.jobs,
      [&](uint64_t task, int fd, const ChildStart& start) {
        run_call(plan, containment, worker, task, fd, start);
      },
      collector, containment, plan.stop);
  // Results are taken only after run_pool has returned; a stopped run still returns those
  // collected.
  return BenchCalls{collector.take_results(), end == PoolEnd::kStopped};
}

} // namespace zelk::host::bench
