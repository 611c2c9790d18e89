// The counting allocator, the growable array and faults: the memory counters
// are observable by hosts, so the exact requests matter.
#include "support/array.h"
#include "support/call_heap.h"
#include "support/counting_allocator.h"
#include "support/error_value.h"
#include "support/fault.h"
#include "support/slice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using zelk::support::Array;
using zelk::support::Fault;

// Checks to the byte how requests, reallocations and releases move three global counters: bytes
// held, bytes requested so far and the peak. Most counter tests start from zero, call the
// allocator or the growable array built on it, and compare a snapshot. Growth adds its difference
// to the total, shrinking and releasing leave the total alone, and the peak is raised just before
// a request, so it lags behind the newest one. Tallies must end where single updates would. The
// heap tests repeat allocator calls with a heap installed by a scope, and the fault tests expect
// an exception and a report on stderr.
struct Counters {
  int64_t current;
  uint64_t total;
  int64_t peak;
  bool operator==(const Counters&) const = default;
};

// Copies the globals, so a snapshot stays as it was while later calls move them. The braces fill
// the fields in declaration order: current, total, peak.
Counters counters() {
  return {__curr_memory_usage, __total_memory_usage, __max_memory_usage};
}

// The counters are globals that outlive a test, so SetUp clears what earlier tests left. set()
// also lets a table row begin from any state, even one with a peak below the bytes held.
class CountersTest : public ::testing::Test {
protected:
  void SetUp() override { set({0, 0, 0}); }

  static void set(const Counters& c) {
    __curr_memory_usage = c.current;
    __total_memory_usage = c.total;
    __max_memory_usage = c.peak;
  }
};

TEST_F(CountersTest, PeakIsSampledBeforeEachRequest) {
  void* a = zelk::support::allocate(100, 8);
  EXPECT_EQ(counters(), (Counters{100, 100, 0}));
  void* b = zelk::support::allocate(50, 8);
  // The second request samples the 100 bytes held before it and then adds its 50. The 150 bytes
  // held afterwards do not reach the peak, because no further request samples them and a release
  // does not.
  EXPECT_EQ(counters(), (Counters{150, 150, 100}));
  zelk::support::release(a, 100, 8);
  zelk::support::release(b, 50, 8);
  EXPECT_EQ(counters(), (Counters{0, 150, 100}));
}

TEST_F(CountersTest, ShrinkingLowersCurrentOnlyAndSamplesPeakBefore) {
  void* block = zelk::support::allocate(64, 8);
  block = zelk::support::reallocate(block, 64, 8, 16);
  // The peak takes the 64 bytes held before the call, then current drops by 48 to 16. The total
  // stays at 64, since shrinking requests nothing new.
  EXPECT_EQ(counters(), (Counters{16, 64, 64}));
  zelk::support::release(block, 16, 8);
}

TEST_F(CountersTest, ReleasingUncountedStorageGoesNegativeWithoutRaisingPeak) {
  void* foreign = std::malloc(40);
  zelk::support::release(foreign, 40, 1);
  void* block = zelk::support::allocate(8, 8);
  // The release takes current from 0 to -40. The request then samples max(0, -40), which leaves
  // the peak at 0, and adds 8 to reach -32. This is why current and peak are signed.
  EXPECT_EQ(counters(), (Counters{-32, 8, 0}));
  zelk::support::release(block, 8, 8);
}

