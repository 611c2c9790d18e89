/*
 * Cuts a stream of bytes into lines and writes them, marked and escaped, to the sink. feed()
 * gathers bytes in line_, so a line may span several calls; end_line() then takes it as a
 * signature, a held-back blank line or text to pass on. finish() must come last, since it releases
 * what is still held.
 */
#include "plugin_output.h"

#include "signature_line.h"
#include "untrusted_text.h"

#include <algorithm>

namespace zelk::host {
namespace {

// Longer lines are passed on in parts of this size; no signature line is
// this long.
constexpr size_t kLongestLine = 4096;

} // namespace

PluginOutput::PluginOutput(std::ostream& sink, std::string mark, uint64_t cap)
    : sink_(sink), mark_(std::move(mark)), cap_(cap) {}

void PluginOutput::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const size_t newline = bytes.find('\n');
    const size_t room = kLongestLine - line_.size();
    // Without a newline, find gives npos, the largest size_t, so one of the other two bounds
    // decides.
    const size_t take = std::min({newline, bytes.size(), room});
    line_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (!bytes.empty() && bytes.front() == '\n') {
      bytes.remove_prefix(1);
      end_line();
      line_split_ = false;
    } else if (line_.size() == kLongestLine) {
      pass_on(line_);
      line_.clear();
      line_split_ = true;
    }
  }
}

void PluginOutput::end_line() {
  // The tail of a split line may look like a signature, but it did not start its line.
  const std::optional<uint64_t> signature =
      line_split_ ? std::nullopt : find_printed_signature(line_);
  if (signature) {
    signature_ = signature;
    blank_lines_ = blank_lines_ > 0 ? blank_lines_ - 1 : 0; // the break the plug-in opens it with
  } else if (line_.empty() && !line_split_) {
    ++blank_lines_;
  } else {
    pass_on(line_);
  }
  line_.clear();
}

void PluginOutput::pass_on(std::string_view line) {
  for (; blank_lines_ > 0; --blank_lines_) {
    pass_on_one("");
  }
  pass_on_one(line);
}

void PluginOutput::pass_on_one(std::string_view line) {
  const uint64_t size = line.size() + 1;
  // Once anything is cut, later lines are cut too, even those that would still fit.
  if (cut_ == 0 && passed_ + size <= cap_) {
    sink_ << mark_ << escaped_output(line) << '\n';
    passed_ += size;
    return;
  }
  if (cut_ == 0) {
    sink_ << mark_ << "... (output cut here: more than " << cap_ << " bytes)\n";
  }
  cut_ += size;
}

void PluginOutput::finish() {
  if (!line_.empty() || line_split_) {
    end_line();
  }
  for (; blank_lines_ > 0; --blank_lines_) {
    pass_on_one("");
  }
  if (cut_ > 0) {
    sink_ << mark_ << "... " << cut_ << " more bytes not shown\n";
  }
  sink_.flush();
}

} // namespace zelk::host
