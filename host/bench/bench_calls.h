// The calls of a bench: each instance's challenge (a track's generated for
// the seed, a file's with the seed written in) solved by each plug-in, on a
// pool of worker processes that reuse their loaded plug-ins.
//
// A worker calls one plug-in only, so that compared plug-ins never share an
// address space; it loads it itself, at its first call (the parent never
// does), inside the sandbox. Per call it restores the plug-in's globals to
// their state at load, sets the budget, and streams the globals before and
// after and every report to the parent as it is made. The parent turns what
// it heard into the call's report, a value, which a listener writes out
// once: from what the worker streamed, its own clock, the kernel's
// accounting of the worker and its own check of the last report against the
// challenge, which it builds again from the instance and seed; so each call
// reads the same whichever worker ran it, whatever ran there before, and
// whatever the worker claims.
#pragma once

#include "bench_instance.h"
#include "isolated_call.h"
#include "seed_figures.h"
#include "seed_selection.h"
#include "solve_report.h"
#include "worker_pool.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zelk::host::bench {

struct BenchPlan {
  std::vector<Instance> instances; // each runs with each seed of `calls`
  CallRange calls{0, 0, 0, Shard{}};
  std::set<uint64_t> done;          // indices into `calls` already run on every plug-in
  std::vector<std::string> plugins; // paths; each call runs on each, one after another
  int64_t fuel = 0;
  size_t jobs = 1;
  CallLimits limits; // of each call; the memory limit bounds each worker
  PoolStop stop;     // what ends the run early
};

// The calls of a plan in the order they are made and reported, as task
// numbers (call index * plugins + plugin), without the calls already done.
class PlannedTasks final : public TaskSource {
public:
  // `with_done`: the calls already done too, for reporting a resumed run.
  explicit PlannedTasks(const BenchPlan& plan, bool with_done = false);
  std::optional<uint64_t> next() override;
  uint64_t remaining() const override { return total_ - given_; }
  // Each plug-in's calls are a kind: its workers call no other.
  size_t kinds() const override { return plan_.plugins.size(); }
  size_t kind_of(uint64_t task) const override { return task % plan_.plugins.size(); }
  // How many calls the plan makes in all.
  uint64_t total() const { return total_; }

private:
  const BenchPlan& plan_;
  uint64_t index_ = 0;
  size_t plugin_ = 0;
  uint64_t given_ = 0;
  bool with_done_;
  uint64_t total_;
};

struct CallResult {
  // call index * plugins + plugin: the order to report calls in.
  uint64_t position = 0;
  uint64_t call = 0; // index into BenchPlan::calls
  CallPlace place;
  size_t plugin = 0; // index into BenchPlan::plugins
  SeedFigures figures;
  // Of every report in order, to tell whether two plug-ins reported alike.
  uint64_t reports_digest = 0;
};

// Hears of each call as it ends, in the order calls end, with its whole
// report. Only the listener sees the report (the assignment with it), so a
// long run need not hold every assignment.
class CallListener {
public:
  virtual ~CallListener() = default;
  virtual void call_ended(const CallResult& result, const SolveReport& report) = 0;
};

struct BenchCalls {
  std::vector<CallResult> results; // the calls that ended, by position
  bool stopped = false;            // the plan's stop ended the run first
};

// Runs every call of the plan on every plug-in, on one pool of workers.
// Results come back indexed by position. Throws UsageError when a worker
// finds that a path is not a plug-in it can load. What the plug-ins print
// goes to standard error, marked with the call.
BenchCalls run_bench_calls(const BenchPlan& plan, CallListener& listener);

} // namespace zelk::host::bench
