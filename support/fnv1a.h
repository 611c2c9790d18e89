// FNV-1a (64-bit): a hash of our own for values that must not change with a
// library's version or the machine, such as the metering pass's block
// constants and the digest of a call's reports.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelk::support {

inline constexpr uint64_t kFnv1aOffsetBasis = 0xcbf29ce484222325ULL;

// `hash` carried on over `length` bytes: start from kFnv1aOffsetBasis.
constexpr uint64_t fnv1a(uint64_t hash, const unsigned char* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    hash = (hash ^ bytes[i]) * 0x100000001b3ULL;
  }
  return hash;
}

} // namespace zelk::support
