#include "bench_calls.h"

#include "call.h"
#include "call_messages.h"
#include "free_memory.h"
#include "generated_challenge.h"
#include "isolated_call.h"
#include "message_stream.h"
#include "plugin_output.h"
#include "seed_selection.h"
#include "solve_report.h"
#include "untrusted_text.h"
#include "usage_error.h"
#include "worker_pool.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>

namespace zelk::host::bench {
namespace {

using Clock = std::chrono::steady_clock;

// FNV-1a over each report's length and bytes.
class ReportsDigest {
public:
  void add(const uint8_t* bytes, size_t length) {
    const uint64_t size = length;
    mix(reinterpret_cast<const uint8_t*>(&size), sizeof size);
    mix(bytes, length);
  }
  uint64_t value() const { return hash_; }

private:
  void mix(const uint8_t* bytes, size_t length) {
    for (size_t i = 0; i < length; ++i) {
      hash_ = (hash_ ^ bytes[i]) * 0x100000001b3ULL;
    }
  }

  uint64_t hash_ = 0xcbf29ce484222325ULL;
};

// Where a task sits in the plan: its call (instance and seed) and plug-in.
struct TaskPlace {
  uint64_t call = 0; // index into the plan's calls
  CallPlace place;
  size_t plugin = 0;
};

TaskPlace place_of(const BenchPlan& plan, uint64_t task) {
  const uint64_t call = task / plan.plugins.size();
  return TaskPlace{call, plan.calls.at(call), task % plan.plugins.size()};
}

// ---- In the worker ----------------------------------------------------------

// A worker's plug-in (it calls only one), and its globals as loading left
// them.
struct WorkerPlugin {
  PluginLibrary plugin;
  Globals load_state;
};

void run_call(const BenchPlan& plan, const Containment& containment,
              std::optional<WorkerPlugin>& worker, uint64_t task, int fd, const ChildStart& start) {
  const TaskPlace at = place_of(plan, task);
  if (!worker) {
    PluginLibrary plugin = load_in_child(fd, plan.plugins[at.plugin], containment, start);
    const Globals load_state = plugin.read_globals();
    worker.emplace(WorkerPlugin{std::move(plugin), load_state});
  }
  const CallChallenge challenge(plan.instances[at.place.instance], at.place.seed);
  return_free_memory();
  CallOptions options;
  options.fuel = plan.fuel;

  worker->plugin.write_globals(worker->load_state);
  send_call(fd, worker->plugin, challenge.get(), options);
}

// ---- In the parent ----------------------------------------------------------

// What the parent has heard of a call that a worker is running.
struct RunningCall {
  RunningCall(std::string mark, const std::string& plugin, const CallLimits& limits)
      : asked(Clock::now()), output(std::cerr, std::move(mark)) {
    call.plugin = plugin;
    call.memory_limited = limits.memory_limit.has_value();
    call.sandboxed = limits.sandbox;
  }

  Clock::time_point asked; // when the worker began it
  IsolatedCall call;
  PluginOutput output;
  ReportsDigest digest;
};

uint64_t variables_of(const Instance& instance) {
  return instance.track ? instance.track->num_variables : instance.file->get()->num_variables;
}

class Collector final : public TaskHandler {
public:
  Collector(const BenchPlan& plan, CallListener& listener) : plan_(plan), listener_(listener) {}

  void started(uint64_t task, const ProcessMeter& meter, bool first) override {
    const TaskPlace at = place_of(plan_, task);
    std::string mark = "[seed " + std::to_string(at.place.seed);
    if (plan_.instances.size() > 1) {
      mark += ", " + escaped(plan_.instances[at.place.instance].name);
    }
    if (plan_.plugins.size() > 1) {
      mark += ", " + escaped(plan_.plugins[at.plugin]);
    }
    running_.erase(task);
    IsolatedCall& call =
        running_.try_emplace(task, mark + "] ", plan_.plugins[at.plugin], plan_.limits)
            .first->second.call;
    if (!first) {
      // Waiting for the task, the worker's counts are exact now; the first
      // task's are read as its call starts, after the plug-in has loaded.
      meter.reset_peak();
      call.cpu_at_start = meter.cpu_seconds();
    }
  }

