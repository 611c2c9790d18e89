// The profiling flavour's runtime: a call tree keyed by (parent node,
// function), a top node per thread, and the units charged between two hooks
// given to the node on top. Linked into profiling plug-ins only, and never
// instrumented.
//
// The units charged so far on a thread are its pending fuel plus what all
// commits took from the budget; a commit moves units from one to the other,
// so the sum changes only where blocks flush, wherever commits happen. The
// host sets the budget between calls, so the sum is taken afresh whenever a
// function is entered from the root.
//
// Storage comes straight from the kernel (mmap), never from the allocator
// whose requests the memory counters see: the profiling flavour must report
// what the plain one reports. The nodes' address range is reserved once,
// inaccessible, and opened a chunk at a time, so a node never moves and a
// reservation costs no data limit until it is used.
#include "profile_runtime.h"

#include "runtime.h"
#include "symbols.h"

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

#define ZELK_EXPORT __attribute__((visibility("default")))
#define ZELK_HIDDEN __attribute__((visibility("hidden")))
#define ZELK_SECTION_BOUND(bound)                                                                  \
  __asm__(ZELK_PROFILE_STRINGIFY(bound) ZELK_PROFILE_STRINGIFY(ZELK_PROFILE_FUNCTION_SECTION))

// The descriptors that the pass puts into the function section, bounded by
// the linker. Weak: a plug-in without an instrumented function has none.
extern "C" {
extern const zelk_profile_function profile_functions_start[] ZELK_SECTION_BOUND(__start_)
    __attribute__((weak, visibility("hidden")));
extern const zelk_profile_function profile_functions_stop[] ZELK_SECTION_BOUND(__stop_)
    __attribute__((weak, visibility("hidden")));
}

namespace {

// The root's storage until (or unless) the kernel gives the tree its own.
zelk_profile_node fallback_root = {ZELK_PROFILE_NO_NODE, ZELK_PROFILE_NO_NODE, 0, 0, 0, 0};

} // namespace

extern "C" ZELK_EXPORT zelk_fuel_profile __fuel_profile = {
    ZELK_PROFILE_VERSION, profile_functions_start, profile_functions_stop, &fallback_root, 1, 0,
    __profile_settle};

