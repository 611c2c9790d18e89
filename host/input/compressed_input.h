// The text of an input, recognised by its first bytes (not its name, so
// standard input works too): gzip, xz and bzip2, the forms in which
// benchmark sets ship their DIMACS files, are decompressed as they are read;
// other binary data is refused from its first bytes with a message that says
// what it looks like. Nothing here holds more than a buffer of the text, so
// a decompression bomb or an endless stream costs time, not memory, and the
// text stops at a limit the caller sets.
#pragma once

#include "byte_source.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zelk::host {

// Where `zelk solve` stops reading a challenge unless told otherwise: ten
// times the DIMACS text of a generated 10^6-variable challenge.
inline constexpr uint64_t kDefaultInputLimit = uint64_t{1} << 30;

// Why an input longer than `limit` bytes is refused.
std::string past_limit(uint64_t limit);

// The text of `raw`: decompressed if it is gzip, xz or bzip2 data (several
// concatenated streams included), else `raw`'s bytes themselves. Reading
// throws InputError naming `name` for corrupt or truncated compressed data,
// a compression this build cannot read, data that is not text at all, and
// text that goes on past `limit` bytes.
class InputText final : public ByteSource {
public:
  InputText(ByteSource& raw, std::string name, uint64_t limit);
  ~InputText() override;

  size_t read(char* into, size_t most) override;

private:
  class Head;

  std::unique_ptr<Head> head_;          // the bytes read to recognise the format, then the rest
  std::unique_ptr<ByteSource> decoder_; // none for plain text
  std::string name_;
  uint64_t limit_;
  uint64_t produced_ = 0;
};

} // namespace zelk::host
