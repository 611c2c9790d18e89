// Faults: the abort of the current operation with a message and a source
// place. A fault writes its report (thread, place, message) to standard
// error and unwinds; RAII owners release their storage on the way out, and
// entry_point catches the fault at the C boundary.
#pragma once

#include <cstdint>

namespace zelk::support {

// A source place: path relative to the project root, line and column.
struct Place {
  const char* file;
  uint32_t line;
  uint32_t column;

  static constexpr Place here(const char* file = __builtin_FILE(), uint32_t line = __builtin_LINE(),
                              uint32_t column = __builtin_COLUMN()) {
    return Place{file, line, column};
  }
};

// What unwinds. The report was already written when it was raised, so the
// payload carries nothing that needs releasing.
struct Fault {};

[[noreturn]] void raise_fault(Place place, const char* message);
// printf-style message, formatted without allocating.
[[noreturn]] __attribute__((format(printf, 2, 3))) void
raise_fault_formatted(Place place, const char* format, ...);
[[noreturn]] void raise_index_out_of_bounds(Place place, uint64_t length, uint64_t index);
[[noreturn]] void raise_capacity_overflow(Place place = Place::here());

// A storage request that the platform's allocator could not meet. The
// plug-in runs inside someone else's process, so this is a fault like any
// other rather than the end of the process: the call that made the request
// unwinds and returns its error value. `place` defaults to the request's.
[[noreturn]] void allocation_failed(uint64_t size, uint64_t alignment, Place place = Place::here());

} // namespace zelk::support
