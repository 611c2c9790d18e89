// ChaCha12Stream: the ChaCha stream cipher run for 12 rounds, in its first
// published form (64-bit block counter, 64-bit stream number), keyed by a
// 32-byte seed and read as 32-bit keystream words. The generator uses it only
// to expand a seed into a XoshiroRng state, so it is a plain value with no
// storage of its own beyond a four-block buffer.
#pragma once

#include <cstdint>

namespace zelk_challenges::satisfiability {

class ChaCha12Stream {
public:
  // Keyed by the seed's bytes read as eight little-endian words; block
  // counter and stream number start at 0, the buffer empty.
  explicit ChaCha12Stream(const uint8_t (&seed)[32]) {
    for (int i = 0; i < 8; ++i) {
      key_[i] = load_le32(seed + 4 * i);
    }
  }

  // The next keystream word: block 0's words 0 to 15, then block 1's, ...
  uint32_t next_word() {
    if (position_ == kBufferWords) {
      refill();
    }
    return buffer_[position_++];
  }

private:
  static constexpr uint32_t kConstants[4] = {0x61707865, 0x3320646e, 0x79622d32,
                                             0x6b206574}; // "expand 32-byte k"
  static constexpr int kRounds = 12;
  static constexpr uint64_t kBlockWords = 16;
  static constexpr uint64_t kBlocksPerRefill = 4;
  static constexpr uint64_t kBufferWords = kBlockWords * kBlocksPerRefill;

  static uint32_t load_le32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
           uint32_t{bytes[3]} << 24;
  }

  static uint32_t rotl(uint32_t word, int bits) { return word << bits | word >> (32 - bits); }

  static void quarter_round(uint32_t (&x)[16], int a, int b, int c, int d) {
    x[a] += x[b];
    x[d] = rotl(x[d] ^ x[a], 16);
    x[c] += x[d];
    x[b] = rotl(x[b] ^ x[c], 12);
    x[a] += x[b];
    x[d] = rotl(x[d] ^ x[a], 8);
    x[c] += x[d];
    x[b] = rotl(x[b] ^ x[c], 7);
  }

  // One 16-word block for `counter`, written to `out`.
  void compute_block(uint64_t counter, uint32_t* out) const {
    uint32_t input[16];
    for (int i = 0; i < 4; ++i) {
      input[i] = kConstants[i];
    }
    for (int i = 0; i < 8; ++i) {
      input[4 + i] = key_[i];
    }
    input[12] = static_cast<uint32_t>(counter);
    input[13] = static_cast<uint32_t>(counter >> 32);
    input[14] = static_cast<uint32_t>(stream_);
    input[15] = static_cast<uint32_t>(stream_ >> 32);
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
      x[i] = input[i];
    }
    for (int round = 0; round < kRounds; round += 2) {
      quarter_round(x, 0, 4, 8, 12);
      quarter_round(x, 1, 5, 9, 13);
      quarter_round(x, 2, 6, 10, 14);
      quarter_round(x, 3, 7, 11, 15);
      quarter_round(x, 0, 5, 10, 15);
      quarter_round(x, 1, 6, 11, 12);
      quarter_round(x, 2, 7, 8, 13);
      quarter_round(x, 3, 4, 9, 14);
    }
    for (int i = 0; i < 16; ++i) {
      out[i] = x[i] + input[i];
    }
  }

  // Four blocks at a time: seed expansion needs two, so it is one refill.
  void refill() {
    for (uint64_t block = 0; block < kBlocksPerRefill; ++block) {
      compute_block(block_counter_ + block, buffer_ + kBlockWords * block);
    }
    block_counter_ += kBlocksPerRefill;
    position_ = 0;
  }

  uint32_t key_[8];
  uint64_t block_counter_ = 0;
  uint64_t stream_ = 0; // the nonce; always 0 here
  uint32_t buffer_[kBufferWords];
  uint64_t position_ = kBufferWords; // kBufferWords: empty
};

} // namespace zelk_challenges::satisfiability
