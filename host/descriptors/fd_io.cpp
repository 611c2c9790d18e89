#include "fd_io.h"

#include <sys/uio.h>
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

bool write_all(int fd, const void* first, size_t first_length, const void* second,
               size_t second_length) {
  iovec parts[2] = {{const_cast<void*>(first), first_length},
                    {const_cast<void*>(second), second_length}};
  ssize_t written = 0;
  do {
    written = ::writev(fd, parts, 2);
  } while (written < 0 && errno == EINTR);
  if (written < 0) {
    return false;
  }
  // The rest of a short write, as write_all moves it.
  const auto* first_bytes = static_cast<const char*>(first);
  const auto* second_bytes = static_cast<const char*>(second);
  const auto done = static_cast<size_t>(written);
  if (done < first_length) {
    return write_all(fd, first_bytes + done, first_length - done) &&
           write_all(fd, second_bytes, second_length);
  }
  return write_all(fd, second_bytes + (done - first_length), second_length - (done - first_length));
}

bool read_all(int fd, void* data, size_t length) {
  return move_all(static_cast<char*>(data), length,
                  [fd](char* bytes, size_t left) { return ::read(fd, bytes, left); });
}

} // namespace zelk::host
