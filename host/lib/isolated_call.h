// One plug-in call in a forked child, so that a call which ends its process
// (an exhausted budget: status 87; a crash) is observed, not fatal. The
// child sets the budget, records the globals before and after, and streams
// every reported assignment to the parent as it happens; the parent keeps
// the count and the last one.
#pragma once

#include "call.h"
#include "child_process.h"
#include "plugin_library.h"
#include "zelk/plugin.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelk::host {

struct IsolatedCall {
  uint64_t reports = 0; // save_solution calls seen
  std::optional<std::vector<uint8_t>> last_report;
  std::optional<Globals> before;             // once the budget was set
  bool returned = false;                     // entry_point returned to the child
  std::optional<std::string> error;          // a nonzero error value's message
  std::optional<Globals> after;              // when returned
  ExitStatus exit;                           // how the child ended
  std::string output;                        // the child's standard output
  std::optional<uint64_t> printed_signature; // from "Runtime signature: N" in output
  double seconds = 0;                        // wall time of the child
};

IsolatedCall run_isolated_call(const PluginLibrary& plugin, const zelk_challenge& challenge,
                               const CallOptions& options);

// The value of the last "Runtime signature: N" line in `output`, the line a
// plug-in prints before it ends the process for an exhausted budget.
std::optional<uint64_t> find_printed_signature(std::string_view output);

// `output` without the lines find_printed_signature reads.
std::string without_signature_lines(std::string_view output);

} // namespace zelk::host
