/*
 * Counts ended calls and holds JSON lines that arrive early, so output order does not depend on
 * which call ends first.
 */
#include "bench_listener.h"

#include <cstdio>

namespace zelk::host::bench {

BenchListener::BenchListener(std::ostream& out, bool json, uint64_t calls)
    : out_(out), json_(json), progress_(stderr, calls) {}

void BenchListener::call_ended(const CallResult& result, const std::string& json_line) {
  ++done_;
  solved_ += result.figures.outcome == Outcome::kSolved;
  if (json_) {
    waiting_.emplace(result.position, json_line);
    print_ready();
  }
  progress_.update(done_, solved_);
}

void BenchListener::print_ready() {
  // If positions 1 and 2 end before 0, both wait; the end of 0 then prints all three.
  for (auto next = waiting_.find(printed_); next != waiting_.end();
       next = waiting_.find(printed_)) {
    out_ << next->second << '\n';
    waiting_.erase(next);
    ++printed_;
  }
}

} // namespace zelk::host::bench