// A tally leaves the counters exactly as the same updates made one by one,
// from any starting point, also when another structure releases storage
// before the tally applies (a fault unwinding).
TEST_F(CountersTest, ATallyLeavesWhatItsUpdatesOneByOneWould) {
  // For a reallocation, size is the old size and new_size the one it changes to; the other kinds
  // leave new_size at 0.
  struct Update {
    char kind; // 'a'llocation, 'r'eallocation, 'f'ree (release)
    size_t size;
    size_t new_size = 0;
  };
  struct Case {
    const char* name;
    Counters start;
    std::vector<Update> updates;
  };
  // Traced for "requests only": from 100 held, the three requests sample 100, 132 and 196, so the
  // row ends with 204 held, a total of 204 and a peak of 196. In "peak from the middle" the 100
  // bytes are gone before the next request samples, so the peak stays 0.
  const Case cases[] = {
      {"requests only", {100, 100, 40}, {{'a', 32}, {'a', 64}, {'a', 8}}},
      {"a pick's array",
       {500, 900, 700},
       {{'a', 32}, {'r', 32, 64}, {'f', 64}, {'a', 32}, {'f', 32}}},
      {"peak from the middle", {0, 0, 0}, {{'a', 100}, {'f', 100}, {'a', 10}, {'f', 10}}},
      {"shrinking and zero bytes", {10, 10, 10}, {{'a', 64}, {'r', 64, 16}, {'a', 0}, {'f', 16}}},
      {"releases only", {300, 300, 300}, {{'f', 100}, {'f', 50}}},
      {"nothing", {7, 7, 7}, {}},
  };
  for (const Case& c : cases) {
    for (const bool release_between : {false, true}) {
      set(c.start);
      for (const Update& u : c.updates) {
        if (u.kind == 'a') {
          zelk::support::count_allocation(u.size);
        } else if (u.kind == 'r') {
          zelk::support::count_reallocation(u.size, u.new_size);
        } else {
          zelk::support::count_release(u.size);
        }
      }
      // Here the foreign release comes after the updates, while in the tally's run below it comes
      // before the tally has been applied. Both must end alike, so the tally's peak has to count
      // from what was held before that release. In "requests only" the peak is 100 + 96 = 196;
      // counting from the 95 left after the release would give 191.
      if (release_between) {
        zelk::support::count_release(5);
      }
      const Counters one_by_one = counters();

      set(c.start);
      {
        // The tally lives in its own block, so its destructor has run before the counters are
        // compared.
        zelk::support::CountTally tally;
        for (const Update& u : c.updates) {
          if (u.kind == 'a') {
            tally.allocation(u.size);
          } else if (u.kind == 'r') {
            tally.reallocation(u.size, u.new_size);
          } else {
            tally.release(u.size);
          }
        }
        if (release_between) {
          zelk::support::count_release(5);
        }
      }
      EXPECT_EQ(counters(), one_by_one) << c.name << (release_between ? ", released between" : "");
    }
  }
}

// A run summed by its owner (its requests' bytes, what it held before the
// last, its releases) leaves what its requests and releases one by one
// would, also behind an update of the same tally: as a clause list's run
// of opened, kept and discarded clauses.
TEST_F(CountersTest, ASummedRunLeavesWhatItsUpdatesOneByOneWould) {
  struct Case {
    const char* name;
    Counters start;
    std::vector<int64_t> run; // requests, and releases as negative sizes
  };
  // One sample before the last request can stand for the whole run because, in these rows, no
  // earlier request finds more of the run's bytes held than the last one does.
  const Case cases[] = {
      {"requests only", {100, 100, 150}, {32, 64, 8}},
      {"one request", {0, 0, 0}, {12}},
      {"discarded between", {40, 40, 40}, {12, -12, 8, 12, -12, 4}},
      {"released after the last", {500, 900, 400}, {12, 12, -12}},
      {"peak above the run", {10, 10, 1000}, {8, 8}},
      {"nothing", {7, 7, 7}, {}},
  };
  for (const Case& c : cases) {
    for (const bool behind_another : {false, true}) {
      set(c.start);
      // The 24 bytes are held when the run starts, so the run's samples must include them. With
      // "nothing" the expected state is 31 held, 31 total and a peak of 7: an empty run must not
      // sample, or the peak would become 31.
      if (behind_another) {
        zelk::support::count_allocation(24);
      }
      for (const int64_t size : c.run) {
        if (size > 0) {
          zelk::support::count_allocation(static_cast<size_t>(size));
        } else {
          zelk::support::count_release(static_cast<size_t>(-size));
        }
      }
      const Counters one_by_one = counters();

      size_t bytes = 0;
      size_t released = 0;
      size_t before_last = 0;
      for (const int64_t size : c.run) {
        if (size > 0) {
          // Taken before the request is added, as the peak is sampled before a request. For 12,
          // -12, 8, 12, -12, 4 the last request finds 20 + 12 - 24 = 8 bytes held, so from 40 the
          // peak is 48; bytes ends at 36 and released at 24. The subtraction cannot wrap, because
          // a run releases no more than it has requested.
          before_last = bytes - released;
          bytes += static_cast<size_t>(size);
        } else {
          released += static_cast<size_t>(-size);
        }
      }
      set(c.start);
      {
        zelk::support::CountTally tally;
        if (behind_another) {
          tally.allocation(24);
        }
        tally.requests(bytes, before_last);
        if (released != 0) {
          tally.release(released);
        }
      }
      EXPECT_EQ(counters(), one_by_one) << c.name << (behind_another ? ", behind another" : "");
    }
  }
}

