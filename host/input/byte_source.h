// Input read piece by piece, so that no reader needs the whole of an input
// in memory before it can judge it: a file, standard input, a decompressor
// or a string all look alike to the readers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace zelk::host {

class ByteSource {
public:
  virtual ~ByteSource() = default;
  // Up to `most` (at least 1) bytes into `into`; 0 only at the end.
  // Throws InputError naming the input when it cannot be read.
  virtual size_t read(char* into, size_t most) = 0;
};

// The bytes of a string the caller keeps alive.
class StringSource final : public ByteSource {
public:
  explicit StringSource(std::string_view bytes) : rest_(bytes) {}

  size_t read(char* into, size_t most) override {
    const size_t count = std::min(most, rest_.size());
    std::memcpy(into, rest_.data(), count);
    rest_.remove_prefix(count);
    return count;
  }

private:
  std::string_view rest_;
};

} // namespace zelk::host
