/*
 * Asks Linux for its available memory and has the C library's allocator release its unused memory.
 */
#include "free_memory.h"

#include <malloc.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace zelk::host {

uint64_t available_memory() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  uint64_t kilobytes = 0;
  std::string unit;
  // Reads name, number and unit together; a line of another shape can end the loop early, leaving
  // the page count as the fallback.
  while (meminfo >> key >> kilobytes >> unit) {
    if (key == "MemAvailable:") {
      return kilobytes * 1024;
    }
  }
  const long pages = ::sysconf(_SC_AVPHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) {
    return UINT64_MAX; // unknown: let the allocator decide
  }
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
}

void return_free_memory() {
  ::malloc_trim(0);
}

} // namespace zelk::host
