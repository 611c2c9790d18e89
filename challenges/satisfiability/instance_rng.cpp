/*
 * Stretches the challenge seed into generator state through a keyed stream, spending one whole
 * word per byte; packing bytes tighter would change every instance.
 */
#include "instance_rng.h"

#include "chacha12_stream.h"

namespace zelk_challenges::satisfiability {

XoshiroRng derive_instance_rng(const uint8_t (&seed)[32]) {
  ChaCha12Stream stream(seed);
  uint8_t bytes[32];
  for (uint8_t& byte : bytes) {
    byte = static_cast<uint8_t>(stream.next_word()); // the upper 24 bits are dropped
  }
  return XoshiroRng::from_seed_bytes(bytes);
}

} // namespace zelk_challenges::satisfiability
