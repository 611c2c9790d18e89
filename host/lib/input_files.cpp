#include "input_files.h"

#include "input_error.h"
#include "unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

std::string read_everything(int fd, const std::string& name) {
  check_kind(fd, name);
  std::string text;
  char buffer[1 << 16];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      text.append(buffer, static_cast<size_t>(got));
    } else if (got == 0) {
      return text;
    } else if (errno != EINTR) {
      fail(name, "cannot read", errno);
    }
  }
}

} // namespace

std::string read_input(const std::string& path) {
  if (path == "-") {
    return read_everything(STDIN_FILENO, kStdinName);
  }
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) {
    fail(path, "cannot open", errno);
  }
  return read_everything(file.get(), path);
}

std::string input_name(const std::string& path) {
  return path == "-" ? kStdinName : path;
}

} // namespace zelk::host