  std::optional<MessageBound> bound(uint64_t task, uint8_t kind) const override {
    const CallPlace place = place_of(plan_, task).place;
    return call_message_bound(kind, variables_of(plan_.instances[place.instance]));
  }

  std::optional<Clock::time_point> message(uint64_t task, Message&& message,
                                           const ProcessMeter& meter) override {
    RunningCall& running = running_.at(task);
    const uint8_t kind = message.kind;
    if (kind == kPluginLoadFailed) {
      throw UsageError(message.payload);
    }
    if (kind == kCallReport || kind == kCallReportOfLength) {
      running.digest.add(reinterpret_cast<const uint8_t*>(message.payload.data()),
                         message.payload.size());
    }
    fold(running.call, std::move(message), meter);
    if (kind == kCallStarted) {
      return call_start(running.call, running.asked);
    }
    return std::nullopt;
  }

  bool finished(uint64_t task) const override { return running_.at(task).call.returned; }

  void output(uint64_t task, std::string_view bytes) override {
    running_.at(task).output.feed(bytes);
  }

  // The call returned, and its worker lives on: the kernel's figures of the
  // call end here.
  void closed(uint64_t task, const ProcessMeter& meter) override {
    running_.at(task).call.closed_usage =
        ChildUsage{meter.cpu_seconds().value_or(0), meter.peak_rss().value_or(0)};
    conclude_call(task, ExitStatus{});
  }

  void died(uint64_t task, const ExitStatus& status) override {
    conclude_call(task, status);
    return_free_memory(); // before the next worker is forked
  }

  std::vector<CallResult> take_results() {
    std::sort(results_.begin(), results_.end(),
              [](const CallResult& a, const CallResult& b) { return a.position < b.position; });
    return std::move(results_);
  }

private:
  void conclude_call(uint64_t task, const ExitStatus& status) {
    RunningCall& running = running_.at(task);
    running.output.finish();
    IsolatedCall& call = running.call;
    conclude(call, status, running.output.printed_signature(), running.asked, Clock::now());
    // The verdict is the parent's: the challenge is a pure function of the
    // instance and seed, so it is built again here to check the last report.
    const CallPlace place = place_of(plan_, task).place;
    const CallChallenge challenge(plan_.instances[place.instance], place.seed);
    finish(task, summarize(challenge.get(), call, plan_.fuel));
  }

  void finish(uint64_t task, const SolveReport& report) {
    const TaskPlace at = place_of(plan_, task);
    CallResult& result = results_.emplace_back();
    result.position = task;
    result.call = at.call;
    result.place = at.place;
    result.plugin = at.plugin;
    result.figures = figures_of(report, at.place.seed, at.place.instance);
    result.reports_digest = running_.at(task).digest.value();
    running_.erase(task);
    listener_.call_ended(result, report);
  }

  const BenchPlan& plan_;
  CallListener& listener_;
  std::vector<CallResult> results_;
  std::map<uint64_t, RunningCall> running_;
};

} // namespace

PlannedTasks::PlannedTasks(const BenchPlan& plan, bool with_done)
    : plan_(plan), with_done_(with_done),
      total_((plan.calls.size() - (with_done ? 0 : plan.done.size())) * plan.plugins.size()) {}

std::optional<uint64_t> PlannedTasks::next() {
  while (index_ < plan_.calls.size() && !with_done_ && plugin_ == 0 &&
         plan_.done.count(index_) != 0) {
    ++index_;
  }
  if (index_ >= plan_.calls.size()) {
    return std::nullopt;
  }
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
  return BenchCalls{collector.take_results(), end == PoolEnd::kStopped};
}

} // namespace zelk::host::bench
