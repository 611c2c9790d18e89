// The instance generator and its random streams: known answers for every
// stream and for generated instances, the faults of unusable tracks, and the
// memory counters' view of the generator's reservations.
#include "challenges/satisfiability/chacha12_stream.h"
#include "challenges/satisfiability/generate_instance.h"
#include "challenges/satisfiability/instance_rng.h"
#include "challenges/satisfiability/range_sampler.h"
#include "challenges/satisfiability/xoshiro_rng.h"
#include "metering/runtime/runtime.h"
#include "support/fault.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using zelk_challenges::satisfiability::ChaCha12Stream;
using zelk_challenges::satisfiability::Challenge;
using zelk_challenges::satisfiability::clause_count;
using zelk_challenges::satisfiability::derive_instance_rng;
using zelk_challenges::satisfiability::draw_sign;
using zelk_challenges::satisfiability::generate_instance;
using zelk_challenges::satisfiability::RangeSampler;
using zelk_challenges::satisfiability::Track;
using zelk_challenges::satisfiability::XoshiroRng;

using Seed = std::array<uint8_t, 32>;
using Clause = std::array<int32_t, 3>;

constexpr Seed kZeroSeed{};

// Byte i holds the value i, so each byte is distinct and a swapped byte or word shows up in the
// result; the record test relies on it too, expecting seed[31] to be 31.
constexpr Seed counting_seed() {
  Seed seed{};
  for (int i = 0; i < 32; ++i) {
    seed[i] = static_cast<uint8_t>(i);
  }
  return seed;
}
constexpr Seed kCountingSeed = counting_seed();

// Reinterprets the array's own storage as the C array reference the generator's functions take.
// Nothing is copied, so the result is valid only while `seed` lives.
const uint8_t (&bytes_of(const Seed& seed))[32] {
  return *reinterpret_cast<const uint8_t(*)[32]>(seed.data());
}

// The ratio counts clauses per thousand variables: 50 variables at 4260 give 50 x 4260 / 1000 =
// 213 clauses, and fractions are dropped.
Challenge generate(const Seed& seed, uint64_t num_variables, uint32_t ratio) {
  return generate_instance(bytes_of(seed), Track{num_variables, ratio});
}

Clause clause_at(const Challenge& challenge, uint64_t index) {
  const auto& clause = challenge.clauses[index];
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so do not
  // compile in a function that returns a Clause.
  EXPECT_EQ(clause.size(), 3u);
  return {clause[0], clause[1], clause[2]};
}

// A XoshiroRng with the given state words (not all zero).
XoshiroRng rng_with_state(uint64_t s0, uint64_t s1, uint64_t s2, uint64_t s3) {
  uint8_t bytes[32];
  const uint64_t words[4] = {s0, s1, s2, s3};
  for (int i = 0; i < 32; ++i) {
    // Lays the words out little-endian, the order from_seed_bytes reads them in: byte 9, for
    // example, is bits 8 to 15 of s1.
    bytes[i] = static_cast<uint8_t>(words[i / 8] >> (8 * (i % 8)));
  }
  return XoshiroRng::from_seed_bytes(bytes);
}

// A XoshiroRng whose next draw_u64 is `output`: with s0 = 0 the output is
// s3 rotated left by 23.
XoshiroRng rng_with_next_output(uint64_t output) {
  // Rotates right by 23 to undo the generator's left rotation: an output of 1 needs s3 = 1 << 41,
  // which rotated left by 23 is bit 64, that is bit 0 again.
  const uint64_t s3 = output >> 23 | output << 41;
  // The two middle words do not enter the first output, but they keep the state from being all
  // zero when `output` is 0, and they shape the outputs that follow.
  return rng_with_state(0, 0x1234, 0x5678, s3);
}

