// Inputs named on the command line: a file, or standard input for "-".
// Read as a stream (InputFile), or whole where a reader wants the text at
// once; either way a directory is refused before anything is read.
#pragma once

#include "byte_source.h"
#include "unique_fd.h"

#include <cstdint>
#include <limits>
#include <string>

namespace zelk::host {

// The name standard input goes by in messages.
inline constexpr const char* kStdinName = "<stdin>";

// No cap on an input's text.
inline constexpr uint64_t kNoInputLimit = std::numeric_limits<uint64_t>::max();

// The bytes of `path` (standard input for "-"), as they are read. Throws
// InputError naming the file when it cannot be opened or read, or is a
// directory.
class InputFile final : public ByteSource {
public:
  explicit InputFile(const std::string& path);

  size_t read(char* into, size_t most) override;
  const std::string& name() const { return name_; }

private:
  UniqueFd owned_; // none for standard input
  int fd_ = -1;
  std::string name_;
};

// The text of `path` (InputText: decompressed, refused when binary, at most
// `limit` bytes), whole.
std::string read_input(const std::string& path, uint64_t limit = kNoInputLimit);

// The bytes of `path` as they are, whole, at most `limit` of them: for
// files that are not text, or that are passed on as written.
std::string read_input_bytes(const std::string& path, uint64_t limit = kNoInputLimit);

// How `path` is named in messages: "<stdin>" for "-".
std::string input_name(const std::string& path);

} // namespace zelk::host
