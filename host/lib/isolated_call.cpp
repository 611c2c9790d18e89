#include "isolated_call.h"

#include "message_stream.h"

#include <charconv>
#include <chrono>
#include <cstring>
#include <type_traits>

namespace zelk::host {
namespace {

// What the child tells the parent, in this order: started, any number of
// reports, returned (globals after, then the error message if any).
enum MessageKind : uint8_t { kStarted = 1, kReport = 2, kReturned = 3, kReturnedWithError = 4 };

constexpr std::string_view kSignaturePrefix = "Runtime signature: ";

static_assert(std::is_trivially_copyable_v<Globals>);

// Both ends are this same program, so globals travel as raw bytes.
std::string encode(const Globals& globals) {
  return std::string(reinterpret_cast<const char*>(&globals), sizeof globals);
}

Globals decode_globals(const std::string& payload) {
  Globals globals;
  std::memcpy(&globals, payload.data(), std::min(payload.size(), sizeof globals));
  return globals;
}

class StreamingObserver final : public CallObserver {
public:
  explicit StreamingObserver(int fd) : fd_(fd) {}
  void started(const Globals& before) override { send_message(fd_, kStarted, encode(before)); }
  void reported(const uint8_t* assignment, size_t length) override {
    send_message(fd_, kReport, assignment, length);
  }

private:
  int fd_;
};

void call_in_child(int fd, const PluginLibrary& plugin, const zelk_challenge& challenge,
                   const CallOptions& options) {
  StreamingObserver observer(fd);
  const CallEnd end = call_observed(plugin, challenge, options, observer);
  if (end.error) {
    send_message(fd, kReturnedWithError, encode(end.after) + *end.error);
  } else {
    send_message(fd, kReturned, encode(end.after));
  }
}

void apply(IsolatedCall& call, Message& message) {
  switch (message.kind) {
  case kStarted:
    call.before = decode_globals(message.payload);
    break;
  case kReport:
    ++call.reports;
    call.last_report.emplace(message.payload.begin(), message.payload.end());
    break;
  case kReturnedWithError:
    call.error = message.payload.substr(sizeof(Globals));
    [[fallthrough]];
  case kReturned:
    call.returned = true;
    call.after = decode_globals(message.payload);
    break;
  default:
    break;
  }
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

} // namespace

std::optional<uint64_t> find_printed_signature(std::string_view output) {
  std::optional<uint64_t> found;
  for (size_t at = output.find(kSignaturePrefix); at != std::string_view::npos;
       at = output.find(kSignaturePrefix, at + 1)) {
    if (at != 0 && output[at - 1] != '\n') {
      continue;
    }
    const char* digits = output.data() + at + kSignaturePrefix.size();
    const char* end = output.data() + output.size();
    uint64_t value = 0;
    const auto [stop, error] = std::from_chars(digits, end, value);
    if (error == std::errc() && (stop == end || *stop == '\n')) {
      found = value;
    }
  }
  return found;
}

std::string without_signature_lines(std::string_view output) {
  std::string kept;
  while (!output.empty()) {
    const size_t newline = output.find('\n');
    const size_t length = newline == std::string_view::npos ? output.size() : newline + 1;
    const std::string_view line = output.substr(0, length);
    const bool signature = line.substr(0, kSignaturePrefix.size()) == kSignaturePrefix &&
                           line.size() > kSignaturePrefix.size() &&
                           is_digit(line[kSignaturePrefix.size()]);
    if (!signature) {
      kept.append(line);
    } else if (!kept.empty() && kept.back() == '\n') {
      kept.pop_back(); // the plug-in opens its signature line with a break of its own
    }
    output.remove_prefix(length);
  }
  return kept;
}

IsolatedCall run_isolated_call(const PluginLibrary& plugin, const zelk_challenge& challenge,
                               const CallOptions& options) {
  IsolatedCall call;
  MessageDecoder decoder;
  const auto started = std::chrono::steady_clock::now();
  ChildRun run = run_in_child([&](int fd) { call_in_child(fd, plugin, challenge, options); },
                              [&](std::string_view bytes) {
                                decoder.feed(bytes);
                                while (std::optional<Message> message = decoder.next()) {
                                  apply(call, *message);
                                }
                              });
  call.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  call.exit = run.status;
  call.printed_signature = find_printed_signature(run.output);
  call.output = std::move(run.output);
  return call;
}

} // namespace zelk::host
