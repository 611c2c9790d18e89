// What a running bench shows: each call's JSON line (call_line.h) in plan
// order, as soon as every call before it has ended, and the progress line.
#pragma once

#include "bench_calls.h"
#include "progress_bar.h"

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>

namespace zelk::host::bench {

class BenchListener final : public CallListener {
public:
  // Lines go to `out` only when `json`; the progress line to standard error.
  BenchListener(std::ostream& out, bool json, const BenchPlan& plan);

  // Throws OutputError when a line cannot be written.
  void call_ended(const CallResult& result, const SolveReport& report) override;
  // The line of a call that an earlier, interrupted run made: printed in
  // its place among the others.
  void ended_before(uint64_t position, const std::string& json_line);
  // Erases the progress line. After a stop, first prints the lines that
  // still wait for an earlier call (which will not come), in plan order.
  void finish(bool stopped);

private:
  void print_ready();
  void print(const std::string& line);

  std::ostream& out_;
  bool json_;
  const BenchPlan& plan_;
  PlannedTasks order_; // the positions in the order they print
  ProgressBar progress_;
  uint64_t done_ = 0;
  uint64_t solved_ = 0;
  std::map<uint64_t, std::string> waiting_; // by position, until those before have ended
  std::optional<uint64_t> next_;            // the next position to print
};

} // namespace zelk::host::bench