// Runs `call`, which must fault, and returns the report it wrote.
template <class Call>
std::string fault_report(Call call) {
  testing::internal::CaptureStderr();
  bool faulted = false;
  try {
    call();
  } catch (const zelk::support::Fault&) {
    faulted = true;
  }
  // Read after the catch, so the text holds what was written to stderr before the throw; it also
  // ends the capture, which gtest requires before the next one can start.
  std::string report = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(faulted) << "no fault was raised";
  return report;
}

// ---- ChaCha12Stream and derive_instance_rng ----------------------------------

TEST(ChaCha12Stream, ZeroKeyGivesThePublishedKeystream) {
  ChaCha12Stream stream(bytes_of(kZeroSeed));
  EXPECT_EQ(stream.next_word(), 0x6a9af49bu);
  EXPECT_EQ(stream.next_word(), 0x53f95507u);
  EXPECT_EQ(stream.next_word(), 0x12ce1f81u);
  EXPECT_EQ(stream.next_word(), 0xd583265fu);
}

TEST(ChaCha12Stream, LaterRefillsContinueWithBlockFour) {
  // Words 64 and 95 are block 4's word 0 and block 5's word 15 of the same
  // keystream: a refill that did not advance the counter, or stored its
  // blocks out of order, gives other words.
  ChaCha12Stream stream(bytes_of(kZeroSeed));
  // A ChaCha block is 16 words, so 64 draws use up blocks 0 to 3. The second loop discards words
  // 65 to 94, which leaves word 95 = 5 x 16 + 15 as the next one.
  for (int i = 0; i < 64; ++i) {
    stream.next_word();
  }
  EXPECT_EQ(stream.next_word(), 0xdf2cb7f4u);
  for (int i = 65; i < 95; ++i) {
    stream.next_word();
  }
  EXPECT_EQ(stream.next_word(), 0x76004f3cu);
}

TEST(DeriveInstanceRng, ZeroSeedKnownAnswers) {
  const uint8_t expected_bytes[32] = {0x9b, 0x07, 0x81, 0x5f, 0x04, 0x49, 0x7e, 0x2e,
                                      0x05, 0xd2, 0x2c, 0xac, 0x3a, 0xa0, 0x61, 0x41,
                                      0x0b, 0x20, 0x86, 0x8c, 0xc6, 0x19, 0x15, 0x4c,
                                      0x42, 0xa1, 0xc6, 0x1b, 0xe9, 0x90, 0x27, 0x17};
  XoshiroRng rng = derive_instance_rng(bytes_of(kZeroSeed));
  // The whole state is compared before the first draw, since each draw advances it. A mismatch
  // here points at the derivation from the seed; one only in the draws below points at the output
  // step.
  EXPECT_EQ(rng, XoshiroRng::from_seed_bytes(expected_bytes));
  EXPECT_EQ(rng.draw_u64(), 0x253becd8ce23da87u);
  EXPECT_EQ(rng.draw_u64(), 0xc88fbccdd54ec58eu);
  EXPECT_EQ(rng.draw_u64(), 0xdf24b46ebe7ddb6cu);
}

// ---- XoshiroRng ------------------------------------------------------------------

TEST(XoshiroRng, FromWordZeroIsSplitMix64) {
  // The four state words are successive SplitMix64 outputs, starting from the given word as
  // SplitMix64's state.
  const XoshiroRng rng = XoshiroRng::from_word(0);
  EXPECT_EQ(rng.state_word(0), 0xe220a8397b1dcdafu);
  EXPECT_EQ(rng.state_word(1), 0x6e789e6aa1b965f4u);
  EXPECT_EQ(rng.state_word(2), 0x06c45d188009454fu);
  EXPECT_EQ(rng.state_word(3), 0xf88bb8a8724c81ecu);
}

// Xoshiro's step is built from xors, shifts and rotations, so an all-zero state would stay zero
// forever. Such a seed must be replaced, and this pins the replacement to the state from_word(0)
// gives.
TEST(XoshiroRng, AllZeroBytesTakeTheSplitMixState) {
  EXPECT_EQ(XoshiroRng::from_seed_bytes(bytes_of(kZeroSeed)), XoshiroRng::from_word(0));
}

