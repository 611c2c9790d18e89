#include "fd_io.h"

#include <unistd.h>

#include <cerrno>

namespace zelk::host {

namespace {

// Repeats `step` (one read or write of up to the bytes left) until all
// `length` bytes have moved; false when a step fails or moves nothing.
template <typename Byte, typename Step>
bool move_all(Byte* bytes, size_t length, Step step) {
  while (length > 0) {
    const ssize_t moved = step(bytes, length);
    if (moved < 0 && errno == EINTR) {
      continue;
    }
    if (moved <= 0) {
      return false;
    }
    bytes += moved;
    length -= static_cast<size_t>(moved);
  }
  return true;
}

} // namespace

bool write_all(int fd, const void* data, size_t length) {
  return move_all(static_cast<const char*>(data), length,
                  [fd](const char* bytes, size_t left) { return ::write(fd, bytes, left); });
}

bool read_all(int fd, void* data, size_t length) {
  return move_all(static_cast<char*>(data), length,
                  [fd](char* bytes, size_t left) { return ::read(fd, bytes, left); });
}

} // namespace zelk::host
