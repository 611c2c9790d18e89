// The line a metered plug-in prints before it ends its process for an
// exhausted budget, "Runtime signature: N", read from what it printed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelk::host {

// The value of the last "Runtime signature: N" line in `output`, the line a
// plug-in prints before it ends the process for an exhausted budget.
std::optional<uint64_t> find_printed_signature(std::string_view output);

// `output` without the lines find_printed_signature reads.
std::string without_signature_lines(std::string_view output);

} // namespace zelk::host