TEST(XoshiroRng, SeedBytesAreLittleEndianWords) {
  const XoshiroRng rng = XoshiroRng::from_seed_bytes(bytes_of(kCountingSeed));
  EXPECT_EQ(rng.state_word(0), 0x0706050403020100u);
  // Word 3 comes from bytes 24 to 31, with byte 31 (0x1f) as its top byte.
  EXPECT_EQ(rng.state_word(3), 0x1f1e1d1c1b1a1918u);
}

TEST(XoshiroRng, DrawU32IsTheUpperHalfOfOneOutput) {
  XoshiroRng wide = derive_instance_rng(bytes_of(kZeroSeed));
  XoshiroRng narrow = wide;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(narrow.draw_u32(), static_cast<uint32_t>(wide.draw_u64() >> 32));
  }
  // Equal states after four draws each show that a 32-bit draw uses up a full 64-bit output.
  // Keeping the lower half for the next draw would leave `narrow` behind and change the instances
  // generated from a seed.
  EXPECT_EQ(narrow, wide);
}

// ---- RangeSampler and draw_sign ------------------------------------------------

struct SamplerCase {
  // The range is half open: `low` can be drawn, `high` cannot, so 1 and 11 give the ten values 1
  // to 10.
  int32_t low;
  int32_t high;
  uint32_t span;
  // The largest low half of draw x span that is accepted, 2^32 - 1 - (2^32 mod span). For span 10,
  // 2^32 mod 10 = 6, which gives 0xfffffff9. Spans 1 and 16 divide 2^32 evenly, so they reject
  // nothing.
  uint32_t zone;
};

class RangeSamplerShape : public testing::TestWithParam<SamplerCase> {};

TEST_P(RangeSamplerShape, SpanAndZone) {
  const SamplerCase& c = GetParam();
  const RangeSampler sampler(c.low, c.high);
  EXPECT_EQ(sampler.span(), c.span);
  EXPECT_EQ(sampler.zone(), c.zone);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, RangeSamplerShape,
    testing::Values(SamplerCase{1, 11, 10, 0xfffffff9}, SamplerCase{1, 2, 1, 0xffffffff},
                    SamplerCase{-8, 8, 16, 0xffffffff},
                    // 2^32 mod (2^32 - 1) = 1; the span itself wraps past INT32_MAX.
                    SamplerCase{INT32_MIN, INT32_MAX, 0xffffffff, 0xfffffffe},
                    SamplerCase{1, 2147483647, 2147483646, 0xfffffffb}));

TEST(RangeSampler, LowHalfAboveTheZoneRetriesWithTheNextOutput) {
  // 0x19999999 x 10 = 0x0_fffffffa: low half above the zone 0xfffffff9.
  XoshiroRng rng = rng_with_next_output(uint64_t{0x19999999} << 32);
  // Stands just past the output that must be rejected; `expected` goes one output further and ends
  // where the sampler should.
  XoshiroRng after_skip = rng;
  after_skip.draw_u64();
  XoshiroRng expected = after_skip;
  // The product needs 64 bits: its high half is the offset from the low end of the range, its low
  // half is what is compared with the zone. Were this second output rejected too, the sampler
  // would go on to a third and the expectations below would not apply.
  const uint64_t product = uint64_t{expected.draw_u32()} * 10;
  ASSERT_LE(static_cast<uint32_t>(product), 0xfffffff9u) << "second output must be accepted";

  const RangeSampler sampler(1, 11);
  EXPECT_EQ(sampler.draw(rng), static_cast<int32_t>(1 + (product >> 32)));
  EXPECT_EQ(rng, expected) << "the draw must consume exactly two outputs";
}

