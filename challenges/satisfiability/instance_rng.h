// derive_instance_rng: how generate_instance turns a 32-byte seed into its
// XoshiroRng. The seed keys a ChaCha12Stream; the low byte of each of its
// first 32 words becomes one byte of the Xoshiro seed.
#pragma once

#include "xoshiro_rng.h"

#include <cstdint>

namespace zelk_challenges::satisfiability {

XoshiroRng derive_instance_rng(const uint8_t (&seed)[32]);

} // namespace zelk_challenges::satisfiability
