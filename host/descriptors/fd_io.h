// Whole reads and writes on a file descriptor, retrying after signals.
#pragma once

#include <cstddef>

namespace zelk::host {

// Writes all `length` bytes; false on an error (the reader is gone).
bool write_all(int fd, const void* data, size_t length);

// Writes all of `first`, then all of `second`: in one system call when the
// descriptor takes them at once (a reader woken once, not twice).
bool write_all(int fd, const void* first, size_t first_length, const void* second,
               size_t second_length);

// Reads exactly `length` bytes; false at end of file or on an error.
bool read_all(int fd, void* data, size_t length);

} // namespace zelk::host