TEST(RangeSampler, AcceptedDrawIsLowPlusHighHalfAndConsumesOneOutput) {
  // 0xffffffff x 10 = 0x9_fffffff6: accepted, value 1 + 9.
  XoshiroRng rng = rng_with_next_output(uint64_t{0xffffffff} << 32);
  XoshiroRng expected = rng;
  expected.draw_u64();
  // This is the largest possible 32-bit draw, so it also shows that the top of the range is 10 and
  // that 11 is not reached.
  EXPECT_EQ(RangeSampler(1, 11).draw(rng), 10);
  EXPECT_EQ(rng, expected);
}

// With span 1 the result is known without a draw, yet skipping it would shift the whole stream
// after it. The Zero1x3000 instance depends on this: its signs are drawn after nine such variable
// draws.
TEST(RangeSampler, SingleValueRangeStillConsumesAnOutput) {
  XoshiroRng rng = derive_instance_rng(bytes_of(kZeroSeed));
  XoshiroRng expected = rng;
  const RangeSampler sampler(1, 2);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(sampler.draw(rng), 1);
    expected.draw_u64();
    EXPECT_EQ(rng, expected);
  }
}

TEST(RangeSampler, NegativeLowWrapsIntoRange) {
  XoshiroRng rng = derive_instance_rng(bytes_of(kCountingSeed));
  // The offset, 0 to 5, is added to -3 modulo 2^32, so the sum has to come back as a signed value
  // from -3 to 2.
  const RangeSampler sampler(-3, 3);
  for (int i = 0; i < 200; ++i) {
    const int32_t value = sampler.draw(rng);
    ASSERT_GE(value, -3);
    ASSERT_LT(value, 3);
  }
}

TEST(RangeSampler, EmptyRangeFaultsBeforeAnyDraw) {
  // The bounds must be compared as signed numbers, since the wrapped span alone does not reveal a
  // reversed range: INT32_MIN - INT32_MAX is 1 modulo 2^32, which looks like a range of one value.
  const std::pair<int32_t, int32_t> ranges[] = {{1, 1}, {5, 1}, {INT32_MAX, INT32_MIN}, {0, -1}};
  for (const auto& range : ranges) {
    const std::string report =
        fault_report([&] { RangeSampler sampler(range.first, range.second); });
    EXPECT_NE(report.find("empty range"), std::string::npos)
        << range.first << ".." << range.second << ": " << report;
  }
}

TEST(DrawSign, TopBitDecidesAndOneOutputIsConsumed) {
  // The first and third outputs differ in all bits but lie next to each other around the top bit's
  // threshold; the output 1 has only its lowest bit set and still gives -1, so the low bit plays
  // no part.
  const std::pair<uint64_t, int32_t> cases[] = {
      {0x8000000000000000, 1}, {0xffffffffffffffff, 1}, {0x7fffffffffffffff, -1}, {1, -1}};
  for (const auto& [output, sign] : cases) {
    XoshiroRng rng = rng_with_next_output(output);
    XoshiroRng expected = rng;
    // Checks the helper first: if the forced output were not the next one drawn, the sign below
    // would be tested against the wrong bits.
    ASSERT_EQ(expected.draw_u64(), output);
    EXPECT_EQ(draw_sign(rng), sign) << std::hex << output;
    EXPECT_EQ(rng, expected);
  }
}

// ---- generate_instance: known answers --------------------------------------------

struct KnownInstance {
  const char* name;
  Seed seed;
  uint64_t num_variables;
  uint32_t ratio;
  uint64_t num_clauses;
  std::vector<Clause> first;
  // Matched against the end of the clause list, so that a stream drifting apart midway is noticed;
  // left empty for instances whose `first` already says enough.
  std::vector<Clause> last;
};

class GeneratorKnownAnswer : public testing::TestWithParam<KnownInstance> {};

