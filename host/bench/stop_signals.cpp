#include "stop_signals.h"

#include "written_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace zelk::host::bench {
namespace {

// What the handler may touch: the pipe's write end and the first signal.
volatile sig_atomic_t g_write_fd = -1;
volatile sig_atomic_t g_first_signal = 0;

extern "C" void on_stop_signal(int signal) {
  const int saved = errno;
  if (g_first_signal == 0) {
    g_first_signal = signal;
  }
  const char byte = static_cast<char>(signal);
  // Non-blocking: a full pipe already says what this byte would.
  [[maybe_unused]] const ssize_t written = ::write(g_write_fd, &byte, 1);
  errno = saved;
}

} // namespace

StopSignals::StopSignals() : pipe_(Pipe::open()) {
  ::fcntl(pipe_.write.get(), F_SETFL, O_NONBLOCK);
  g_first_signal = 0;
  g_write_fd = pipe_.write.get();
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0; // no SA_RESTART: a wait in progress returns at once
  for (size_t i = 0; i < kSignals.size(); ++i) {
    ::sigaction(kSignals[i], &action, &saved_[i]);
  }
}

StopSignals::~StopSignals() {
  for (size_t i = 0; i < kSignals.size(); ++i) {
    ::sigaction(kSignals[i], &saved_[i], nullptr);
  }
  g_write_fd = -1;
}

int StopSignals::received() const {
  return g_first_signal;
}

int StopSignals::stopped_status() const {
  if (received() == 0) {
    throw OutputError(std::string(kStdoutName) + ": closed by its reader");
  }
  return 128 + received();
}

} // namespace zelk::host::bench
