/*
 * Turns a failure into a report on stderr followed by a thrown Fault. The specific raisers supply
 * their text and end in raise_fault. It prints before it throws, so a fault that is caught later,
 * as in make_error_value_or, has still been reported.
 */
#include "fault.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>

namespace zelk::support {
namespace {

// Names the current thread as a user would know it: "main" for the
// process's first thread, otherwise its system name.
void current_thread_name(char (&name)[32]) {
  // On the first thread the left test short-circuits and leaves `name` unset, so the branch has to
  // fill it; repeating the test there separates "main" from a failed or empty lookup.
  if (gettid() == getpid() || pthread_getname_np(pthread_self(), name, sizeof name) != 0 ||
      name[0] == '\0') {
    std::snprintf(name, sizeof name, "%s", gettid() == getpid() ? "main" : "<unnamed>");
  }
}

void write_report(Place place, const char* message) {
  char thread[32];
  current_thread_name(thread);
  std::fprintf(stderr, "thread '%s' faulted at %s:%u:%u:\n%s\n", thread, place.file, place.line,
               place.column, message);
}

} // namespace

void raise_fault(Place place, const char* message) {
  write_report(place, message);
  throw Fault{};
}

void raise_fault_formatted(Place place, const char* format, ...) {
  // On the stack, so reporting a refused allocation makes no counted request of its own; longer
  // text is cut to 511 bytes.
  char message[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(message, sizeof message, format, arguments);
  va_end(arguments);
  raise_fault(place, message);
}

void raise_index_out_of_bounds(Place place, uint64_t length, uint64_t index) {
  raise_fault_formatted(place, "index out of bounds: the len is %llu but the index is %llu",
                        static_cast<unsigned long long>(length),
                        static_cast<unsigned long long>(index));
}

void raise_capacity_overflow(Place place) {
  raise_fault(place, "capacity overflow");
}

void allocation_failed(uint64_t size, uint64_t alignment, Place place) {
  raise_fault_formatted(place, "memory allocation of %llu bytes (alignment %llu) failed",
                        static_cast<unsigned long long>(size),
                        static_cast<unsigned long long>(alignment));
}

} // namespace zelk::support