TEST_P(GeneratorKnownAnswer, Clauses) {
  const KnownInstance& known = GetParam();
  const Challenge challenge = generate(known.seed, known.num_variables, known.ratio);
  // Must stop the test on a mismatch, because the loops below index the clauses by the expected
  // count.
  ASSERT_EQ(challenge.clauses.size(), known.num_clauses);
  for (size_t i = 0; i < known.first.size(); ++i) {
    EXPECT_EQ(clause_at(challenge, i), known.first[i]) << "clause " << i;
  }
  for (size_t i = 0; i < known.last.size(); ++i) {
    // Aligns `last` with the end of the list: with 213 clauses and two entries, they are compared
    // with clauses 211 and 212.
    const uint64_t index = known.num_clauses - known.last.size() + i;
    EXPECT_EQ(clause_at(challenge, index), known.last[i]) << "clause " << index;
  }
  EXPECT_EQ(challenge.num_variables, known.num_variables);
  EXPECT_TRUE(std::equal(known.seed.begin(), known.seed.end(), challenge.seed));
}

// The names become part of the test names, so gtest needs them unique and made of letters, digits
// and underscores. Zero1x3000 also shows that a clause may name one variable several times, in
// both signs: the three variables are drawn independently.
INSTANTIATE_TEST_SUITE_P(
    Instances, GeneratorKnownAnswer,
    testing::Values(
        KnownInstance{"Zero50x4260",
                      kZeroSeed,
                      50,
                      4260,
                      213,
                      {{8, -40, 44}, {47, -46, -44}, {-11, -49, 10}, {35, -45, -20}},
                      {{19, 23, -14}, {50, -11, 6}}},
        KnownInstance{"Zero37x28", kZeroSeed, 37, 28, 1, {{6, 29, 33}}, {}},
        KnownInstance{
            "Zero1x3000", kZeroSeed, 1, 3000, 3, {{1, 1, -1}, {1, -1, 1}, {-1, -1, -1}}, {}},
        KnownInstance{
            "Zero10x300", kZeroSeed, 10, 300, 3, {{2, 8, -9}, {10, -10, 9}, {-3, -10, -2}}, {}},
        KnownInstance{
            "Counting10x300", kCountingSeed, 10, 300, 3, {{-5, 1, 7}, {1, 3, 7}, {7, 4, -3}}, {}},
        // Same variables as above, other signs: every sign follows the last
        // variable, so the signs depend on the clause count.
        KnownInstance{"Counting10x4267",
                      kCountingSeed,
                      10,
                      4267,
                      42,
                      {{-5, 1, 7}, {-1, 3, -7}, {7, -4, -3}},
                      {}}),
    [](const testing::TestParamInfo<KnownInstance>& info) { return info.param.name; });

TEST(Generator, ClausesHoldExactlyThreeLiteralsInRange) {
  const Challenge challenge = generate(kCountingSeed, 50, 4260);
  // Capacity, not just size: the list is reserved once at its exact length, and the expected
  // memory counters further down count on that.
  EXPECT_EQ(challenge.clauses.capacity(), 213u);
  for (const auto& clause : challenge.clauses) {
    ASSERT_EQ(clause.capacity(), 3u);
    for (int32_t literal : clause) {
      ASSERT_NE(literal, 0);
      ASSERT_LE(literal < 0 ? -literal : literal, 50);
    }
  }
}

TEST(Generator, RecordViewSharesTheChallengeWords) {
  Challenge challenge = generate(kCountingSeed, 10, 300);
  const zelk_challenge& record = challenge.record();
  // The record is the Challenge object itself seen through the ABI type, not a copy, so the order
  // and size of the Challenge's members must keep matching zelk_challenge.
  EXPECT_EQ(static_cast<const void*>(&record), static_cast<const void*>(&challenge));
  EXPECT_EQ(record.clauses.capacity, challenge.clauses.capacity());
  EXPECT_EQ(record.clauses.length, 3u);
  EXPECT_EQ(record.clauses.data[2].capacity, 3u);
  EXPECT_EQ(record.clauses.data[2].length, 3u);
  EXPECT_EQ(record.clauses.data[2].data, challenge.clauses[2].data());
  EXPECT_EQ(record.seed[31], 31);
  EXPECT_EQ(record.num_variables, 10u);
}

