// Where a bench task sits in its plan: a task number is call index *
// plugins + plugin, read the same by the worker that runs it and the parent
// that hears of it.
#pragma once

#include "bench_calls.h"

#include <cstddef>
#include <cstdint>

namespace zelk::host::bench {

// Where a task sits in the plan: its call (instance and seed) and plug-in.
struct TaskPlace {
  uint64_t call = 0; // index into the plan's calls
  CallPlace place;
  size_t plugin = 0;
};

inline TaskPlace place_of(const BenchPlan& plan, uint64_t task) {
  const uint64_t call = task / plan.plugins.size();
  return TaskPlace{call, plan.calls.at(call), task % plan.plugins.size()};
}

} // namespace zelk::host::bench
