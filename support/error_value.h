// Error objects behind nonzero zelk_error_values: a message in counted
// storage, reached through an operations table that this library supplies,
// so reading and releasing them is metered library code too.
#pragma once

#include "zelk/plugin.h"

#include <cstdint>
#include <string_view>

namespace zelk::support {

// A new error value carrying a copy of `message`; the receiver owns it.
zelk_error_value make_error_value(std::string_view message);

// An error object without storage of its own: a message that lives as long
// as the library and a release that does nothing. Kept in static storage, it
// stands in for a new error value when no storage can be had for one.
struct StandInError {
  const zelk_error_ops* ops;
  const char* text;
  uint64_t length;
};
extern const zelk_error_ops kStandInErrorOps;
constexpr StandInError stand_in_error(std::string_view lasting_message) {
  return {&kStandInErrorOps, lasting_message.data(), lasting_message.size()};
}

// A new error value with the stand-in's message, or the stand-in itself when
// the request for the new one fails (the failure being handled may have left
// the process no storage). Never faults.
zelk_error_value make_error_value_or(const StandInError& stand_in);

// Releases any error value (ours or a host's) through its own table; 0 is
// ignored.
void release_error_value(zelk_error_value value);

// The message of any nonzero error value, valid until it is released.
std::string_view error_message(zelk_error_value value);

} // namespace zelk::support