// ---- generate_instance: clause counts ----------------------------------------

TEST(ClauseCount, RoundsLikeDoublePrecision) {
  struct Case {
    uint64_t num_variables;
    uint32_t ratio;
    uint64_t expected;
  };
  // The product is formed in double and truncated. 2^53 + 1 has no exact double and becomes 2^53;
  // 2^32 + 5 at ratio 1 gives 4294967.301, so 4294967, where its low word alone would give 0.
  const Case cases[] = {
      {37, 27, 0},                          // 0.999
      {37, 28, 1},                          // 1.036
      {50, 4260, 213},                      // exact
      {1000000, 4267, 4267000},             // exact
      {(1ULL << 32) + 5, 1, 4294967},       // the whole 64-bit value counts
      {(1ULL << 53) + 1, 1000, 1ULL << 53}, // the count is converted to double first
      {UINT64_MAX, UINT32_MAX, UINT64_MAX}, // saturates
      {UINT64_MAX, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clause_count(Track{c.num_variables, c.ratio}), c.expected)
        << c.num_variables << " x " << c.ratio;
  }
}

// ---- generate_instance: faults and accepted edges ----------------------------

struct FaultCase {
  const char* name;
  uint64_t num_variables;
  uint32_t ratio;
  // A piece of text that must occur in the fault report, not the whole report.
  const char* report;
};

class GeneratorFault : public testing::TestWithParam<FaultCase> {};

TEST_P(GeneratorFault, FaultsBeforeReservingAnything) {
  const FaultCase& c = GetParam();
  // The counters are globals that earlier tests may have moved. The total only grows, so finding
  // it still 0 afterwards also rules out a reservation that was made and then released.
  __total_memory_usage = 0;
  __curr_memory_usage = 0;
  const std::string report = fault_report([&] { generate(kZeroSeed, c.num_variables, c.ratio); });
  EXPECT_NE(report.find(c.report), std::string::npos) << report;
  EXPECT_EQ(__total_memory_usage, 0u);
  EXPECT_EQ(__curr_memory_usage, 0);
}