// 256 is more than malloc and realloc promise, so the move to 1000 bytes must keep the alignment
// by other means. The counts are those of an ordinary block: 100 and then 900 more make the total
// 1000, with the peak sampled at 100. The release has to name the new size.
TEST_F(CountersTest, LargeAlignmentsAreHonoured) {
  void* block = zelk::support::allocate_zeroed(100, 256);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 256, 0u);
  EXPECT_EQ(static_cast<unsigned char*>(block)[99], 0);
  block = zelk::support::reallocate(block, 100, 256, 1000);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 256, 0u);
  zelk::support::release(block, 1000, 256);
  EXPECT_EQ(counters(), (Counters{0, 1000, 100}));
}

// element_size selects the element type to test with. capacity counts elements, while total counts
// bytes.
struct GrowthCase {
  const char* name;
  uint64_t element_size;
  uint64_t pushes;
  uint64_t capacity;
  uint64_t total; // bytes requested on the way
};

// Expects the counters to be zero on entry. It reads them while the array is alive; the array is
// destroyed on return, which lets the caller check that current is back to 0. Five pushes of eight
// bytes request 32 for four elements and 32 more for eight, so total and current are both 64.
template <class T>
void check_growth(const GrowthCase& c) {
  Array<T> array;
  for (uint64_t i = 0; i < c.pushes; ++i) {
    array.push(T{});
  }
  EXPECT_EQ(array.capacity(), c.capacity) << c.name;
  EXPECT_EQ(__total_memory_usage, c.total) << c.name;
  EXPECT_EQ(__curr_memory_usage, static_cast<int64_t>(c.capacity * sizeof(T))) << c.name;
}

TEST_F(CountersTest, GrowthDoublesFromTheMinimumCapacity) {
  const GrowthCase cases[] = {
      {"one byte: first push takes 8", 1, 1, 8, 8},
      {"one byte: ninth push doubles", 1, 9, 16, 16},
      {"four bytes: first push takes 4", 4, 1, 4, 16},
      {"eight bytes: 4 -> 8 adds 32", 8, 5, 8, 64},
  };
  for (const GrowthCase& c : cases) {
    // A release does not lower the total, so without this reset the second row would find 8 + 16 =
    // 24 instead of 16.
    SetUp();
    switch (c.element_size) {
    case 1:
      check_growth<uint8_t>(c);
      break;
    case 4:
      check_growth<int32_t>(c);
      break;
    default:
      check_growth<uint64_t>(c);
      break;
    }
    EXPECT_EQ(__curr_memory_usage, 0) << c.name << ": released on destruction";
  }
}

TEST_F(CountersTest, GrowingFromFourToEightSamplesPeakBeforeTheAddition) {
  Array<uint64_t> array = Array<uint64_t>::with_capacity(4);
  for (int i = 0; i < 4; ++i) {
    array.push(1);
  }
  array.push(2);
  // The first four pushes fit the 32 bytes reserved at creation and request nothing. The fifth
  // samples those 32 and adds another 32.
  EXPECT_EQ(counters(), (Counters{64, 64, 32}));
}

