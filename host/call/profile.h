// A fuel profile as zelk holds it: the call tree that a profiling plug-in
// kept (zelk/profile.h), with the functions its nodes name. It is the
// plug-in's own account, read in the plug-in's process and sent to zelk,
// so every count in it is the plug-in's word, bounded by the caps below.
#pragma once

#include "zelk/profile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zelk::host {

// What zelk reads of a profile at most. The runtime keeps to the node and
// depth bounds itself; names longer than the cap are cut.
inline constexpr size_t kProfileMaxNodes = ZELK_PROFILE_MAX_NODES;
inline constexpr uint32_t kProfileMaxDepth = ZELK_PROFILE_MAX_DEPTH;
inline constexpr size_t kProfileMaxFunctions = 16384;
inline constexpr size_t kProfileMaxNameBytes = 512;
// The encoded profile with every count at its cap (about 23 MB).
inline constexpr size_t kProfileEncodedNodeBytes = 24;
inline constexpr size_t kProfileMaxBytes = 32 + kProfileMaxNodes * kProfileEncodedNodeBytes +
                                           kProfileMaxFunctions * 2 * (2 + kProfileMaxNameBytes);

struct ProfileFunction {
  std::string name;   // demangled where the plug-in's symbol was mangled
  std::string source; // the file the function was compiled from
};

struct ProfileNode {
  uint32_t function = 0; // index into Profile::functions (unused for the root)
  uint32_t parent = 0;   // smaller than the node's own index (unused for the root)
  uint64_t self_units = 0;
  uint64_t entries = 0;
};

struct Profile {
  std::vector<ProfileFunction> functions;
  std::vector<ProfileNode> nodes; // nodes[0] is the root, outside every function
  uint64_t merged_entries = 0;    // entries the runtime merged into a shallower node
  bool cut = false;               // the plug-in's process cut names or nodes to the caps
};

} // namespace zelk::host
