// The host's flat challenges: the records a plug-in is handed, from each
// source, describe exactly the clauses, capacities and placeholders that
// source gives.
#include "challenge_data.h"
#include "challenge_json.h"
#include "challenges/satisfiability/generate_instance.h"
#include "dimacs.h"
#include "generated_challenge.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using zelk::host::ChallengeRecord;
using Clauses = std::vector<std::vector<int32_t>>;

// Copies the records into plain vectors, so that a test can compare clauses by value, wherever
// their literals are stored. An empty clause gives an empty range, so its placeholder pointer is
// not read.
Clauses nested(const zelk_challenge& challenge) {
  Clauses clauses;
  for (uint64_t c = 0; c < challenge.clauses.length; ++c) {
    const zelk_clause& clause = challenge.clauses.data[c];
    clauses.emplace_back(clause.data, clause.data + clause.length);
  }
  return clauses;
}

// Every clause's capacity is its length, an empty one points at the
// placeholder, and the clauses' literals sit back to back in one block.
void expect_flat_clauses(const zelk_challenge& challenge, const std::string& name) {
  // Null until the first clause with literals, which may start anywhere; from then on, the address
  // where the next such clause must start.
  const int32_t* next = nullptr;
  for (uint64_t c = 0; c < challenge.clauses.length; ++c) {
    const zelk_clause& clause = challenge.clauses.data[c];
    EXPECT_EQ(clause.capacity, clause.length) << name << ", clause " << c;
    if (clause.length == 0) {
      // The placeholder is the element's alignment taken as an address: 4 for int32_t. Skipping
      // the rest leaves `next` as it was, so an empty clause takes no room: in {1, -2, 3}, {},
      // {-3} the third clause must start three literals after the first.
      EXPECT_EQ(reinterpret_cast<uintptr_t>(clause.data), alignof(int32_t))
          << name << ", clause " << c;
      continue;
    }
    if (next != nullptr) {
      EXPECT_EQ(clause.data, next) << name << ", clause " << c;
    }
    next = clause.data + clause.length;
  }
}

TEST(ChallengeRecord, ReadersHandOverTheClausesAsWritten) {
  struct Case {
    std::string name;
    std::function<ChallengeRecord(const std::string&)> read;
    std::string text;
    Clauses clauses;
    uint64_t num_variables;
  };
  const auto dimacs = [](const std::string& text) {
    return zelk::host::read_dimacs(text, "t.cnf");
  };
  const auto json = [](const std::string& text) {
    return zelk::host::read_challenge_json(text, "t.json");
  };
  const std::string seed = "\"" + std::string(64, '0') + "\"";
  // In DIMACS a 0 ends a clause and a line break does not: "1 -2", "3 0" is the one clause {1, -2,
  // 3}, and a 0 by itself is an empty clause. The JSON literals -7 and 0 name none of the 2
  // variables, yet must come through unchanged.
  const std::vector<Case> cases = {
      {"DIMACS across lines, an empty clause",
       dimacs,
       "p cnf 3 3\n1 -2\n3 0\n0\n-3 0\n",
       {{1, -2, 3}, {}, {-3}},
       3},
      {"DIMACS without clauses", dimacs, "p cnf 4 0\n", {}, 4},
      {"JSON with bad literals kept",
       json,
       "{\"num_variables\": 2, \"seed\": " + seed + ", \"clauses\": [[5, -7], [], [0]]}",
       {{5, -7}, {}, {0}},
       2},
      {"JSON without clauses",
       json,
       "{\"clauses\": [], \"num_variables\": 0, \"seed\": " + seed + "}",
       {},
       0},
  };
  for (const Case& c : cases) {
    ChallengeRecord read = c.read(c.text); // moved: the records must stay valid
    const ChallengeRecord record(std::move(read));
    const zelk_challenge& challenge = *record.get();
    EXPECT_EQ(nested(challenge), c.clauses) << c.name;
    EXPECT_EQ(challenge.num_variables, c.num_variables) << c.name;
    EXPECT_EQ(challenge.clauses.capacity, challenge.clauses.length) << c.name;
    // With no clauses the loop in expect_flat_clauses checks nothing, so the list's own
    // placeholder is checked here.
    if (c.clauses.empty()) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(challenge.clauses.data), alignof(zelk_clause))
          << c.name;
    }
    expect_flat_clauses(challenge, c.name);
  }
}

// The flat copy shows a plug-in what the generator's own records show,
// capacities included (the list is reserved at four clauses or more).
TEST(ChallengeRecord, GeneratedChallengeMatchesTheGenerator) {
  namespace sat = zelk_challenges::satisfiability;
  const std::vector<sat::Track> tracks = {{10, 0}, {5, 400}, {3, 1000}, {20, 4267}, {700, 4267}};
  // Different values in the first and last bytes make a seed that was cut short or reversed fail
  // the comparison below.
  zelk::host::Seed seed{};
  seed[0] = 7;
  seed[31] = 200;
  uint8_t bytes[32];
  std::memcpy(bytes, seed.data(), sizeof bytes);
  for (const sat::Track& track : tracks) {
    // The same track goes to one side as text and to the other as a struct, so both must carry the
    // same two numbers.
    const std::string text =
        "num_variables=" + std::to_string(track.num_variables) +
        ",clause_ratio_permille=" + std::to_string(track.clause_ratio_permille);
    const zelk::host::GeneratedChallenge generated = zelk::host::generate_challenge(text, seed);
    const zelk_challenge& flat = *generated.challenge.get();
    const sat::Challenge expected = sat::generate_instance(bytes, track);
    const zelk_challenge& original = expected.record();
    EXPECT_EQ(nested(flat), nested(original)) << text;
    // Compared with the generator's capacity, not with the length, as a reserved list may have
    // room to spare.
    EXPECT_EQ(flat.clauses.capacity, original.clauses.capacity) << text;
    EXPECT_EQ(flat.clauses.length, original.clauses.length) << text;
    // The pointers must be equal exactly when there are no clauses: both sides then hold the same
    // placeholder, and otherwise the flat list must have storage of its own.
    EXPECT_EQ(original.clauses.length == 0, flat.clauses.data == original.clauses.data) << text;
    EXPECT_EQ(std::memcmp(flat.seed, original.seed, sizeof flat.seed), 0) << text;
    EXPECT_EQ(flat.num_variables, original.num_variables) << text;
    // Only the flat copy has to keep its literals back to back; the generator's records are not
    // held to that.
    expect_flat_clauses(flat, text);
  }
}

} // namespace