TEST_F(CountersTest, ExactCapacityCreationAndZeroByteRequests) {
  {
    auto filled = Array<uint64_t>::filled(3, 7);
    auto zeroed = Array<uint8_t>::filled(5, 0);
    auto empty = Array<uint64_t>::with_capacity(0);
    auto none = Array<Array<int32_t>>::defaulted(0);
    EXPECT_EQ(filled.capacity(), 3u);
    EXPECT_EQ(filled[2], 7u);
    EXPECT_EQ(zeroed.capacity(), 5u);
    EXPECT_EQ(zeroed[4], 0);
    EXPECT_EQ(empty.capacity(), 0u);
    EXPECT_NE(empty.data(), nullptr) << "placeholder, never null";
    // The two filled arrays take 3 * 8 = 24 and 5 bytes, and the second request samples the 24.
    // The zero-capacity arrays come after 29 bytes are held, so a peak of 24 shows that they do
    // not even sample.
    EXPECT_EQ(counters(), (Counters{29, 29, 24}));
  }
  EXPECT_EQ(__curr_memory_usage, 0);
}

TEST_F(CountersTest, ShrinkToFitReallocatesToTheLength) {
  Array<int32_t> array = Array<int32_t>::with_capacity(16);
  array.push(1);
  array.push(2);
  array.shrink_to_fit();
  EXPECT_EQ(array.capacity(), 2u);
  // Sixteen elements take 64 bytes and the two kept need 8. The call samples the 64 before current
  // falls, and the total does not change.
  EXPECT_EQ(counters(), (Counters{8, 64, 64}));
  EXPECT_EQ(array[1], 2);
}

TEST_F(CountersTest, CapacityOverflowFaultsBeforeAnyCounterUpdate) {
  EXPECT_THROW(Array<uint8_t>::with_capacity(uint64_t{1} << 63), Fault);
  // 2^62 elements of four bytes make 2^64 bytes, which wraps to 0 in 64 bits, so the size has to
  // be checked without trusting the wrapped product. The line above asks for 2^63 bytes, one more
  // than a signed 64-bit count can hold.
  EXPECT_THROW(Array<int32_t>::with_capacity(uint64_t{1} << 62), Fault);
  EXPECT_THROW(Array<uint8_t>::filled(UINT64_MAX, 0), Fault);
  Array<uint64_t> array;
  EXPECT_THROW(array.reserve(UINT64_MAX), Fault);
  EXPECT_EQ(counters(), (Counters{0, 0, 0}));
  EXPECT_NO_THROW(Array<uint8_t>::with_capacity(0));
}

TEST_F(CountersTest, NestedArraysReleaseEverything) {
  {
    Array<Array<int32_t>> clauses;
    for (int i = 0; i < 10; ++i) {
      Array<int32_t> clause;
      clause.push(i);
      // The move hands the storage over, so the emptied clause must not release it at the end of
      // the loop body. A block released twice or leaked while the outer array grows would leave
      // current different from 0.
      clauses.push(std::move(clause));
    }
    EXPECT_EQ(clauses[9][0], 9);
  }
  EXPECT_EQ(__curr_memory_usage, 0);
}

TEST(Faults, OutOfBoundsIndexReportsLengthAndIndex) {
  Array<int32_t> array;
  array.push(5);
  // Capturing starts before the faulting call because the report is written to stderr on the way
  // to the throw; the exception itself is not examined.
  testing::internal::CaptureStderr();
  EXPECT_THROW(array[3], Fault);
  const std::string report = testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("thread 'main'"), std::string::npos) << report;
  EXPECT_NE(report.find("support/array.h:"), std::string::npos) << report;
  EXPECT_NE(report.find("the len is 1 but the index is 3"), std::string::npos) << report;
}

