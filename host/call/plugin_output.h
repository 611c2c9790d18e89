// What a plug-in writes to its standard output and standard error during a
// call: hostile text of any size. It is passed on as it arrives, each line
// marked as the plug-in's and escaped (escaped_output), so that no byte of
// it steers a terminal, up to a cap per call (counted before escaping); beyond the cap it is only
// counted, and a note says how much was cut. The line a plug-in prints when
// its budget runs out ("Runtime signature: N") is read, not passed on.
// Memory stays bounded whatever the plug-in writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace zelk::host {

inline constexpr uint64_t kPluginOutputCap = 1 << 20; // bytes passed on per call

class PluginOutput {
public:
  // Lines go to `sink`, each after `mark`.
  PluginOutput(std::ostream& sink, std::string mark, uint64_t cap = kPluginOutputCap);

  void feed(std::string_view bytes);
  // Passes on an unfinished last line, then the note of what was cut.
  void finish();

  // The value of the last "Runtime signature: N" line.
  std::optional<uint64_t> printed_signature() const { return signature_; }

private:
  void end_line();
  void pass_on(std::string_view line);
  void pass_on_one(std::string_view line);

  std::ostream& sink_;
  std::string mark_;
  uint64_t cap_;
  std::string line_;         // the line being read, at most kLongestLine bytes
  bool line_split_ = false;  // the line being read continues one passed on in parts
  uint64_t blank_lines_ = 0; // held back: the signature line comes after one
  uint64_t passed_ = 0;
  uint64_t cut_ = 0;
  std::optional<uint64_t> signature_;
};

} // namespace zelk::host
