/*
 * Follows each task through its entry in `running_`: `started` makes it, messages and output fill
 * it, and `closed` or `died` passes it to `conclude_call`, which ends in `finish` erasing it. A
 * task must therefore be started before anything else is heard of it, or `running_.at` throws;
 * `bound` alone reads just the plan. Results gather in the order the calls end, until
 * `take_results` sorts them.
 */
#include "bench_collector.h"

#include "call_messages.h"
#include "free_memory.h"
#include "seed_selection.h"
#include "solve_report.h"
#include "task_place.h"
#include "untrusted_text.h"
#include "usage_error.h"

namespace zelk::host::bench {
namespace {

uint64_t variables_of(const Instance& instance) {
  return instance.track ? instance.track->num_variables : instance.file->get()->num_variables;
}

} // namespace

void Collector::started(uint64_t task, const ProcessMeter& meter, bool first) {
  const TaskPlace at = place_of(plan_, task);
  std::string mark = "[seed " + std::to_string(at.place.seed);
  if (plan_.instances.size() > 1) {
    mark += ", " + escaped(plan_.instances[at.place.instance].name);
  }
  if (plan_.plugins.size() > 1) {
    mark += ", " + escaped(plan_.plugins[at.plugin]);
  }
  // With an entry left by an earlier start of this task, `try_emplace` would keep the old start
  // time, output and digest, so that entry goes first.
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

std::optional<MessageBound> Collector::bound(uint64_t task, uint8_t kind) const {
  const CallPlace place = place_of(plan_, task).place;
  return call_message_bound(kind, variables_of(plan_.instances[place.instance]));
}

std::optional<Clock::time_point> Collector::message(uint64_t task, Message&& message,
                                                    const ProcessMeter& meter) {
  RunningCall& running = running_.at(task);
  // Copied now because `fold` takes the message by move; the digest needs the payload before that
  // too.
  const uint8_t kind = message.kind;
  if (kind == kPluginLoadFailed) {
    throw UsageError(message.payload);
  }
  // The digest takes in each report's length, so the reports "ab", "c" are not hashed as the same
  // bytes as "a", "bc".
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

void Collector::output(uint64_t task, std::string_view bytes) {
  running_.at(task).output.feed(bytes);
}

void Collector::closed(uint64_t task, const ProcessMeter& meter) {
  running_.at(task).call.closed_usage =
      ChildUsage{meter.cpu_seconds().value_or(0), meter.peak_rss().value_or(0)};
  conclude_call(task, ExitStatus{});
}

void Collector::died(uint64_t task, const ExitStatus& status) {
  conclude_call(task, status);
  return_free_memory(); // before the next worker is forked
}

std::vector<CallResult> Collector::take_results() {
  std::sort(results_.begin(), results_.end(),
            [](const CallResult& a, const CallResult& b) { return a.position < b.position; });
  // `results_` is a member, so a plain return would copy the whole vector.
  return std::move(results_);
}

void Collector::conclude_call(uint64_t task, const ExitStatus& status) {
  RunningCall& running = running_.at(task);
  running.output.finish();
  IsolatedCall& call = running.call;
  conclude(call, status, running.output.printed_signature(), running.asked, Clock::now());
  // The verdict is the parent's: the challenge is a pure function of the
  // instance and seed, so it is built again here to check the last report.
  const CallPlace place = place_of(plan_, task).place;
  const CallChallenge challenge(plan_.instances[place.instance], place.seed);
  // `finish` erases the entry that `running` and `call` refer to, so neither may be used after
  // this line.
  finish(task, summarize(challenge.get(), call, plan_.fuel));
}

void Collector::finish(uint64_t task, const SolveReport& report) {
  const TaskPlace at = place_of(plan_, task);
  CallResult& result = results_.emplace_back();
  result.position = task;
  result.call = at.call;
  result.place = at.place;
  result.plugin = at.plugin;
  result.figures = figures_of(report, at.place.seed, at.place.instance);
  result.reports_digest = running_.at(task).digest.value();
  running_.erase(task);
  // `result` refers into `results_`, which may reallocate when the next call ends, so a listener
  // has to copy what it wants to keep.
  listener_.call_ended(result, report);
}

} // namespace zelk::host::bench
