// Error objects behind nonzero zelk_error_values: a message in counted
// storage, reached through an operations table that this library supplies,
// so reading and releasing them is metered library code too.
#pragma once

#include "zelk/plugin.h"

#include <string_view>

namespace zelk::support {

// A new error value carrying a copy of `message`; the receiver owns it.
zelk_error_value make_error_value(std::string_view message);

// Releases any error value (ours or a host's) through its own table; 0 is
// ignored.
void release_error_value(zelk_error_value value);

// The message of any nonzero error value, valid until it is released.
std::string_view error_message(zelk_error_value value);

} // namespace zelk::support
