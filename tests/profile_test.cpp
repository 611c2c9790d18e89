// Fuel profiles, in this process: the fixture plug-in's profile against the
// one it has by construction, the product's profiling flavour against the
// plain product (same reports and figures, a profile that adds up to the
// fuel used, the same profile twice), and what zelk makes of a profile's
// bytes, which come from the plug-in's process.
#include "call.h"
#include "flame_graph.h"
#include "generated_challenge.h"
#include "message_stream.h"
#include "plugin_library.h"
#include "profile_capture.h"
#include "profile_codec.h"
#include "profile_view.h"
#include "seed.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace zelk::host {
namespace {

// Runs plug-ins with a profile probe and checks the tree of nodes they leave, then gives
// hand-built profiles to the codec, the view and the flame graph, and framed bytes to the message
// decoder. In the plug-in tests profiled_call returns a call's outcome with its profile;
// ProfileView turns the nodes into rows, which by_name keys by label so that Figures can be
// compared. fuel_used gives the total that the units must add up to, taken from the plug-in's fuel
// counter. In the hand-built trees node 0 is the root, and a node is written as function, parent,
// self units, entries.
struct Figures {
  uint64_t self = 0;
  uint64_t inclusive = 0;
  uint64_t entries = 0;

  bool operator==(const Figures&) const = default;
};

// Keyed by label, so a comparison does not depend on the order of view.rows(). Two rows with one
// label would overwrite each other; the file that the view adds to twin names keeps them apart.
std::map<std::string, Figures> by_name(const ProfileView& view) {
  std::map<std::string, Figures> rows;
  for (const FunctionRow& row : view.rows()) {
    rows[view.label(row.function)] = {row.self_units, row.inclusive_units, row.entries};
  }
  return rows;
}

// Holds only while a call never raises the remaining fuel: the cast would turn a negative
// difference into a huge unsigned one.
uint64_t fuel_used(const CallOutcome& outcome) {
  return static_cast<uint64_t>(outcome.before.fuel_remaining - outcome.after.fuel_remaining);
}

struct ProfiledCall {
  CallOutcome outcome;
  Profile profile;
};

// Throws when the plug-in exports no profile, so that a plain build given by mistake fails the
// test with its path in the message.
ProfiledCall profiled_call(const std::string& path, const zelk_challenge& challenge) {
  const PluginLibrary plugin = PluginLibrary::open(path);
  const std::optional<ProfileProbe> probe = ProfileProbe::of(plugin);
  if (!probe) {
    throw std::runtime_error(path + " exports no profile");
  }
  // Must come before the call, or units left by an earlier call in this process would be added to
  // this one's.
  probe->reset();
  CallOutcome outcome = call_plugin(plugin, challenge);
  return {std::move(outcome), probe->read()};
}

// The dereference relies on parse_seed accepting the decimal text of any uint64_t.
Seed seed_of(uint64_t k) {
  return *parse_seed(std::to_string(k));
}

// Has no clauses: the fixture takes the variable count as its loop count, so this is how a test
// picks k.
ChallengeRecord empty_challenge(uint64_t num_variables) {
  ChallengeData data;
  data.num_variables = num_variables;
  return ChallengeRecord(data);
}

// ---- The fixture: the profile it has by construction ------------------------

TEST(FixtureProfile, MatchesItsConstructionForEveryLoopCount) {
  for (const uint64_t k : {0, 1, 1000}) {
    SCOPED_TRACE("k = " + std::to_string(k));
    const ChallengeRecord challenge = empty_challenge(k);
    // Loaded once per process: each call starts from the counters zeroed.
    const ProfiledCall call = profiled_call(ZELK_PROFILE_FIXTURE_PATH, *challenge.get());
    const ProfileView view(call.profile);
    // An inclusive figure is the function's own units plus its callees': twice has 2 + 6 = 8, and
    // entry_point 5 + (2 + 6k) + 8 + 17 = 32 + 6k, which is 6032 for k = 1000. recurse calls
    // itself, yet its inclusive figure stays 17, since units in nested calls count once.
    const std::map<std::string, Figures> expected = {
        {"entry_point", {5, 32 + 6 * k, 1}},
        {"spin", {2 + 6 * k, 2 + 6 * k, 1}},
        {"twice", {2, 8, 1}},
        {"leaf", {6, 6, 2}},
        {"recurse", {17, 17, 4}},
    };
    EXPECT_EQ(by_name(view), expected);
    EXPECT_EQ(view.total_units(), 32 + 6 * k);
    EXPECT_EQ(view.total_units(), fuel_used(call.outcome));
    // Node 0 is the root above entry_point and stands for no call, so nothing may be charged to
    // it.
    EXPECT_EQ(call.profile.nodes[0].self_units, 0u);
    EXPECT_EQ(call.profile.merged_entries, 0u);
  }
}

TEST(FixtureProfile, FoldsIntoOneLinePerStackThatCharged) {
  const ChallengeRecord challenge = empty_challenge(10);
  const ProfiledCall call = profiled_call(ZELK_PROFILE_FIXTURE_PATH, *challenge.get());
  std::ostringstream folded;
  ASSERT_TRUE(write_folded_stacks(folded, ProfileView(call.profile), 1 << 20));
  // With k = 10 spin has 2 + 6 * 10 = 62 units. recurse's 17 units are split over its four depths
  // as 5 + 5 + 5 + 2, one line for each depth.
  EXPECT_EQ(folded.str(), "entry_point 5\n"
                          "entry_point;recurse 5\n"
                          "entry_point;recurse;recurse 5\n"
                          "entry_point;recurse;recurse;recurse 5\n"
                          "entry_point;recurse;recurse;recurse;recurse 2\n"
                          "entry_point;spin 62\n"
                          "entry_point;twice 2\n"
                          "entry_point;twice;leaf 6\n");
  // The limit counts bytes and cuts between lines: the first two take 14 + 22 = 36 of the 40, and
  // the third, 30 bytes long, is left out whole.
  std::ostringstream cut;
  EXPECT_FALSE(write_folded_stacks(cut, ProfileView(call.profile), 40));
  EXPECT_EQ(cut.str(), "entry_point 5\nentry_point;recurse 5\n");
}

// ---- The product's profiling flavour against the plain product --------------

TEST(ProductProfile, ReportsWhatThePlainBuildReportsAndAddsUpToItsFuel) {
  const char* tracks[] = {"num_variables=50,clause_ratio_permille=3000",
                          "num_variables=300,clause_ratio_permille=4267",
                          "num_variables=1000,clause_ratio_permille=4200"};
  for (const char* track : tracks) {
    for (uint64_t seed = 0; seed < 3; ++seed) {
      SCOPED_TRACE(std::string(track) + " seed " + std::to_string(seed));
      const GeneratedChallenge generated = generate_challenge(track, seed_of(seed));
      const zelk_challenge& challenge = *generated.challenge.get();
      const CallOutcome plain = call_plugin(PluginLibrary::open(ZELK_PLUGIN_PATH), challenge);
      const ProfiledCall profiled = profiled_call(ZELK_PROFILE_PLUGIN_PATH, challenge);
      EXPECT_EQ(profiled.outcome.reports, plain.reports);
      EXPECT_EQ(profiled.outcome.error, plain.error);
      EXPECT_EQ(fuel_used(profiled.outcome), fuel_used(plain));
      // The signature and the total memory are compared by their change over the call, so the two
      // libraries need not start from equal values. The peak is compared as it stands.
      EXPECT_EQ(profiled.outcome.after.signature ^ profiled.outcome.before.signature,
                plain.after.signature ^ plain.before.signature);
      EXPECT_EQ(profiled.outcome.after.total_memory - profiled.outcome.before.total_memory,
                plain.after.total_memory - plain.before.total_memory);
      EXPECT_EQ(profiled.outcome.after.peak_memory, plain.after.peak_memory);
      // Measured against the plain build's fuel, so units that only the profiling build charges
      // would show up here.
      EXPECT_EQ(ProfileView(profiled.profile).total_units(), fuel_used(plain));
    }
  }
}

TEST(ProductProfile, IsTheSameOnEveryRun) {
  const GeneratedChallenge generated =
      generate_challenge("num_variables=300,clause_ratio_permille=4200", seed_of(7));
  const Profile first = profiled_call(ZELK_PROFILE_PLUGIN_PATH, *generated.challenge.get()).profile;
  const Profile second =
      profiled_call(ZELK_PROFILE_PLUGIN_PATH, *generated.challenge.get()).profile;
  // Comparing the encodings covers functions, nodes and their order at once. The size check below
  // keeps two nearly empty profiles from passing as a match.
  EXPECT_EQ(encode_profile(first), encode_profile(second));
  EXPECT_GT(first.nodes.size(), 5u);
}

// ---- A profile's bytes, from the plug-in's process --------------------------

Profile small_profile() {
  Profile profile;
  profile.functions = {{"main", "a.c"}, {"work", "b.c"}};
  // The root, main with 10 units, and work called from main with 32 units in 3 entries. The
  // figures differ from each other so that swapped fields are noticed.
  profile.nodes = {{0, 0, 0, 0}, {0, 0, 10, 1}, {1, 1, 32, 3}};
  profile.merged_entries = 2;
  return profile;
}

TEST(ProfileCodec, ReadsBackWhatItWrote) {
  const Profile profile = small_profile();
  const Profile read = decode_profile(encode_profile(profile));
  // Equal encodings would not reveal a field that the encoder leaves out, so a name, a node's
  // units and the merged entries are also checked directly.
  EXPECT_EQ(encode_profile(read), encode_profile(profile));
  EXPECT_EQ(read.functions[1].name, "work");
  EXPECT_EQ(read.nodes[2].self_units, 32u);
  EXPECT_EQ(read.merged_entries, 2u);
}

TEST(ProfileCodec, RefusesBytesThatAreNoTreeOrPassTheCaps) {
  // Keeps the two valid functions and swaps only the nodes, so that the tree alone can be the
  // reason for a refusal.
  const auto with_nodes = [](std::vector<ProfileNode> nodes) {
    Profile profile = small_profile();
    profile.nodes = std::move(nodes);
    return encode_profile(profile);
  };
  const std::string whole = encode_profile(small_profile());
  std::string overlong_name = whole;
  overlong_name[18] = '\x7f'; // the first name's length, past the cap
  // Three bytes of the node count become 0xff, which puts it far above 262144 although only three
  // nodes follow.
  std::string too_many_nodes = whole;
  too_many_nodes[4] = '\xff';
  too_many_nodes[5] = '\xff';
  too_many_nodes[6] = '\xff';
  // Each node is the child of the one before it. The loop goes one past the cap: with 512 allowed,
  // the last node sits at depth 513.
  std::vector<ProfileNode> chain{{0, 0, 0, 0}};
  for (uint32_t depth = 1; depth <= kProfileMaxDepth + 1; ++depth) {
    chain.push_back({0, depth - 1, 1, 1});
  }
  // `message` is a part of the expected error text, so a case fails if its bytes are refused for
  // another reason. The two parent cases hold the rule that a parent's index is lower than its
  // child's, which rules out cycles.
  const struct {
    const char* what;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"empty", "", "ends inside the function count"},
      {"cut short", whole.substr(0, whole.size() - 3), "ends inside a node"},
      {"trailing bytes", whole + "x", "1 bytes after the last node"},
      {"a parent after its child", with_nodes({{0, 0, 0, 0}, {0, 2, 1, 1}, {1, 1, 1, 1}}),
       "node 1 has parent 2"},
      {"a node its own parent", with_nodes({{0, 0, 0, 0}, {0, 1, 1, 1}}), "node 1 has parent 1"},
      {"an unknown function", with_nodes({{0, 0, 0, 0}, {2, 0, 1, 1}}), "names function 2 of 2"},
      {"no root", with_nodes({}), "0 nodes"},
      {"too deep", with_nodes(chain), "deeper than 512"},
      {"a name past the cap", overlong_name, "longer than 512 bytes"},
      {"more nodes than the cap", too_many_nodes, "nodes, not 1 to 262144"},
      {"more bytes than the cap", std::string(kProfileMaxBytes + 1, '\0'), "more than"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      decode_profile(c.bytes);
      ADD_FAILURE() << "decoded";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

// Builds one message: the kind byte, the payload's length in eight bytes with the lowest first,
// then the payload. A length of 1000 (0x3e8) becomes e8 03 and six zero bytes.
std::string framed(uint8_t kind, const std::string& payload) {
  std::string bytes(1, static_cast<char>(kind));
  for (int at = 0; at < 8; ++at) {
    bytes.push_back(static_cast<char>(static_cast<uint64_t>(payload.size()) >> (8 * at)));
  }
  return bytes + payload;
}

TEST(ProfileMessages, AProfilePastItsCapIsDroppedAsItArrivesAndTheNextMessageRead) {
  constexpr uint8_t kLimited = 0x40;
  const std::string stream =
      framed(kLimited, std::string(1000, 'p')) + framed(3, "after") + framed(kLimited, "small");
  // Single bytes split the 9-byte headers and the payloads at every point; the last size, 1037,
  // hands over all three messages in one feed.
  for (const size_t chunk : {size_t{1}, size_t{7}, size_t{400}, stream.size()}) {
    SCOPED_TRACE("fed " + std::to_string(chunk) + " bytes at a time");
    MessageDecoder decoder([](uint8_t kind) {
      return std::optional(kind == kLimited ? MessageBound::dropping_beyond(100)
                                            : MessageBound{0, 100});
    });
    std::vector<Message> messages;
    for (size_t at = 0; at < stream.size(); at += chunk) {
      decoder.feed(std::string_view(stream).substr(at, chunk));
      // One feed can complete several messages, so next() is asked until it has none left.
      while (std::optional<Message> message = decoder.next()) {
        messages.push_back(*message);
      }
    }
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].kind, kLimited);
    // The whole payload counts as dropped, not just the 900 bytes beyond the bound of 100.
    EXPECT_EQ(messages[0].dropped, 1000u);
    EXPECT_EQ(messages[0].payload, "");
    EXPECT_EQ(messages[1].payload, "after");
    EXPECT_EQ(messages[2].payload, "small");
    EXPECT_EQ(messages[2].dropped, 0u);
    EXPECT_FALSE(decoder.has_partial());
  }
}

// ---- What a view and a picture make of it -----------------------------------

TEST(ProfileView, CountsARecursiveFunctionOnceInItsOwnStackAndNamesTwinsByFile) {
  Profile profile;
  profile.functions = {{"walk", "a.c"}, {"step", "a.c"}, {"step", "b.c"}};
  // walk -> walk -> step(a); walk -> step(b)
  profile.nodes = {{0, 0, 0, 0}, {0, 0, 4, 1}, {0, 1, 3, 1}, {1, 2, 2, 5}, {2, 1, 1, 1}};
  const ProfileView view(profile);
  // walk's 10 is the outer call's tree, 4 + 3 + 2 + 1; adding the nested walk's 3 + 2 again would
  // give 15.
  const std::map<std::string, Figures> expected = {
      {"walk", {7, 10, 2}}, {"step [a.c]", {2, 2, 5}}, {"step [b.c]", {1, 1, 1}}};
  EXPECT_EQ(by_name(view), expected);
  EXPECT_EQ(view.total_units(), 10u);
  EXPECT_EQ(view.label(view.rows().front().function), "walk");
}

TEST(FlameGraph, DrawsAFramePerVisibleNodeWithItsNameEscaped) {
  Profile profile;
  profile.functions = {{"main", "a.c"}, {"<script>&'\"\x1b", "a.c"}};
  profile.nodes = {{0, 0, 0, 0}, {0, 0, 10, 1}, {1, 1, 30, 1}};
  const std::string svg = flame_graph_svg(ProfileView(profile), "profile of <x>");
  size_t frames = 0;
  for (size_t at = svg.find("<rect x="); at != std::string::npos;
       at = svg.find("<rect x=", at + 1)) {
    ++frames;
  }
  EXPECT_EQ(frames, 3u); // all, main, the callee
  EXPECT_EQ(svg.find("<script>"), std::string::npos);
  // The callee has 30 of 40 units, so 75.0%. Byte 0x1b is not allowed in XML 1.0 even as a
  // character reference, so it has to appear as the visible text \x1b.
  EXPECT_NE(svg.find("&lt;script&gt;&amp;&apos;&quot;\\x1b (30 units, 75.0%)"), std::string::npos);
  EXPECT_NE(svg.find("profile of &lt;x&gt;"), std::string::npos);
  EXPECT_NE(svg.find("<title>all (40 units, 100.0%)</title>"), std::string::npos);
}

} // namespace
} // namespace zelk::host
