// The clause ratios of a sweep: FROM:TO:STEP in permille, FROM, FROM + STEP,
// ... up to TO (TO itself when a step lands on it), as `seq` counts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::host::sweep {

struct RatioRange {
  uint32_t from = 0;
  uint32_t to = 0;
  uint32_t step = 1;

  std::vector<uint32_t> values() const;
  std::string text() const; // "FROM:TO:STEP"
  bool operator==(const RatioRange&) const = default;
};

// "FROM:TO:STEP" of decimal numbers below 2^32 with FROM <= TO and STEP >= 1;
// nothing for any other text.
std::optional<RatioRange> parse_ratio_range(std::string_view text);

} // namespace zelk::host::sweep
