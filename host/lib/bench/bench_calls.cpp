#include "bench_calls.h"

#include "host/lib/call.h"
#include "host/lib/call_messages.h"
#include "host/lib/generated_challenge.h"
#include "host/lib/isolated_call.h"
#include "host/lib/message_stream.h"
#include "host/lib/plugin_output.h"
#include "host/lib/solve_report.h"
#include "host/lib/untrusted_text.h"
#include "host/lib/usage_error.h"
#include "seed_selection.h"
#include "support/fnv1a.h"
#include "worker_pool.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>

namespace zelk::host::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Sent by a worker after a call's own messages (call_messages.h): whether
// the last report satisfies the challenge, which only the worker holds.
constexpr uint8_t kVerified = kLastCallMessageKind + 1;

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
  void mix(const uint8_t* bytes, size_t length) { hash_ = support::fnv1a(hash_, bytes, length); }

  uint64_t hash_ = support::kFnv1aOffsetBasis;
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
  const SentCall sent = send_call(fd, worker->plugin, challenge.get(), options, start.peak_reset);
  const uint8_t verified = sent.last_report && satisfies(challenge.get(), *sent.last_report);
  send_message(fd, kVerified, &verified, sizeof verified);
}

// ---- In the parent ----------------------------------------------------------

// What the parent has heard of a call that a worker is running.
struct RunningCall {
  RunningCall(std::string mark, const CallLimits& limits)
      : asked(Clock::now()), output(std::cerr, std::move(mark)) {
    call.memory_limited = limits.memory_limit.has_value();
    call.sandboxed = limits.sandbox;
  }

  Clock::time_point asked; // when the worker began it
  IsolatedCall call;
  PluginOutput output;
  ReportsDigest digest;
  std::optional<bool> verified; // once the worker has finished the call
};

class Collector final : public TaskHandler {
public:
  Collector(const BenchPlan& plan, CallListener& listener) : plan_(plan), listener_(listener) {}

  void started(uint64_t task) override {
    const TaskPlace at = place_of(plan_, task);
    std::string mark = "[seed " + std::to_string(at.place.seed);
    if (plan_.instances.size() > 1) {
      mark += ", " + escaped(plan_.instances[at.place.instance].name);
    }
    if (plan_.plugins.size() > 1) {
      mark += ", " + escaped(plan_.plugins[at.plugin]);
    }
    running_.erase(task);
    running_.try_emplace(task, mark + "] ", plan_.limits);
  }

  std::optional<Clock::time_point> message(uint64_t task, const Message& message) override {
    RunningCall& running = running_.at(task);
    fold(running.call, message);
    if (message.kind == kPluginLoadFailed) {
      throw UsageError(message.payload);
    }
    if (message.kind == kCallReport) {
      running.digest.add(reinterpret_cast<const uint8_t*>(message.payload.data()),
                         message.payload.size());
    } else if (message.kind == kVerified) {
      running.verified = !message.payload.empty() && message.payload[0] != 0;
    }
    if (message.kind == kCallStarted) {
      return call_start(running.call, running.asked);
    }
    return std::nullopt;
  }

  void output(uint64_t task, std::string_view bytes) override {
    running_.at(task).output.feed(bytes);
  }

  void closed(uint64_t task) override {
    RunningCall& running = running_.at(task);
    if (!running.verified) {
      // The worker closed a call it never finished: count it as a crash.
      running.call.returned = false;
      died(task, ExitStatus{});
      return;
    }
    running.output.finish();
    conclude(running.call, ExitStatus{}, running.output.printed_signature(), running.asked,
             Clock::now());
    finish(task, summarize(running.call, *running.verified, plan_.fuel));
  }

  void died(uint64_t task, const ExitStatus& status) override {
    RunningCall& running = running_.at(task);
    running.output.finish();
    IsolatedCall& call = running.call;
    conclude(call, status, running.output.printed_signature(), running.asked, Clock::now());
    // The worker took the challenge with it; it is a pure function of the
    // instance and seed, so build it again to verify the last report.
    const CallPlace place = place_of(plan_, task).place;
    const CallChallenge challenge(plan_.instances[place.instance], place.seed);
    return_free_memory(); // before the next worker is forked
    finish(task, summarize(challenge.get(), call, plan_.fuel));
  }

  std::vector<CallResult> take_results() {
    std::sort(results_.begin(), results_.end(),
              [](const CallResult& a, const CallResult& b) { return a.position < b.position; });
    return std::move(results_);
  }

private:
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