// V is the low 32 bits of the count read as signed, and the sampler's range is 1 to V + 1. So
// 2147483647 wraps to a negative bound and 0xffffffff is -1, giving the bound 0. Ratio 0 shows the
// range is checked even without clauses. The last two rows add 5 for a usable V; it vanishes when
// the count becomes a double.
INSTANTIATE_TEST_SUITE_P(
    Tracks, GeneratorFault,
    testing::Values(FaultCase{"NoVariables", 0, 4267, "empty range"},
                    FaultCase{"VPlusOneWraps", 2147483647, 0, "empty range"},
                    FaultCase{"NegativeV", 2147483648, 0, "empty range"},
                    FaultCase{"LowWordZero", 1ULL << 32, 4267, "empty range"},
                    FaultCase{"LowWordAllOnes", 0xffffffff, 0, "empty range"},
                    // 2^62 clauses: three entries each exceed 2^63 - 1.
                    FaultCase{"TableShape", (1ULL << 62) + 5, 1000, "table shape too large"},
                    // 2^61 clauses: 3 x 2^61 entries fit the shape, 12 x 2^61 bytes do not.
                    FaultCase{"CapacityOverflow", (1ULL << 61) + 5, 1000, "capacity overflow"}),
    [](const testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

TEST(Generator, NoClausesKeepsSeedAndVariableCount) {
  struct Case {
    uint64_t num_variables;
    uint32_t ratio;
  };
  // 2147483646 is the largest V that works, as V + 1 is then INT32_MAX; one more is the
  // VPlusOneWraps fault.
  const Case cases[] = {{37, 27}, {50, 0}, {2147483646, 0}, {(1ULL << 32) + 5, 0}};
  for (const Case& c : cases) {
    const Challenge challenge = generate(kCountingSeed, c.num_variables, c.ratio);
    EXPECT_TRUE(challenge.clauses.empty());
    EXPECT_EQ(challenge.clauses.capacity(), 0u) << "nothing is reserved without clauses";
    EXPECT_EQ(challenge.num_variables, c.num_variables);
    EXPECT_TRUE(std::equal(kCountingSeed.begin(), kCountingSeed.end(), challenge.seed));
  }
}

TEST(Generator, HighWordsCountClausesButNotVariables) {
  // V = 5 from the low word; the clause count from all 64 bits.
  const uint64_t num_variables = (1ULL << 32) + 5;
  const Challenge challenge = generate(kZeroSeed, num_variables, 1);
  ASSERT_EQ(challenge.clauses.size(), 4294967u);
  EXPECT_EQ(challenge.num_variables, num_variables);
  // Indexed by variable, so slot 0 stays unused. The range assertions in the loop must come before
  // the write to it.
  bool seen[6] = {};
  for (const auto& clause : challenge.clauses) {
    for (int32_t literal : clause) {
      const int32_t variable = literal < 0 ? -literal : literal;
      ASSERT_GE(variable, 1);
      ASSERT_LE(variable, 5);
      seen[variable] = true;
    }
  }
  for (int variable = 1; variable <= 5; ++variable) {
    EXPECT_TRUE(seen[variable]) << "variable " << variable << " never drawn";
  }
}

// ---- generate_instance: memory counters --------------------------------------
// The reservations, in order: variable table (12 n bytes), sign table
// (12 n), release of the sign table, clause list (24 max(n, 4)), n clauses
// of 12 bytes, release of the variable table. The peak is sampled before
// each request, so it is reached just before the last clause.

class GeneratorMemory : public testing::Test {
protected:
  void SetUp() override {
    __total_memory_usage = 0;
    __curr_memory_usage = 0;
    // The peak only rises, so one left by an earlier, larger instance would hide the peak of this
    // one.
    __max_memory_usage = 0;
  }
};

TEST_F(GeneratorMemory, CountersFollowTheReservations) {
  struct Case {
    uint64_t num_variables;
    uint32_t ratio;
    uint64_t total;
    int64_t peak;
    int64_t held; // by the returned Challenge
  };
  // Traced for 10 x 300: 36 + 36 for the tables, back to 36, then 132 with the list. Two clauses
  // make 156, the last sampled value; the third brings 168, and releasing the variable table
  // leaves 132 held.
  const Case cases[] = {
      {37, 27, 0, 0, 0},              // no clauses: nothing reserved
      {37, 28, 132, 108, 108},        // 1 clause: 12 + 12 + 96 + 12
      {10, 300, 204, 156, 132},       // 3 clauses: 36 + 36 + 96 + 3 x 12
      {50, 4260, 12780, 10212, 7668}, // 213 clauses: the list is 24 x 213
  };
  for (const Case& c : cases) {
    // gtest calls SetUp once per test, not once per case, so each case clears the counters itself.
    SetUp();
    {
      // The inner scope destroys the Challenge before the checks after it, which need its memory
      // already released.
      const Challenge challenge = generate(kZeroSeed, c.num_variables, c.ratio);
      EXPECT_EQ(__total_memory_usage, c.total) << c.num_variables << " x " << c.ratio;
      EXPECT_EQ(__max_memory_usage, c.peak) << c.num_variables << " x " << c.ratio;
      EXPECT_EQ(__curr_memory_usage, c.held) << c.num_variables << " x " << c.ratio;
    }
    EXPECT_EQ(__curr_memory_usage, 0) << "releasing the Challenge returns every byte";
    // Releasing lowers the current count but not the total, which sums up the requests.
    EXPECT_EQ(__total_memory_usage, c.total);
  }
}

} // namespace
