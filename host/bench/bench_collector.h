// The parent's side of a bench's calls: what it hears of each call from
// the worker running it, turned into the call's report once the call ends,
// from its own clock, the kernel's accounting of the worker and its own
// check of the last report.
#pragma once

#include "bench_calls.h"
#include "isolated_call.h"
#include "plugin_output.h"
#include "support/fnv1a.h"
#include "worker_pool.h"

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace zelk::host::bench {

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

// Hears every call of a plan from the pool, and tells the listener of each
// as it ends.
class Collector final : public TaskHandler {
public:
  Collector(const BenchPlan& plan, CallListener& listener) : plan_(plan), listener_(listener) {}

  void started(uint64_t task, const ProcessMeter& meter, bool first) override;

  std::optional<MessageBound> bound(uint64_t task, uint8_t kind) const override;

  std::optional<Clock::time_point> message(uint64_t task, Message&& message,
                                           const ProcessMeter& meter) override;

  bool finished(uint64_t task) const override { return running_.at(task).call.returned; }

  void output(uint64_t task, std::string_view bytes) override;

  // The call returned, and its worker lives on: the kernel's figures of the
  // call end here.
  void closed(uint64_t task, const ProcessMeter& meter) override;

  void died(uint64_t task, const ExitStatus& status) override;

  std::vector<CallResult> take_results();

private:
  void conclude_call(uint64_t task, const ExitStatus& status);

  void finish(uint64_t task, const SolveReport& report);

  const BenchPlan& plan_;
  CallListener& listener_;
  std::vector<CallResult> results_;
  std::map<uint64_t, RunningCall> running_;
};

} // namespace zelk::host::bench
