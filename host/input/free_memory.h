// The machine's memory as the generator sees it: how much the kernel can
// still give, and giving back what the C library's allocator holds.
#pragma once

#include <cstdint>

namespace zelk::host {

// The memory the kernel can give without swapping: MemAvailable, or the
// free pages where the kernel does not say; UINT64_MAX when unknown.
uint64_t available_memory();

// Freed blocks go back to the system, so that a call's resident set, or a
// child forked next, does not hold them: the generator's many small clause
// blocks stay with the C library's allocator otherwise.
void return_free_memory();

} // namespace zelk::host