TEST(Faults, HostArraysWithLengthBeyondCapacityAreRefused) {
  int32_t literals[2] = {1, 2};
  const zelk_clause good{2, literals, 2};
  // The first number is the capacity and the last the length. Address 4 is a non-null, aligned
  // placeholder that must not be read: the empty clause has no elements, and the malformed one has
  // to be refused before its five are touched.
  const zelk_clause empty{0, reinterpret_cast<int32_t*>(4), 0};
  const zelk_clause malformed{0, reinterpret_cast<int32_t*>(4), 5};
  EXPECT_EQ(zelk::support::Slice<int32_t>::of(good)[1], 2);
  EXPECT_TRUE(zelk::support::Slice<int32_t>::of(empty).empty());
  testing::internal::CaptureStderr();
  EXPECT_THROW(zelk::support::Slice<int32_t>::of(malformed), Fault);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("exceeds capacity"), std::string::npos);
}

TEST_F(CountersTest, ErrorValuesCarryTheirMessageInCountedStorage) {
  const zelk_error_value error = zelk::support::make_error_value("it went wrong");
  EXPECT_EQ(zelk::support::error_message(error), "it went wrong");
  EXPECT_GT(__curr_memory_usage, 0);
  // Comes after the message has been read, since it gives back the storage that holds it. It must
  // return as many bytes as were counted when the value was made.
  zelk::support::release_error_value(error);
  EXPECT_EQ(__curr_memory_usage, 0);
}

// One block taken through a chain of sizes (each a reallocation), filled
// with a pattern that every move must keep, at its alignment, then
// released.
Counters run_size_chain(const std::vector<size_t>& sizes, size_t alignment) {
  // Tests outside the fixture call this, and two runs compare equal only if both start from zero.
  // sizes must not be empty, as its first and last entries are used.
  __curr_memory_usage = 0;
  __total_memory_usage = 0;
  __max_memory_usage = 0;
  auto* block = static_cast<unsigned char*>(zelk::support::allocate(sizes[0], alignment));
  std::memset(block, 0xA5, sizes[0]);
  size_t kept = sizes[0];
  for (size_t i = 1; i < sizes.size(); ++i) {
    block = static_cast<unsigned char*>(
        zelk::support::reallocate(block, sizes[i - 1], alignment, sizes[i]));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u) << "moved to " << sizes[i];
    // Only the smaller of the two sizes survives a move: growing from 64 to 65 leaves 64 bytes to
    // check, shrinking from 4096 to 16 leaves 16. The new block is then refilled to its full size,
    // so the next move has a whole pattern to keep.
    kept = kept < sizes[i] ? kept : sizes[i];
    for (size_t b = 0; b < kept; ++b) {
      EXPECT_EQ(block[b], 0xA5) << "byte " << b << " after the move to " << sizes[i];
    }
    std::memset(block, 0xA5, sizes[i]);
    kept = sizes[i];
  }
  zelk::support::release(block, sizes.back(), alignment);
  return counters();
}

TEST(CallHeap, ServesRequestsWithTheSameCountsAndContents) {
  const struct {
    const char* name;
    std::vector<size_t> sizes;
    size_t alignment;
  } cases[] = {
      {"within one class", {12, 16}, 4},
      {"up through the classes", {8, 17, 64, 65, 4096}, 8},
      {"from the heap to the C library and back", {32, 4097, 100000, 24}, 8},
      {"shrinking across classes", {4096, 16}, 1},
      {"an alignment the heap does not serve", {64, 128}, 64},
  };
  for (const auto& c : cases) {
    // Runs before a heap is installed and gives the reference counts. The scope below is declared
    // after the heap, so it ends first and the heap outlives its own installation.
    const Counters plain = run_size_chain(c.sizes, c.alignment);
    zelk::support::CallHeap heap;
    const zelk::support::CallHeapScope scope(&heap);
    EXPECT_EQ(run_size_chain(c.sizes, c.alignment), plain) << c.name;
  }
}

