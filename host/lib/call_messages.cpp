#include "call_messages.h"

#include <chrono>
#include <cstring>
#include <type_traits>

namespace zelk::host {
namespace {

static_assert(std::is_trivially_copyable_v<Globals>);

// Both ends are this same program, so values travel as raw bytes.
template <typename T>
void append_raw(std::string& bytes, const T& value) {
  bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T>
T read_raw(const std::string& payload, size_t at) {
  T value{};
  if (payload.size() >= at) {
    std::memcpy(&value, payload.data() + at, std::min(payload.size() - at, sizeof value));
  }
  return value;
}

class Sender final : public CallObserver {
public:
  explicit Sender(int fd) : fd_(fd) {}

  void started(const Globals& before) override {
    send_message(fd_, kCallStarted, &before, sizeof before);
  }
  void reported(const uint8_t* assignment, size_t length) override {
    send_message(fd_, kCallReport, assignment, length);
    last_report_.emplace(assignment, assignment + length);
  }

  std::optional<std::vector<uint8_t>>& last_report() { return last_report_; }

private:
  int fd_;
  std::optional<std::vector<uint8_t>> last_report_;
};

constexpr size_t kErrorAt = sizeof(Globals) + sizeof(double);

} // namespace

SentCall send_call(int fd, const PluginLibrary& plugin, const zelk_challenge& challenge,
                   const CallOptions& options) {
  Sender sender(fd);
  const auto start = std::chrono::steady_clock::now();
  SentCall sent{call_observed(plugin, challenge, options, sender), std::nullopt};
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::string payload;
  append_raw(payload, sent.end.after);
  append_raw(payload, seconds);
  if (sent.end.error) {
    send_message(fd, kCallReturnedWithError, payload + *sent.end.error);
  } else {
    send_message(fd, kCallReturned, payload);
  }
  sent.last_report = std::move(sender.last_report());
  return sent;
}

void fold(IsolatedCall& call, const Message& message) {
  switch (message.kind) {
  case kCallStarted:
    call.before = read_raw<Globals>(message.payload, 0);
    break;
  case kCallReport:
    ++call.reports;
    call.last_report.emplace(message.payload.begin(), message.payload.end());
    break;
  case kCallReturnedWithError:
    call.error = message.payload.substr(std::min(kErrorAt, message.payload.size()));
    [[fallthrough]];
  case kCallReturned:
    call.returned = true;
    call.after = read_raw<Globals>(message.payload, 0);
    call.seconds = read_raw<double>(message.payload, sizeof(Globals));
    break;
  default:
    break;
  }
}

} // namespace zelk::host
