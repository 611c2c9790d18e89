/*
 * Opens a path or standard input and reads it whole into a string, as text or as raw bytes.
 * InputFile supplies the bytes; read_input puts an InputText between it and read_all, while
 * read_input_bytes connects them directly. Failures surface as InputError under the name
 * input_name gives.
 */
#include "input_files.h"

#include "compressed_input.h"
#include "input_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace zelk::host {
namespace {

[[noreturn]] void fail(const std::string& name, const char* doing, int error) {
  throw InputError(name, 0, std::string(doing) + ": " + std::strerror(error));
}

// Refused before reading: a folder reads as an error (EISDIR), and other
// kinds of special files are no challenge either. Pipes and terminals are
// read as streams.
void check_kind(int fd, const std::string& name) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    fail(name, "cannot read", errno);
  }
  if (S_ISDIR(status.st_mode)) {
    throw InputError(name, 0, "is a directory, not a file");
  }
}

// The stored size never exceeds limit, so the subtraction cannot wrap; testing before the append
// keeps it so.
std::string read_all(ByteSource& source, const std::string& name, uint64_t limit) {
  std::string bytes;
  std::vector<char> buffer(1 << 16);
  while (const size_t got = source.read(buffer.data(), buffer.size())) {
    if (got > limit - bytes.size()) {
      throw InputError(name, 0, past_limit(limit));
    }
    bytes.append(buffer.data(), got);
  }
  return bytes;
}

} // namespace

InputFile::InputFile(const std::string& path) : name_(input_name(path)) {
  if (path == "-") {
    // Standard input is only borrowed: owned_ is left unset, and fd_ alone refers to it.
    fd_ = STDIN_FILENO;
  } else {
    owned_ = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!owned_.valid()) {
      fail(name_, "cannot open", errno);
    }
    fd_ = owned_.get();
  }
  check_kind(fd_, name_);
}

size_t InputFile::read(char* into, size_t most) {
  while (true) {
    const ssize_t got = ::read(fd_, into, most);
    if (got >= 0) {
      return static_cast<size_t>(got);
    }
    // A read interrupted by a signal is simply tried again; 0 bytes is returned as the end of
    // input.
    if (errno != EINTR) {
      fail(name_, "cannot read", errno);
    }
  }
}

std::string read_input(const std::string& path, uint64_t limit) {
  InputFile file(path);
  InputText text(file, file.name(), limit);
  // InputText already enforces limit on the decompressed text, so read_all adds none.
  return read_all(text, file.name(), kNoInputLimit);
}

std::string read_input_bytes(const std::string& path, uint64_t limit) {
  InputFile file(path);
  // Here limit counts the bytes as stored, without decompression.
  return read_all(file, file.name(), limit);
}

std::string input_name(const std::string& path) {
  return path == "-" ? kStdinName : path;
}

} // namespace zelk::host
