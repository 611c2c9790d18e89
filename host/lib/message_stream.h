// Framed messages over a byte stream (a pipe from a child process): one
// kind byte, a 64-bit little-endian length, then the payload. The decoder
// takes bytes as they arrive and yields whole messages.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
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

// Writes one message to `fd`, all of it. Returns false when the reader is
// gone (or another write error), so the writer can stop.
bool send_message(int fd, uint8_t kind, std::string_view payload);
bool send_message(int fd, uint8_t kind, const void* data, size_t length);

class MessageDecoder {
public:
  // Messages of `kind` longer than `max_bytes` are not kept: their bytes
  // are dropped as they arrive, and next() yields them with `dropped` set.
  void limit(uint8_t kind, uint64_t max_bytes);
  void feed(std::string_view bytes);
  // The next whole message, or nothing until more bytes arrive.
  std::optional<Message> next();
  // Bytes of a message that has not arrived in full.
  bool has_partial() const { return consumed_ < buffer_.size() || dropping_ > 0; }

private:
  std::string buffer_;
  size_t consumed_ = 0;
  std::map<uint8_t, uint64_t> limits_;
  uint64_t dropping_ = 0; // bytes of a dropped message still to come
};

} // namespace zelk::host
