/*
 * Packs messages into length-prefixed frames and takes them apart again, whatever pieces the bytes
 * arrive in. The decoder appends input in feed() and walks it in next(), which moves consumed_
 * past each message it yields. For a message over its kind's limit, dropping_ carries the length
 * still to come from next() to later feed() calls, so those bytes are not buffered.
 */
#include "message_stream.h"

#include "fd_io.h"

#include <algorithm>
#include <cstring>

namespace zelk::host {
namespace {

constexpr size_t kHeaderBytes = 1 + 8;

} // namespace

bool send_message(int fd, uint8_t kind, const void* data, size_t length) {
  char header[kHeaderBytes];
  header[0] = static_cast<char>(kind);
  for (size_t i = 0; i < 8; ++i) {
    header[1 + i] = static_cast<char>(static_cast<uint64_t>(length) >> (8 * i));
  }
  return write_all(fd, header, sizeof header, data, length);
}

bool send_message(int fd, uint8_t kind, std::string_view payload) {
  return send_message(fd, kind, payload.data(), payload.size());
}

void MessageDecoder::limit(uint8_t kind, uint64_t max_bytes) {
  limits_[kind] = max_bytes;
}

void MessageDecoder::feed(std::string_view bytes) {
  // dropping_ is set only when the buffer is used up, so the bytes to skip come first here: with
  // 10 left to drop and 25 arriving, 10 go and 15 are kept.
  const size_t dropped = static_cast<size_t>(std::min<uint64_t>(dropping_, bytes.size()));
  dropping_ -= dropped;
  buffer_.append(bytes.substr(dropped));
}

std::optional<Message> MessageDecoder::next() {
  const size_t available = buffer_.size() - consumed_;
  if (available < kHeaderBytes) {
    return std::nullopt;
  }
  const char* header = buffer_.data() + consumed_;
  uint64_t length = 0;
  for (size_t i = 0; i < 8; ++i) {
    // The cast to uint8_t comes first, since a negative char would otherwise spread its sign over
    // the higher bytes.
    length |= static_cast<uint64_t>(static_cast<uint8_t>(header[1 + i])) << (8 * i);
  }
  const auto limit = limits_.find(static_cast<uint8_t>(header[0]));
  if (limit != limits_.end() && length > limit->second) {
    const uint64_t here = std::min<uint64_t>(length, available - kHeaderBytes);
    Message message{static_cast<uint8_t>(header[0]), {}, length};
    consumed_ += kHeaderBytes + static_cast<size_t>(here);
    dropping_ = length - here;
    return message;
  }
  // Compared by subtraction, because kHeaderBytes + length could wrap for a huge length.
  if (available - kHeaderBytes < length) {
    return std::nullopt;
  }
  Message message{static_cast<uint8_t>(header[0]),
                  buffer_.substr(consumed_ + kHeaderBytes, length)};
  consumed_ += kHeaderBytes + length;
  // Drop what was consumed once it dominates, so a long stream of reports
  // does not keep every byte in memory.
  if (consumed_ > buffer_.size() / 2) {
    buffer_.erase(0, consumed_);
    consumed_ = 0;
  }
  return message;
}

} // namespace zelk::host
