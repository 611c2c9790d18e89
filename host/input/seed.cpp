/*
 * Converts a seed between its 32 bytes and the two text forms, hex and decimal. The length of the
 * text alone picks the parser, and each parser returns nullopt rather than a partly filled seed
 * when the text does not fit its form.
 */
#include "seed.h"

#include "whole_number.h"

#include "support/json/json_lexer.h"

namespace zelk::host {
namespace {

constexpr size_t kHexDigits = 2 * sizeof(Seed);

using support::json::hex_value;

// 2^64 - 1 has 20 digits. A longer run of digits is more likely a
// mistyped hex seed than a decimal one with leading zeros.
constexpr size_t kMaxDecimalDigits = 20;

std::optional<Seed> parse_decimal_seed(std::string_view text) {
  if (text.size() > kMaxDecimalDigits) {
    return std::nullopt;
  }
  const std::optional<uint64_t> word = parse_whole_number<uint64_t>(text);
  if (!word) {
    return std::nullopt;
  }
  Seed seed{};
  for (size_t i = 0; i < 8; ++i) {
    // Takes the lowest byte first: 258 is 0x102, so seed[0] becomes 2 and seed[1] becomes 1.
    seed[i] = static_cast<uint8_t>(*word >> (8 * i));
  }
  return seed;
}

} // namespace

std::optional<Seed> parse_hex_seed(std::string_view text) {
  if (text.size() != kHexDigits) {
    return std::nullopt;
  }
  Seed seed{};
  for (size_t i = 0; i < seed.size(); ++i) {
    const int high = hex_value(static_cast<uint8_t>(text[2 * i]));
    const int low = hex_value(static_cast<uint8_t>(text[2 * i + 1]));
    if (high < 0 || low < 0) {
      return std::nullopt;
    }
    seed[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return seed;
}

std::optional<Seed> parse_seed(std::string_view text) {
  // The forms cannot overlap, since a decimal has at most 20 digits; 64 decimal digits are
  // therefore read as hex.
  return text.size() == kHexDigits ? parse_hex_seed(text) : parse_decimal_seed(text);
}

std::string format_seed(const Seed& seed) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(kHexDigits);
  for (const uint8_t byte : seed) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

} // namespace zelk::host
