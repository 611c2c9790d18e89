// What a profile says, computed once for every output: each function's
// self and inclusive units and entries, each node's inclusive units, and
// the names by which functions are shown.
#pragma once

#include "profile.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace zelk::host {

struct FunctionRow {
  uint32_t function = 0;   // index into Profile::functions
  uint64_t self_units = 0; // over every stack it ran under
  // Units of every stack the function is on, each counted once however
  // often the function recurs in it.
  uint64_t inclusive_units = 0;
  uint64_t entries = 0;
};

class ProfileView {
public:
  explicit ProfileView(const Profile& profile);

  const Profile& profile() const { return profile_; }
  // The self units of every node, root included: the units the profile saw.
  uint64_t total_units() const { return total_units_; }
  // By self units, largest first; ties by name.
  const std::vector<FunctionRow>& rows() const { return rows_; }
  // Node i's units and its descendants'.
  uint64_t node_units(size_t node) const { return node_units_[node]; }
  // Node i's children, by name.
  const std::vector<uint32_t>& children(size_t node) const { return children_[node]; }
  // The name a function is shown by: with its source file in brackets when
  // another function has the same name.
  const std::string& label(uint32_t function) const { return labels_[function]; }

private:
  void label_functions();
  void sum_nodes();
  void sum_functions();

  const Profile& profile_;
  uint64_t total_units_ = 0;
  std::vector<std::string> labels_;
  std::vector<uint64_t> node_units_;
  std::vector<std::vector<uint32_t>> children_;
  std::vector<FunctionRow> rows_;
};

// Writes the stacks in the folded form that flame-graph tools read, one
// line per stack that charged units: "outer;inner;innermost units". Names
// are escaped (untrusted_text.h) with ';' written as \x3b, so each line
// splits as the format says. Stops before the line that would pass
// `max_bytes` (a plug-in's tree of deep stacks folds into far more text
// than it took to send) and returns whether every line was written.
bool write_folded_stacks(std::ostream& out, const ProfileView& view, size_t max_bytes);

} // namespace zelk::host
