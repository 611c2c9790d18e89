// Framed messages over a byte stream (a pipe from a child process): one
// kind byte, a 64-bit little-endian length, then the payload. The decoder
// takes bytes as they arrive and yields whole messages. The writer is a
// hostile process, so every kind has bounds on its length, checked as soon
// as a header arrives: the decoder never holds more than the largest
// message the reader allows plus one read's bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zelk::host {

struct Message {
  uint8_t kind;
  std::string payload;
  // The length of a message that was longer than its kind's limit: its
  // bytes were dropped, the payload is empty.
  uint64_t dropped = 0;
};

// The most text (an error message, a reason) a message carries; a sender
// cuts longer text (capped_text).
inline constexpr size_t kMessageTextCap = 4096;

// The payload lengths a kind allows, both included. A kind that drops
// longer messages has them yielded empty, with Message::dropped set, their
// bytes dropped as they arrive, instead of breaking the protocol.
struct MessageBound {
  uint64_t least = 0;
  uint64_t most = 0;
  bool drops_longer = false;

  static MessageBound exactly(uint64_t length) { return MessageBound{length, length}; }
  static MessageBound text(uint64_t prefix = 0) {
    return MessageBound{prefix, prefix + kMessageTextCap};
  }
  static MessageBound dropping_beyond(uint64_t most) { return MessageBound{0, most, true}; }
};

// The bounds of `kind`, or nothing for a kind the reader does not know.
using MessageBounds = std::function<std::optional<MessageBound>(uint8_t kind)>;

// A message the reader cannot accept: of a kind it does not know, of a
// length outside its kind's bounds, or out of its place in the exchange.
// The writer broke the protocol; nothing it sends after is read.
class ProtocolViolation : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Writes one message to `fd`, all of it. Returns false when the reader is
// gone (or another write error), so the writer can stop.
bool send_message(int fd, uint8_t kind, std::string_view payload);
bool send_message(int fd, uint8_t kind, const void* data, size_t length);

// `text` cut to kMessageTextCap bytes, the cut said at its end.
std::string capped_text(std::string_view text);

class MessageDecoder {
public:
  explicit MessageDecoder(MessageBounds bounds) : bounds_(std::move(bounds)) {}

  // Bytes after a violation are dropped.
  void feed(std::string_view bytes);
  // The next whole message, or nothing until more bytes arrive. Throws
  // ProtocolViolation (once; nothing is yielded after it).
  std::optional<Message> next();
  // Reads nothing more: the reader found a violation of its own.
  void refuse();
  // Bytes of a message that has not arrived in full.
  bool has_partial() const { return consumed_ < buffer_.size() || dropping_ > 0; }

private:
  MessageBounds bounds_;
  std::string buffer_;
  size_t consumed_ = 0;
  uint64_t dropping_ = 0; // bytes of a dropped message still to come
  bool broken_ = false;
};

} // namespace zelk::host
