/*
 * Turns a Profile into a flat run of bytes and back. The layout is a 17-byte header (two counts,
 * the merged entries, the cut flag), then the functions as length-prefixed texts, then 24 bytes
 * for each node. Encoder and decoder must name the fields in the same order and widths, as nothing
 * in the bytes marks them. Reader keeps the position while decoding, and every failure leaves
 * through Reader::fail as an exception.
 */
#include "profile_codec.h"

#include <cstring>
#include <stdexcept>

namespace zelk::host {
namespace {

// Little-endian words, as every target of ours stores them.
template <typename T>
void put(std::string& bytes, T value) {
  bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void put_text(std::string& bytes, const std::string& text) {
  // The cap of 512 fits the 16-bit length, so the cast loses nothing, and take_text refuses
  // anything longer.
  const size_t length = std::min(text.size(), kProfileMaxNameBytes);
  put<uint16_t>(bytes, static_cast<uint16_t>(length));
  bytes.append(text.data(), length);
}

class Reader {
public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  template <typename T>
  T take(const char* what) {
    T value{};
    // Copied rather than read through a cast pointer: after the 17-byte header and texts of any
    // length, a word may lie at an unaligned address.
    std::memcpy(&value, take_bytes(sizeof value, what).data(), sizeof value);
    return value;
  }

  std::string take_text(const char* what) {
    const auto length = take<uint16_t>(what);
    if (length > kProfileMaxNameBytes) {
      fail(std::string(what) + " longer than " + std::to_string(kProfileMaxNameBytes) + " bytes");
    }
    return std::string(take_bytes(length, what));
  }

  void expect_end() const {
    if (at_ != bytes_.size()) {
      fail(std::to_string(bytes_.size() - at_) + " bytes after the last node");
    }
  }

  [[noreturn]] static void fail(const std::string& why) {
    throw std::runtime_error("the plug-in's profile is malformed: " + why);
  }

private:
  std::string_view take_bytes(size_t count, const char* what) {
    // at_ never passes the end, so this subtraction cannot wrap, whereas at_ + count could for a
    // huge count.
    if (bytes_.size() - at_ < count) {
      fail(std::string("it ends inside ") + what);
    }
    const std::string_view taken = bytes_.substr(at_, count);
    at_ += count;
    return taken;
  }

  std::string_view bytes_;
  size_t at_ = 0;
};

void check_counts(uint32_t functions, uint32_t nodes) {
  if (functions > kProfileMaxFunctions) {
    Reader::fail(std::to_string(functions) + " functions, more than " +
                 std::to_string(kProfileMaxFunctions));
  }
  // Zero is refused because nodes[0] is the root and has to exist.
  if (nodes == 0 || nodes > kProfileMaxNodes) {
    Reader::fail(std::to_string(nodes) + " nodes, not 1 to " + std::to_string(kProfileMaxNodes));
  }
}

// Parents precede their children, so the tree has no cycle, and depth is
// bounded as the runtime bounds it.
void check_node(const Profile& profile, size_t index, std::vector<uint32_t>& depths) {
  const ProfileNode& node = profile.nodes[index];
  const std::string which = "node " + std::to_string(index);
  if (node.parent >= index) {
    Reader::fail(which + " has parent " + std::to_string(node.parent) + ", not an earlier node");
  }
  if (node.function >= profile.functions.size()) {
    Reader::fail(which + " names function " + std::to_string(node.function) + " of " +
                 std::to_string(profile.functions.size()));
  }
  // The parent comes earlier, so its depth is already final; the root has 0. With node 1 under
  // node 0 and node 2 under node 1, the depths are 0, 1, 2.
  depths[index] = depths[node.parent] + 1;
  if (depths[index] > kProfileMaxDepth) {
    Reader::fail(which + " is deeper than " + std::to_string(kProfileMaxDepth));
  }
}

} // namespace

// One function named "f" with source "a.c" and two nodes take 17 + (2 + 1) + (2 + 3) + 2 * 24 = 73
// bytes.
std::string encode_profile(const Profile& profile) {
  std::string bytes;
  put<uint32_t>(bytes, static_cast<uint32_t>(profile.functions.size()));
  put<uint32_t>(bytes, static_cast<uint32_t>(profile.nodes.size()));
  put<uint64_t>(bytes, profile.merged_entries);
  put<uint8_t>(bytes, profile.cut ? 1 : 0);
  for (const ProfileFunction& function : profile.functions) {
    put_text(bytes, function.name);
    put_text(bytes, function.source);
  }
  for (const ProfileNode& node : profile.nodes) {
    put<uint32_t>(bytes, node.function);
    put<uint32_t>(bytes, node.parent);
    put<uint64_t>(bytes, node.self_units);
    put<uint64_t>(bytes, node.entries);
  }
  return bytes;
}

Profile decode_profile(std::string_view bytes) {
  if (bytes.size() > kProfileMaxBytes) {
    Reader::fail(std::to_string(bytes.size()) + " bytes, more than " +
                 std::to_string(kProfileMaxBytes));
  }
  Reader reader(bytes);
  const auto function_count = reader.take<uint32_t>("the function count");
  const auto node_count = reader.take<uint32_t>("the node count");
  // Before the resizes below: a 32-bit count taken unchecked could ask for memory for billions of
  // entries from a message of a few bytes.
  check_counts(function_count, node_count);
  Profile profile;
  profile.merged_entries = reader.take<uint64_t>("the merged entries");
  profile.cut = reader.take<uint8_t>("the cut flag") != 0;
  profile.functions.resize(function_count);
  for (ProfileFunction& function : profile.functions) {
    function.name = reader.take_text("a function's name");
    function.source = reader.take_text("a function's source");
  }
  profile.nodes.resize(node_count);
  std::vector<uint32_t> depths(node_count, 0);
  for (size_t index = 0; index < node_count; ++index) {
    ProfileNode& node = profile.nodes[index];
    node.function = reader.take<uint32_t>("a node");
    node.parent = reader.take<uint32_t>("a node");
    node.self_units = reader.take<uint64_t>("a node");
    node.entries = reader.take<uint64_t>("a node");
    // The root's function and parent are read but not checked: no node comes before it, and a
    // profile may hold no functions at all.
    if (index > 0) {
      check_node(profile, index, depths);
    }
  }
  // Bytes left over mean that the counts and the content disagree, so they are an error too.
  reader.expect_end();
  return profile;
}

} // namespace zelk::host
