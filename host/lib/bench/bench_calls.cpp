#include "bench_calls.h"

#include "host/lib/call.h"
#include "host/lib/generated_challenge.h"
#include "host/lib/isolated_call.h"
#include "host/lib/message_stream.h"
#include "host/lib/report_output.h"
#include "host/lib/solve_report.h"
#include "seed_selection.h"
#include "worker_pool.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstring>
#include <map>
#include <sstream>
#include <type_traits>

namespace zelk::host::bench {
namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::ordered_json;
using zelk_challenges::satisfiability::Challenge;

// What a worker sends about one call, in this order: the globals once the
// budget is set, each report as it is made, and the call's JSON object once
// entry_point has returned.
enum CallMessage : uint8_t { kBefore = 1, kReport = 2, kResult = 3 };

static_assert(std::is_trivially_copyable_v<Globals>);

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

Challenge challenge_of(const BenchPlan& plan, uint64_t seed) {
  return generate_challenge(plan.track, decimal_seed(seed)).challenge;
}

// ---- In the worker ----------------------------------------------------------

// Streams each event to the parent the moment it happens and keeps what the
// worker needs to summarise the call itself.
class StreamingObserver final : public CallObserver {
public:
  explicit StreamingObserver(int fd) : fd_(fd) {}

  void started(const Globals& before) override {
    send_message(fd_, kBefore, &before, sizeof before);
  }
  void reported(const uint8_t* assignment, size_t length) override {
    send_message(fd_, kReport, assignment, length);
    ++reports_;
    last_report_.emplace(assignment, assignment + length);
  }

  uint64_t reports() const { return reports_; }
  std::optional<std::vector<uint8_t>>& last_report() { return last_report_; }

private:
  int fd_;
  uint64_t reports_ = 0;
  std::optional<std::vector<uint8_t>> last_report_;
};

std::string json_text(const SolveReport& report) {
  std::ostringstream out;
  print_json(out, report);
  return out.str();
}

void run_call(const BenchPlan& plan, const std::vector<Globals>& load_state, uint64_t task,
              int fd) {
  const size_t plugin_index = task % plan.plugins.size();
  const PluginLibrary& plugin = *plan.plugins[plugin_index];
  const Challenge challenge = challenge_of(plan, plan.seeds[task / plan.plugins.size()]);
  CallOptions options;
  options.fuel = plan.fuel;
  StreamingObserver observer(fd);

  plugin.write_globals(load_state[plugin_index]);
  const Clock::time_point start = Clock::now();
  CallEnd end = call_observed(plugin, challenge.record(), options, observer);
  IsolatedCall call;
  call.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  call.reports = observer.reports();
  call.last_report = std::move(observer.last_report());
  call.before = end.before;
  call.returned = true;
  call.error = std::move(end.error);
  call.after = end.after;
  send_message(fd, kResult, json_text(summarize(challenge.record(), call, plan.fuel)));
}

// ---- In the parent ----------------------------------------------------------

// What the parent has heard of a call that a worker is running.
struct RunningCall {
  Clock::time_point started;
  std::optional<Globals> before;
  uint64_t reports = 0;
  std::optional<std::vector<uint8_t>> last_report;
  ReportsDigest digest;
  std::optional<std::string> result;
};

class Collector final : public TaskHandler {
public:
  Collector(const BenchPlan& plan, CallListener& listener)
      : plan_(plan), listener_(listener), results_(plan.seeds.size() * plan.plugins.size()) {}

  void started(uint64_t task) override {
    RunningCall call;
    call.started = Clock::now();
    running_[task] = std::move(call);
  }

  void message(uint64_t task, const Message& message) override {
    RunningCall& call = running_[task];
    const auto* bytes = reinterpret_cast<const uint8_t*>(message.payload.data());
    switch (message.kind) {
    case kBefore:
      call.before.emplace();
      std::memcpy(&*call.before, bytes, std::min(message.payload.size(), sizeof(Globals)));
      break;
    case kReport:
      ++call.reports;
      call.last_report.emplace(bytes, bytes + message.payload.size());
      call.digest.add(bytes, message.payload.size());
      break;
    case kResult:
      call.result = message.payload;
      break;
    default:
      break;
    }
  }

  void closed(uint64_t task) override {
    RunningCall& call = running_[task];
    if (!call.result) {
      // The worker closed a call it never finished: count it as a crash.
      died(task, ExitStatus{}, "");
      return;
    }
    finish(task, Json::parse(*call.result));
  }

  void died(uint64_t task, const ExitStatus& status, std::string_view output) override {
    RunningCall& running = running_[task];
    IsolatedCall call;
    call.reports = running.reports;
    call.last_report = running.last_report;
    call.before = running.before;
    call.exit = status;
    call.printed_signature = find_printed_signature(output);
    call.seconds = std::chrono::duration<double>(Clock::now() - running.started).count();
    // The worker took the challenge with it; it is a pure function of the
    // seed, so build it again to verify the last report.
    const Challenge challenge = challenge_of(plan_, seed_of(task));
    finish(task, Json::parse(json_text(summarize(challenge.record(), call, plan_.fuel))));
  }

  std::vector<CallResult> take_results() { return std::move(results_); }

private:
  uint64_t seed_of(uint64_t task) const { return plan_.seeds[task / plan_.plugins.size()]; }

  void finish(uint64_t task, const Json& solve_object) {
    const size_t plugin_index = task % plan_.plugins.size();
    Json line;
    line["seed"] = seed_of(task);
    if (plan_.plugins.size() > 1) {
      line["plugin"] = plan_.plugins[plugin_index]->path();
    }
    for (const auto& [key, value] : solve_object.items()) {
      line[key] = value;
    }
    CallResult& result = results_[task];
    result.position = task;
    result.seed = seed_of(task);
    result.plugin = plugin_index;
    result.figures = read_seed_figures(line);
    result.reports_digest = running_[task].digest.value();
    running_.erase(task);
    listener_.call_ended(result, line.dump(-1, ' ', false, Json::error_handler_t::replace));
  }

  const BenchPlan& plan_;
  CallListener& listener_;
  std::vector<CallResult> results_;
  std::map<uint64_t, RunningCall> running_;
};

} // namespace

std::vector<CallResult> run_bench_calls(const BenchPlan& plan, CallListener& listener) {
  // Taken before any worker exists, while no call has touched the plug-ins.
  std::vector<Globals> load_state;
  for (const PluginLibrary* plugin : plan.plugins) {
    load_state.push_back(plugin->read_globals());
  }
  Collector collector(plan, listener);
  run_pool(
      plan.seeds.size() * plan.plugins.size(), plan.jobs,
      [&](uint64_t task, int fd) { run_call(plan, load_state, task, fd); }, collector);
  return collector.take_results();
}

} // namespace zelk::host::bench