namespace {

// A token is the node a function entered (bits 0-31), a bit set when that
// node is its caller's (the function's own could not be kept), and the
// number of this thread's open frames with the function's own (bits 33-63).
constexpr uint64_t kMergedBit = uint64_t{1} << 32;
constexpr uint64_t kNodeMask = kMergedBit - 1;
constexpr unsigned kFramesShift = 33;
constexpr uint64_t kMaxFrames = (uint64_t{1} << (64 - kFramesShift)) - 1;

constexpr uint32_t kSlotCount = ZELK_PROFILE_MAX_NODES * 2; // load at most one half
constexpr size_t kNodeBytes = size_t{ZELK_PROFILE_MAX_NODES} * sizeof(zelk_profile_node);
constexpr size_t kSlotBytes = size_t{kSlotCount} * sizeof(uint32_t);
constexpr uint32_t kChunkNodes = 2048; // 64 KiB opened at a time

static_assert((kSlotCount & (kSlotCount - 1)) == 0, "the slot count is a power of two");
static_assert(ZELK_PROFILE_MAX_NODES % kChunkNodes == 0, "chunks tile the node range");

// The tree's storage; all of it is guarded by `tree_lock`.
struct TreeStorage {
  zelk_profile_node* nodes = nullptr; // kNodeBytes reserved
  uint32_t* slots = nullptr;          // node index + 1 per used slot, 0 when free
  uint32_t open_nodes = 0;            // nodes that may be written
  bool tried = false;                 // the kernel was asked (once)
};

TreeStorage storage;
bool tree_lock = false;

// Per thread: the node on top, the functions open (0 between calls), and
// the units charged up to the last hook.
__thread uint32_t top_node = 0;
__thread uint64_t open_frames = 0;
__thread uint64_t units_seen = 0;

class TreeLock {
public:
  TreeLock() {
    while (__atomic_exchange_n(&tree_lock, true, __ATOMIC_ACQUIRE)) {
      while (__atomic_load_n(&tree_lock, __ATOMIC_RELAXED)) {
      }
    }
  }
  TreeLock(const TreeLock&) = delete;
  TreeLock& operator=(const TreeLock&) = delete;
  ~TreeLock() { __atomic_store_n(&tree_lock, false, __ATOMIC_RELEASE); }
};

uint64_t units_charged_now() {
  const auto pending = static_cast<uint64_t>(__thread_local_fuel_used);
  const auto left = static_cast<uint64_t>(__atomic_load_n(&__fuel_remaining, __ATOMIC_RELAXED));
  return pending - left; // wraps as the budget does
}

// The same once a commit has overdrawn the budget and stopped the process:
// the commit took the pending units but the stop left them standing.
uint64_t units_charged_at_stop() {
  return 0 - static_cast<uint64_t>(__atomic_load_n(&__fuel_remaining, __ATOMIC_RELAXED));
}

// Gives the units charged since this thread's last hook to its top node.
void attribute_units() {
  const uint64_t now = units_charged_now();
  __fuel_profile.nodes[top_node].self_units += now - units_seen;
  units_seen = now;
}

void* map_memory(size_t bytes, int protection) {
  void* memory =
      mmap(nullptr, bytes, protection, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return memory == MAP_FAILED ? nullptr : memory;
}

// Reserves the node range and opens the slot table, once. Without them the
// tree stays the fallback root, which then takes every unit.
void open_storage() {
  if (storage.tried) {
    return;
  }
  storage.tried = true;
  auto* nodes = static_cast<zelk_profile_node*>(map_memory(kNodeBytes, PROT_NONE));
  auto* slots = static_cast<uint32_t*>(map_memory(kSlotBytes, PROT_READ | PROT_WRITE));
  if (nodes == nullptr || slots == nullptr ||
      mprotect(nodes, size_t{kChunkNodes} * sizeof(zelk_profile_node), PROT_READ | PROT_WRITE) !=
          0) {
    if (nodes != nullptr) {
      munmap(nodes, kNodeBytes);
    }
    if (slots != nullptr) {
      munmap(slots, kSlotBytes);
    }
    return;
  }
  storage.nodes = nodes;
  storage.slots = slots;
  storage.open_nodes = kChunkNodes;
  nodes[0] = *__fuel_profile.nodes;
  __atomic_store_n(&__fuel_profile.nodes, nodes, __ATOMIC_RELEASE);
}

// Room for one more node, opening the next chunk when needed.
bool room_for_node(uint64_t count) {
  if (storage.nodes == nullptr || count >= ZELK_PROFILE_MAX_NODES) {
    return false;
  }
  if (count < storage.open_nodes) {
    return true;
  }
  if (mprotect(storage.nodes + storage.open_nodes, size_t{kChunkNodes} * sizeof(zelk_profile_node),
               PROT_READ | PROT_WRITE) != 0) {
    return false;
  }
  storage.open_nodes += kChunkNodes;
  return true;
}

uint32_t slot_of(uint32_t parent, uint32_t function) {
  uint64_t key = (uint64_t{parent} << 32) | function;
  key ^= key >> 33;
  key *= 0xff51afd7ed558ccdULL;
  key ^= key >> 33;
  return static_cast<uint32_t>(key) & (kSlotCount - 1);
}

// The node of `function` entered from `parent`, made if new; `kMergedBit`
// when it cannot be kept.
uint64_t child_node(uint32_t parent, uint32_t function) {
  open_storage();
  zelk_profile_node* nodes = __fuel_profile.nodes;
  if (storage.slots == nullptr) {
    return kMergedBit;
  }
  uint32_t slot = slot_of(parent, function);
  while (storage.slots[slot] != 0) {
    const uint32_t index = storage.slots[slot] - 1;
    if (nodes[index].parent == parent && nodes[index].function == function) {
      return index;
    }
    slot = (slot + 1) & (kSlotCount - 1);
  }
  const uint64_t count = __fuel_profile.node_count;
  if (nodes[parent].depth >= ZELK_PROFILE_MAX_DEPTH || !room_for_node(count)) {
    return kMergedBit;
  }
  nodes[count] = {function, parent, nodes[parent].depth + 1, 0, 0, 0};
  storage.slots[slot] = static_cast<uint32_t>(count) + 1;
  __atomic_store_n(&__fuel_profile.node_count, count + 1, __ATOMIC_RELEASE);
  return count;
}

uint32_t function_index(const zelk_profile_function* function) {
  return static_cast<uint32_t>(function - __fuel_profile.functions);
}

} // namespace

extern "C" {

ZELK_HIDDEN uint64_t __profile_enter(const zelk_profile_function* function) {
  const TreeLock lock;
  if (open_frames == 0) {
    units_seen = units_charged_now(); // a new call: the budget may have been set anew
  } else {
    attribute_units();
  }
  if (open_frames < kMaxFrames) {
    ++open_frames;
  }
  const uint64_t frames = open_frames << kFramesShift;
  const uint64_t child = child_node(top_node, function_index(function));
  if (child & kMergedBit) {
    ++__fuel_profile.merged_entries;
    return frames | kMergedBit | top_node;
  }
  ++__fuel_profile.nodes[child].entries;
  top_node = static_cast<uint32_t>(child);
  return frames | child;
}

ZELK_HIDDEN void __profile_exit(uint64_t token) {
  const TreeLock lock;
  attribute_units();
  const auto node = static_cast<uint32_t>(token & kNodeMask);
  top_node = (token & kMergedBit) ? node : __fuel_profile.nodes[node].parent;
  open_frames = (token >> kFramesShift) - 1;
}

ZELK_HIDDEN void __profile_settle(void) {
  const TreeLock lock;
  if (open_frames == 0) {
    return; // between calls: nothing is pending, and the budget may be anew
  }
  const bool stopped = __atomic_load_n(&__fuel_remaining, __ATOMIC_RELAXED) < 0;
  const uint64_t now = stopped ? units_charged_at_stop() : units_charged_now();
  __fuel_profile.nodes[top_node].self_units += now - units_seen;
  units_seen = now;
}

ZELK_HIDDEN void __profile_landed(uint64_t token) {
  const TreeLock lock;
  attribute_units();
  top_node = static_cast<uint32_t>(token & kNodeMask);
  open_frames = token >> kFramesShift;
}
}
