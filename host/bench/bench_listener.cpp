/*
 * Holds each ended call's JSON line until the positions before it have printed, while the progress
 * counts move at once. Lines of this run's calls and of an earlier run's both wait in `waiting_`,
 * and `next_` is the position due to print; `finish` comes after the last of them.
 */
#include "bench_listener.h"

#include "call_line.h"
#include "written_output.h"

#include <cstdio>

namespace zelk::host::bench {

// `next_` is filled from `order_`, so `order_` has to stay declared before it in the class.
BenchListener::BenchListener(std::ostream& out, bool json, const BenchPlan& plan)
    : out_(out), json_(json), plan_(plan), order_(plan, true),
      progress_(stderr, PlannedTasks(plan).total()), next_(order_.next()) {}

// These calls add to neither `done_` nor `solved_`, which count this run's calls alone.
void BenchListener::ended_before(uint64_t position, const std::string& json_line) {
  if (json_) {
    waiting_.emplace(position, json_line);
    print_ready();
  }
}

void BenchListener::call_ended(const CallResult& result, const SolveReport& report) {
  ++done_;
  solved_ += result.figures.outcome == Outcome::kSolved;
  if (json_) {
    const std::optional<std::string> plugin =
        plan_.plugins.size() > 1 ? std::optional(plan_.plugins[result.plugin]) : std::nullopt;
    waiting_.emplace(result.position, call_line_text(plan_.instances[result.place.instance].key(),
                                                     result.place.seed, plugin, report));
    print_ready();
  }
  progress_.update(done_, solved_);
}

void BenchListener::finish(bool stopped) {
  progress_.finish();
  if (stopped) {
    for (const auto& [position, line] : waiting_) {
      print(line);
    }
    waiting_.clear();
  }
}

// One ended call can release several lines that waited for it. An empty `next_` means no position
// is left, and ends the loop.
void BenchListener::print_ready() {
  for (auto ready = next_ ? waiting_.find(*next_) : waiting_.end(); ready != waiting_.end();
       ready = next_ ? waiting_.find(*next_) : waiting_.end()) {
    print(ready->second);
    waiting_.erase(ready);
    next_ = order_.next();
  }
}

void BenchListener::print(const std::string& line) {
  out_ << line << '\n';
  // Line by line, so a closed pipe or a full disk stops the run at once.
  check_written(out_, kStdoutName);
}

} // namespace zelk::host::bench
