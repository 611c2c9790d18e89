#include "bench_calls.h"

#include "challenges/satisfiability/generate_instance.h"
#include "host/lib/call.h"
#include "host/lib/call_messages.h"
#include "host/lib/generated_challenge.h"
#include "host/lib/isolated_call.h"
#include "host/lib/json_format.h"
#include "host/lib/message_stream.h"
#include "host/lib/plugin_output.h"
#include "host/lib/report_output.h"
#include "host/lib/solve_report.h"
#include "host/lib/usage_error.h"
#include "seed_selection.h"
#include "worker_pool.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>

namespace zelk::host::bench {
namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::ordered_json;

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

// Where a task sits in the plan: tracks outermost, then seeds, then plug-ins.
struct TaskPlace {
  size_t track = 0;
  uint64_t seed = 0;
  size_t plugin = 0;
};

TaskPlace place_of(const BenchPlan& plan, uint64_t task) {
  const uint64_t call = task / plan.plugins.size();
  return TaskPlace{static_cast<size_t>(call / plan.seeds.size()),
                   plan.seeds.at(call % plan.seeds.size()), task % plan.plugins.size()};
}

ChallengeRecord challenge_of(const BenchPlan& plan, const TaskPlace& place) {
  return std::move(
      generate_challenge(plan.tracks[place.track], decimal_seed(place.seed)).challenge);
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
  const TaskPlace place = place_of(plan, task);
  if (!worker) {
    PluginLibrary plugin = load_in_child(fd, plan.plugins[place.plugin], containment, start);
    const Globals load_state = plugin.read_globals();
    worker.emplace(WorkerPlugin{std::move(plugin), load_state});
  }
  const ChallengeRecord challenge = challenge_of(plan, place);
  CallOptions options;
  options.fuel = plan.fuel;

  worker->plugin.write_globals(worker->load_state);
  send_call(fd, worker->plugin, *challenge.get(), options);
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

std::vector<zelk_challenges::satisfiability::Track>
checked_tracks(const std::vector<std::string>& tracks) {
  std::vector<zelk_challenges::satisfiability::Track> checked;
  for (const std::string& track : tracks) {
    checked.push_back(checked_track(track));
  }
  return checked;
}

class Collector final : public TaskHandler {
public:
  Collector(const BenchPlan& plan, CallListener& listener)
      : plan_(plan), listener_(listener), tracks_(checked_tracks(plan.tracks)) {}

  void started(uint64_t task, const ProcessMeter& meter, bool first) override {
    const TaskPlace place = place_of(plan_, task);
    std::string mark = "[seed " + std::to_string(place.seed);
    if (plan_.tracks.size() > 1) {
      mark += ", " + plan_.tracks[place.track];
    }
    if (plan_.plugins.size() > 1) {
      mark += ", " + plan_.plugins[place.plugin];
    }
    running_.erase(task);
    IsolatedCall& call =
        running_.try_emplace(task, mark + "] ", plan_.plugins[place.plugin], plan_.limits)
            .first->second.call;
    if (!first) {
      // Waiting for the task, the worker's counts are exact now; the first
      // task's are read as its call starts, after the plug-in has loaded.
      meter.reset_peak();
      call.cpu_at_start = meter.cpu_seconds();
    }
  }

  std::optional<MessageBound> bound(uint64_t task, uint8_t kind) const override {
    return call_message_bound(kind, tracks_[place_of(plan_, task).track].num_variables);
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

  void died(uint64_t task, const ExitStatus& status) override { conclude_call(task, status); }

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
    // track and seed, so it is built again here to check the last report.
    const TaskPlace place = place_of(plan_, task);
    const Seed seed = decimal_seed(place.seed);
    uint8_t bytes[32];
    std::copy(seed.begin(), seed.end(), bytes);
    const zelk_challenges::satisfiability::Challenge challenge =
        zelk_challenges::satisfiability::generate_instance(bytes, tracks_[place.track]);
    finish(task, summarize(challenge.record(), call, plan_.fuel));
  }

  void finish(uint64_t task, const SolveReport& report) {
    const Json solve_object = report_json(report);
    const TaskPlace place = place_of(plan_, task);
    const size_t plugin_index = place.plugin;
    Json line;
    set_with_text(line, "seed", place.seed);
    if (plan_.plugins.size() > 1) {
      line["plugin"] = plan_.plugins[plugin_index];
    }
    for (const auto& [key, value] : solve_object.items()) {
      line[key] = value;
    }
    CallResult& result = results_.emplace_back();
    result.position = task;
    result.track = place.track;
    result.seed = place.seed;
    result.plugin = plugin_index;
    result.figures = read_seed_figures(line);
    result.reports_digest = running_.at(task).digest.value();
    running_.erase(task);
    listener_.call_ended(result, line.dump(-1, ' ', false, Json::error_handler_t::replace));
  }

  const BenchPlan& plan_;
  CallListener& listener_;
  std::vector<zelk_challenges::satisfiability::Track> tracks_; // checked once
  std::vector<CallResult> results_;
  std::map<uint64_t, RunningCall> running_;
};

} // namespace

PlannedTasks::PlannedTasks(const BenchPlan& plan, bool with_done)
    : plan_(plan), with_done_(with_done),
      total_(plan.tracks.size() * (plan.seeds.size() - (with_done ? 0 : plan.done.size())) *
             plan.plugins.size()) {}

std::optional<uint64_t> PlannedTasks::next() {
  const uint64_t seeds = plan_.seeds.size();
  for (;;) {
    if (track_ >= plan_.tracks.size()) {
      return std::nullopt;
    }
    if (index_ == seeds) {
      ++track_;
      index_ = 0;
    } else if (with_done_ || plugin_ != 0 || plan_.done.count(plan_.seeds.at(index_)) == 0) {
      break;
    } else {
      ++index_;
    }
  }
  const uint64_t task = (track_ * seeds + index_) * plan_.plugins.size() + plugin_;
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
