/*
 * Measures another process through handles taken once, when the meter is constructed: a CPU clock
 * id and two /proc descriptors. Each handle may be missing on its own, and then just the figure
 * that depends on it is reported as nothing or false. only_child stands apart and finds a process
 * id from its parent's.
 */
#include "process_meter.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <string_view>

namespace zelk::host {
namespace {

UniqueFd open_proc(pid_t pid, const char* name, int flags) {
  const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
  return UniqueFd(::open(path.c_str(), flags | O_CLOEXEC));
}

// The number of kilobytes after `key` in a /proc status text.
std::optional<uint64_t> kilobytes_after(std::string_view text, std::string_view key) {
  const size_t at = text.find(key);
  if (at == std::string_view::npos) {
    return std::nullopt;
  }
  size_t i = at + key.size();
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
    ++i;
  }
  uint64_t value = 0;
  bool digits = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    digits = true;
  }
  // Without a digit the answer is nothing, so a malformed line is not taken for a size of zero.
  return digits ? std::optional<uint64_t>(value) : std::nullopt;
}

} // namespace

ProcessMeter::ProcessMeter(pid_t pid)
    : clear_refs_(open_proc(pid, "clear_refs", O_WRONLY)),
      status_(open_proc(pid, "status", O_RDONLY)) {
  clockid_t clock{};
  // Returns an error number rather than setting errno; on failure cpu_clock_ stays empty and
  // cpu_seconds() yields nothing.
  if (::clock_getcpuclockid(pid, &clock) == 0) {
    cpu_clock_ = clock;
  }
}

bool ProcessMeter::reset_peak() const {
  // The kernel's "5": the high-water mark back to what is resident now.
  return clear_refs_.valid() && ::write(clear_refs_.get(), "5", 1) == 1;
}

std::optional<double> ProcessMeter::cpu_seconds() const {
  timespec time{};
  if (!cpu_clock_ || ::clock_gettime(*cpu_clock_, &time) != 0) {
    return std::nullopt;
  }
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

std::optional<uint64_t> ProcessMeter::peak_rss() const {
  if (!status_.valid()) {
    return std::nullopt;
  }
  char text[4096];
  // Reading from offset 0 makes the kernel write the text afresh, so one descriptor serves every
  // call and no file position needs resetting.
  const ssize_t got = ::pread(status_.get(), text, sizeof text, 0);
  if (got <= 0) {
    return std::nullopt;
  }
  const std::optional<uint64_t> kilobytes =
      kilobytes_after(std::string_view(text, static_cast<size_t>(got)), "VmHWM:");
  return kilobytes ? std::optional<uint64_t>(*kilobytes * 1024) : std::nullopt;
}

std::optional<pid_t> only_child(pid_t parent) {
  const std::string path =
      "/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children";
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  char text[64] = {};
  const ssize_t got = file.valid() ? ::read(file.get(), text, sizeof text - 1) : -1;
  pid_t child = 0;
  ssize_t i = 0;
  for (; i < got && text[i] >= '0' && text[i] <= '9'; ++i) {
    child = child * 10 + (text[i] - '0');
  }
  // The kernel puts a space after each id: "1234 " gives i = 4 and got = 5 and is accepted, while
  // "12 34 " has more after its first space and is not. An empty list or a failed read leaves i at
  // 0, which also yields nothing.
  const bool alone = i > 0 && (i == got || (text[i] == ' ' && i + 1 == got));
  return alone ? std::optional<pid_t>(child) : std::nullopt;
}

} // namespace zelk::host
