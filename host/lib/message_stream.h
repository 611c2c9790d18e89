// Framed messages over a byte stream (a pipe from a child process): one
// kind byte, a 64-bit little-endian length, then the payload. The decoder
// takes bytes as they arrive and yields whole messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelk::host {

struct Message {
  uint8_t kind;
  std::string payload;
};

// Writes one message to `fd`, all of it. Returns false when the reader is
// gone (or another write error), so the writer can stop.
bool send_message(int fd, uint8_t kind, std::string_view payload);
bool send_message(int fd, uint8_t kind, const void* data, size_t length);

class MessageDecoder {
public:
  void feed(std::string_view bytes) { buffer_.append(bytes); }
  // The next whole message, or nothing until more bytes arrive.
  std::optional<Message> next();
  // Bytes of a message that has not arrived in full.
  bool has_partial() const { return consumed_ < buffer_.size(); }

private:
  std::string buffer_;
  size_t consumed_ = 0;
};

} // namespace zelk::host
