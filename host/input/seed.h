// The text forms of a 32-byte challenge seed.
#pragma once

#include "challenge_data.h"

#include <optional>
#include <string>
#include <string_view>

namespace zelk::host {

// 64 hex digits, byte 0 first (either case).
std::optional<Seed> parse_hex_seed(std::string_view text);

// 64 hex digits, or a decimal integer k below 2^64 (at most 20 digits):
// bytes 0-7 hold k little-endian and the rest are zero, so k is also the
// solver's seed word.
std::optional<Seed> parse_seed(std::string_view text);

// 64 lower-case hex digits, byte 0 first.
std::string format_seed(const Seed& seed);

} // namespace zelk::host
