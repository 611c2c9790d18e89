// SIGINT, SIGTERM, SIGHUP (a closed terminal or ssh session) and SIGQUIT
// as a request to stop a run in good order, rather than an end in the
// middle of a line: while an object of this class lives, each only writes
// its number to a pipe that the run watches. The previous handlers come
// back when it goes.
#pragma once

#include "unique_fd.h"

#include <signal.h>

#include <array>

namespace zelk::host::bench {

class StopSignals {
public:
  StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  ~StopSignals();

  // Readable once a signal has arrived.
  int fd() const { return pipe_.read.get(); }
  // The signal that arrived first, or 0.
  int received() const;
  // For a run that stopped early: 128 + the signal, as a shell reports a
  // death by it. Throws OutputError when no signal came, so the stop was
  // standard output's reader going away.
  int stopped_status() const;

private:
  static constexpr std::array<int, 4> kSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

  Pipe pipe_;
  std::array<struct sigaction, kSignals.size()> saved_{};
};

} // namespace zelk::host::bench
