// A one-line progress display for a bench on a terminal:
//
//   [##########..........]  512/1000  solved 498  1843.2 calls/s  0:03 left
//
// redrawn in place at most ten times a second, and erased when the run ends.
// Silent when the stream is not a terminal, so logs and pipes stay clean.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace zelk::host::bench {

class ProgressBar {
public:
  // Draws on `stream` only if it is a terminal.
  ProgressBar(FILE* stream, uint64_t total);
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;
  ~ProgressBar() { finish(); }

  void update(uint64_t done, uint64_t solved);
  // Erases the line (once).
  void finish();

private:
  using Clock = std::chrono::steady_clock;

  void draw(uint64_t done, uint64_t solved, Clock::time_point now);

  FILE* stream_;
  bool enabled_;
  uint64_t total_;
  Clock::time_point started_;
  Clock::time_point drawn_{};
};

} // namespace zelk::host::bench
