// seeded_hasher: the four keys of a keyed hash function for hash tables,
// derived from a 32-byte seed of the Challenge seed's form. Pure: no state,
// no storage.
#pragma once

#include <cstdint>

namespace zelk_algorithms {

struct HashKeys {
  uint64_t keys[4];

  friend bool operator==(const HashKeys&, const HashKeys&) = default;
};

// Key i is seed bytes 8i to 8i + 7 read big-endian, XOR the i-th mixing
// constant.
HashKeys seeded_hasher(const uint8_t (&seed)[32]);

} // namespace zelk_algorithms
