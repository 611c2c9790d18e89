/*
 * Turns FROM:TO:STEP text into a checked range, writes a range back in that form, and expands it
 * into its ratios.
 */
#include "ratio_range.h"

#include "whole_number.h"

namespace zelk::host::sweep {

// The loop ends only if step is at least 1, which parse_ratio_range ensures; 3000:3500:200 gives
// 3000, 3200 and 3400.
std::vector<uint32_t> RatioRange::values() const {
  std::vector<uint32_t> ratios;
  // In 64 bits, so a step past 2^32 - 1 ends the range rather than wrapping.
  for (uint64_t ratio = from; ratio <= to; ratio += step) {
    ratios.push_back(static_cast<uint32_t>(ratio));
  }
  return ratios;
}

std::string RatioRange::text() const {
  return std::to_string(from) + ":" + std::to_string(to) + ":" + std::to_string(step);
}

std::optional<RatioRange> parse_ratio_range(std::string_view text) {
  const size_t first = text.find(':');
  // A third colon stays in the last field, where parse_whole_number refuses it.
  const size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
  if (second == std::string_view::npos) {
    return std::nullopt;
  }
  const std::optional<uint32_t> from = parse_whole_number<uint32_t>(text.substr(0, first));
  const std::optional<uint32_t> to =
      parse_whole_number<uint32_t>(text.substr(first + 1, second - first - 1));
  const std::optional<uint32_t> step = parse_whole_number<uint32_t>(text.substr(second + 1));
  if (!from || !to || !step || *from > *to || *step == 0) {
    return std::nullopt;
  }
  return RatioRange{*from, *to, *step};
}

} // namespace zelk::host::sweep