// Blocks of a class lie side by side in a chunk, so a block grown past its
// class must move: written whole where it was, it would overrun the next.
TEST(CallHeap, AGrownBlockMovesAndLeavesItsNeighbourAlone) {
  for (const auto& [from, to] : {std::pair<size_t, size_t>{16, 17}, {16, 4096}, {2048, 2049}}) {
    zelk::support::CallHeap heap;
    const zelk::support::CallHeapScope scope(&heap);
    auto* grown = static_cast<unsigned char*>(zelk::support::allocate(from, 8));
    auto* neighbour = static_cast<unsigned char*>(zelk::support::allocate(from, 8));
    std::memset(neighbour, 0x5A, from);
    grown = static_cast<unsigned char*>(zelk::support::reallocate(grown, from, 8, to));
    // Writes the whole new size. Had the block grown from 16 to 17 bytes in place, this would
    // change the neighbour's first byte and the count below would be 15.
    std::memset(grown, 0xA5, to);
    EXPECT_EQ(std::count(neighbour, neighbour + from, 0x5A), static_cast<ptrdiff_t>(from))
        << from << " to " << to << " bytes";
    zelk::support::release(grown, to, 8);
    zelk::support::release(neighbour, from, 8);
  }
}

// A block shrunk into the heap takes only what fits: the C library's block
// it leaves is larger than the heap's block it lands in.
TEST(CallHeap, AShrunkBlockCopiesOnlyWhatFits) {
  zelk::support::CallHeap heap;
  const zelk::support::CallHeapScope scope(&heap);
  // The order sets up the landing place: the neighbour is taken right after this block, and this
  // block is then freed so that the shrunk one reuses it. Copying all 8192 bytes there would run
  // over the neighbour's pattern.
  void* landing = zelk::support::allocate(16, 8);
  auto* neighbour = static_cast<unsigned char*>(zelk::support::allocate(16, 8));
  std::memset(neighbour, 0x5A, 16);
  zelk::support::release(landing, 16, 8); // where the shrunk block goes
  auto* large = static_cast<unsigned char*>(zelk::support::allocate(8192, 8));
  std::memset(large, 0xA5, 8192);
  auto* shrunk = static_cast<unsigned char*>(zelk::support::reallocate(large, 8192, 8, 16));
  EXPECT_EQ(shrunk, landing);
  EXPECT_EQ(std::count(shrunk, shrunk + 16, 0xA5), 16);
  EXPECT_EQ(std::count(neighbour, neighbour + 16, 0x5A), 16);
  zelk::support::release(shrunk, 16, 8);
  zelk::support::release(neighbour, 16, 8);
}

TEST(CallHeap, ReleasedBlocksAreReusedAndOutsideAScopeNothingIs) {
  zelk::support::CallHeap heap;
  // Taken before the scope opens and given back after it closes, so the heap is involved in
  // neither call.
  void* outside = zelk::support::allocate(32, 8);
  {
    const zelk::support::CallHeapScope scope(&heap);
    void* first = zelk::support::allocate(32, 8);
    zelk::support::release(first, 32, 8);
    void* second = zelk::support::allocate(24, 8); // the same class
    EXPECT_EQ(second, first) << "a flip's short-lived list reuses its block";
    void* third = zelk::support::allocate(32, 8);
    EXPECT_NE(third, second) << "a block is handed out once until it is released";
    {
      // A null scope inside the heap's scope switches the heap off for a while. The block is taken
      // and returned within it, so both calls see the same setting.
      const zelk::support::CallHeapScope host(nullptr);
      void* host_side = zelk::support::allocate(32, 8);
      EXPECT_NE(host_side, first);
      zelk::support::release(host_side, 32, 8); // back to the C library
    }
    // The first block of the chunk, released last, holds a link to another
    // block: it must not share its bytes with the chunk's own.
    zelk::support::release(third, 32, 8);
    zelk::support::release(second, 24, 8);
  }
  zelk::support::release(outside, 32, 8); // allocated and released without a heap
}

} // namespace
