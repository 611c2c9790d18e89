// The per-call table of a report: one row per call with each plug-in's
// outcome, fuel, seconds and peak memory, the first page as HTML and every
// row as JSON for the page's script (page_assets.h).
#pragma once

#include "call_table.h"

#include <cstddef>
#include <ostream>

namespace zelk::host::report {

// Calls per page of the per-call table; without the script, the first
// page is what the page lists.
inline constexpr size_t kCallsPerPage = 1000;

void write_call_section(std::ostream& out, const CallTable& table);

} // namespace zelk::host::report
