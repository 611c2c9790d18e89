// What a running bench shows: each call's JSON line in plan order, as soon
// as every call before it has ended, and the progress line.
#pragma once

#include "bench_calls.h"
#include "progress_bar.h"

#include <cstdint>
#include <map>
#include <ostream>
#include <string>

namespace zelk::host::bench {

class BenchListener final : public CallListener {
public:
  // Lines go to `out` only when `json`; the progress line to standard error.
  BenchListener(std::ostream& out, bool json, uint64_t calls);

  void call_ended(const CallResult& result, const std::string& json_line) override;
  // Erases the progress line.
  void finish() { progress_.finish(); }

private:
  void print_ready();

  std::ostream& out_;
  bool json_;
  ProgressBar progress_;
  uint64_t done_ = 0;
  uint64_t solved_ = 0;
  std::map<uint64_t, std::string> waiting_; // by position, until those before have ended
  uint64_t printed_ = 0;                    // the next position to print
};

} // namespace zelk::host::bench
