/*
 * Turns messages into bytes for a pipe and back again. send_message puts a nine-byte header before
 * the payload. On the reading side, feed() appends what arrived to buffer_, and next() is called
 * repeatedly to take messages off its front, with consumed_ marking how far it has got. A message
 * too long for a kind that drops is skipped through dropping_, which feed() counts down, while any
 * other breach of the bounds ends the decoder for good through refuse().
 */
#include "message_stream.h"

#include "fd_io.h"

#include <algorithm>
#include <cstring>

namespace zelk::host {
namespace {

constexpr size_t kHeaderBytes = 1 + 8;

constexpr std::string_view kCutMark = " [cut]";

} // namespace

bool send_message(int fd, uint8_t kind, const void* data, size_t length) {
  char header[kHeaderBytes];
  header[0] = static_cast<char>(kind);
  // Least significant byte first whatever the machine's own order: a length of 300 goes out as 44,
  // 1 and six zeros.
  for (size_t i = 0; i < 8; ++i) {
    header[1 + i] = static_cast<char>(static_cast<uint64_t>(length) >> (8 * i));
  }
  return write_all(fd, header, sizeof header, data, length);
}

bool send_message(int fd, uint8_t kind, std::string_view payload) {
  return send_message(fd, kind, payload.data(), payload.size());
}

std::string capped_text(std::string_view text) {
  if (text.size() <= kMessageTextCap) {
    return std::string(text);
  }
  // The mark counts towards the cap: 4090 bytes of text and 6 of mark make 4096, which
  // MessageBound::text still accepts.
  std::string cut(text.substr(0, kMessageTextCap - kCutMark.size()));
  cut += kCutMark;
  return cut;
}

void MessageDecoder::refuse() {
  broken_ = true;
  buffer_.clear();
  consumed_ = 0;
  dropping_ = 0;
}

void MessageDecoder::feed(std::string_view bytes) {
  if (broken_) {
    return;
  }
  // The rest of a dropped message comes before any new header, so it is taken off first and never
  // enters buffer_.
  const size_t dropped = static_cast<size_t>(std::min<uint64_t>(dropping_, bytes.size()));
  dropping_ -= dropped;
  buffer_.append(bytes.substr(dropped));
}

std::optional<Message> MessageDecoder::next() {
  const size_t available = buffer_.size() - consumed_;
  if (broken_ || available < kHeaderBytes) {
    return std::nullopt;
  }
  const char* header = buffer_.data() + consumed_;
  const auto kind = static_cast<uint8_t>(header[0]);
  uint64_t length = 0;
  for (size_t i = 0; i < 8; ++i) {
    // The cast to uint8_t stops a byte above 127 from being sign-extended over the higher bits.
    length |= static_cast<uint64_t>(static_cast<uint8_t>(header[1 + i])) << (8 * i);
  }
  const std::optional<MessageBound> bound = bounds_(kind);
  if (bound && bound->drops_longer && length > bound->most) {
    // With a most of 100, a length of 150 and 40 payload bytes here, 40 are skipped now and
    // dropping_ becomes 110.
    const uint64_t here = std::min<uint64_t>(length, available - kHeaderBytes);
    consumed_ += kHeaderBytes + static_cast<size_t>(here);
    dropping_ = length - here;
    return Message{kind, {}, length};
  }
  if (!bound || length < bound->least || length > bound->most) {
    refuse();
    throw ProtocolViolation(bound ? "a message of kind " + std::to_string(kind) + " with " +
                                        std::to_string(length) + " bytes, outside " +
                                        std::to_string(bound->least) + ".." +
                                        std::to_string(bound->most)
                                  : "a message of unknown kind " + std::to_string(kind));
  }
  // consumed_ has not moved, so the next call reads the same header again.
  if (available - kHeaderBytes < length) {
    return std::nullopt;
  }
  Message message{kind, buffer_.substr(consumed_ + kHeaderBytes, length)};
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
