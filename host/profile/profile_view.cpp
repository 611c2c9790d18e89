/*
 * Computes the totals of a profile once, in the constructor, and writes its stacks in folded form.
 * The three steps depend on their order: labels come first because children are sorted by them,
 * and the per-function sums then walk those children and use the node sums. The code relies on
 * node 0 being the root, on each other node's parent having a smaller index, and on function
 * indexes being in range. The view refers to the profile without copying it, so the profile must
 * outlive the view.
 */
#include "profile_view.h"

#include "untrusted_text.h"

#include <algorithm>
#include <ostream>
#include <unordered_map>

namespace zelk::host {
namespace {

// The plug-in's counts may be anything: sums stop at the largest value.
uint64_t saturating_add(uint64_t a, uint64_t b) {
  // Unsigned addition wraps, and the sum is smaller than an operand exactly when it did.
  const uint64_t sum = a + b;
  return sum < a ? UINT64_MAX : sum;
}

} // namespace

ProfileView::ProfileView(const Profile& profile) : profile_(profile) {
  label_functions();
  sum_nodes();
  sum_functions();
}

void ProfileView::label_functions() {
  std::unordered_map<std::string, int> uses;
  for (const ProfileFunction& function : profile_.functions) {
    ++uses[function.name];
  }
  // labels_ runs parallel to functions. Two functions called "round" become "round [a.cc]" and
  // "round [b.cc]"; if the sources match too, the labels stay equal and the sorts below fall back
  // on the index.
  for (const ProfileFunction& function : profile_.functions) {
    labels_.push_back(uses[function.name] > 1 ? function.name + " [" + function.source + "]"
                                              : function.name);
  }
}

// Children follow their parents, so one pass from the last node sums every
// subtree.
void ProfileView::sum_nodes() {
  const size_t count = profile_.nodes.size();
  node_units_.resize(count);
  children_.resize(count);
  for (size_t index = 0; index < count; ++index) {
    node_units_[index] = profile_.nodes[index].self_units;
    total_units_ = saturating_add(total_units_, profile_.nodes[index].self_units);
  }
  // Runs from the last node down to 1 and leaves out the root, which has no parent. If node 1 has
  // 5 units and its child, node 2, has 7, node 2 first raises node 1 to 12, and node 1 then passes
  // 12 to the root.
  for (size_t index = count; index-- > 1;) {
    const uint32_t parent = profile_.nodes[index].parent;
    node_units_[parent] = saturating_add(node_units_[parent], node_units_[index]);
    children_[parent].push_back(static_cast<uint32_t>(index));
  }
  for (std::vector<uint32_t>& siblings : children_) {
    std::sort(siblings.begin(), siblings.end(), [&](uint32_t a, uint32_t b) {
      const std::string& left = labels_[profile_.nodes[a].function];
      const std::string& right = labels_[profile_.nodes[b].function];
      return left != right ? left < right : a < b;
    });
  }
}

// A function's inclusive units are the subtrees of its outermost nodes, the
// ones with no ancestor of the same function: a walk down the tree that
// counts how often each function is open.
void ProfileView::sum_functions() {
  rows_.resize(profile_.functions.size());
  for (uint32_t function = 0; function < rows_.size(); ++function) {
    rows_[function].function = function;
  }
  // How many nodes of each function lie on the path from the root to the current node.
  std::vector<uint32_t> open(profile_.functions.size(), 0);
  struct Step {
    uint32_t node;
    bool leaving;
  };
  std::vector<Step> pending{{0, false}};
  while (!pending.empty()) {
    const Step step = pending.back();
    pending.pop_back();
    const ProfileNode& node = profile_.nodes[step.node];
    if (step.node == 0) {
      for (const uint32_t child : children_[0]) {
        pending.push_back({child, false});
      }
      continue;
    }
    if (step.leaving) {
      --open[node.function];
      continue;
    }
    FunctionRow& row = rows_[node.function];
    row.self_units = saturating_add(row.self_units, node.self_units);
    row.entries = saturating_add(row.entries, node.entries);
    // Recursion is counted once: for f (2 units) calling g (3) calling f (4), the outer f adds its
    // subtree of 9 and the inner one adds nothing, while f's self units come to 6.
    if (open[node.function]++ == 0) {
      row.inclusive_units = saturating_add(row.inclusive_units, node_units_[step.node]);
    }
    // Pushed before the children, so it is popped after the whole subtree and the function stays
    // open throughout.
    pending.push_back({step.node, true});
    for (const uint32_t child : children_[step.node]) {
      pending.push_back({child, false});
    }
  }
  // Sorting comes last because the walk finds rows by function index. From here on a row's
  // position says nothing about its function; use its function field.
  std::sort(rows_.begin(), rows_.end(), [&](const FunctionRow& a, const FunctionRow& b) {
    if (a.self_units != b.self_units) {
      return a.self_units > b.self_units;
    }
    return labels_[a.function] != labels_[b.function] ? labels_[a.function] < labels_[b.function]
                                                      : a.function < b.function;
  });
}

namespace {

std::string folded_name(const std::string& label) {
  std::string name = escaped(label);
  // The replacement holds no ';', so searching again from the same position moves on to the next
  // one.
  for (size_t at = name.find(';'); at != std::string::npos; at = name.find(';', at)) {
    name.replace(at, 1, "\\x3b");
  }
  return name;
}

} // namespace

bool write_folded_stacks(std::ostream& out, const ProfileView& view, size_t max_bytes) {
  const Profile& profile = view.profile();
  size_t written = 0;
  auto line = [&](const std::string& stack, uint64_t units) {
    const std::string text = stack + " " + std::to_string(units) + "\n";
    // The line is counted before it is written, so one that would pass the limit is left out
    // whole; lines already written stay in the stream.
    written += text.size();
    if (written > max_bytes) {
      return false;
    }
    out << text;
    return true;
  };
  if (profile.nodes[0].self_units > 0 &&
      !line("[outside any function]", profile.nodes[0].self_units)) {
    return false;
  }
  // Depth first, with the stack so far as one string: memory grows with the
  // depth, not with the number of stacks.
  std::string stack;
  struct Step {
    uint32_t node;
    size_t stack_length; // to cut the stack back to when the node is left
  };
  std::vector<Step> pending;
  // Pushed in reverse because the last one pushed is popped first, which keeps the output in the
  // children's name order.
  for (auto child = view.children(0).rbegin(); child != view.children(0).rend(); ++child) {
    pending.push_back({*child, 0});
  }
  while (!pending.empty()) {
    const Step step = pending.back();
    pending.pop_back();
    // Cuts off what the previous branch appended: after "a;b", a sibling c pushed with length 1
    // goes back to "a" and becomes "a;c".
    stack.resize(step.stack_length);
    const ProfileNode& node = profile.nodes[step.node];
    stack += (stack.empty() ? "" : ";") + folded_name(view.label(node.function));
    // A node without self units gets no line of its own but still appears in its callees' stacks.
    if (node.self_units > 0 && !line(stack, node.self_units)) {
      return false;
    }
    const std::vector<uint32_t>& children = view.children(step.node);
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
      pending.push_back({*child, stack.size()});
    }
  }
  return true;
}

} // namespace zelk::host
