// What the parent knows of one call in a child, gathered from the child's
// messages and the parent's own readings, and the call's seconds.
#pragma once

#include "call.h"
#include "child_process.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelk::host {

struct IsolatedCall {
  std::string plugin;                            // the path the parent asked to load
  std::optional<std::string> loading;            // the plug-in being loaded, until it was
  std::optional<std::string> load_error;         // it is not a plug-in that loads
  std::optional<std::string> load_out_of_memory; // it could not be loaded within the memory limit
  std::optional<std::string> sandbox_error;      // the sandbox could not be applied
  bool memory_limited = false;                   // the child ran under a memory limit
  bool sandboxed = false;                        // and in the sandbox
  std::string namespaces;                        // and in these of its own (kPidNamespace, ...)
  uint64_t reports = 0;                          // save_solution calls seen
  // The last report, when it had one value per variable.
  std::optional<std::vector<uint8_t>> last_report;
  std::optional<Globals> before;             // the plug-in's, once the budget was set
  bool returned = false;                     // entry_point returned to the child
  std::optional<std::string> error;          // a nonzero error value's message
  std::optional<Globals> after;              // the plug-in's, when returned
  bool returned_out_of_memory = false;       // CallEnd::out_of_memory
  std::optional<int64_t> fuel_at_exit;       // the plug-in's fuel left as exit() ended the call
  ExitStatus exit;                           // how the child ended
  std::optional<uint64_t> printed_signature; // from "Runtime signature: N" in the output
  // When CallOptions::profile: the profile's bytes as the plug-in's process
  // sent them (profile_codec.h decodes them), or why there are none.
  std::optional<std::string> profile;
  std::optional<std::string> profile_missing;
  // The parent's readings: its clock and the kernel's counts of the
  // child as the call's start arrived, and as the call ended: for a worker
  // that lives on, as the call was closed, for a single call, as it
  // returned (the process's CPU seconds so far, the call's peak).
  std::optional<Clock::time_point> started_at;
  std::optional<Clock::time_point> returned_at; // a single call's end (read_call_messages)
  std::optional<double> cpu_at_start;
  std::optional<ChildUsage> closed_usage;
  double seconds = 0; // see conclude()
};

// When the call began, as the parent heard it, kept within [`asked`, now]:
// the start of its seconds and of its deadline.
Clock::time_point call_start(const IsolatedCall& call, Clock::time_point asked);

// Completes `call` once its child has ended (`exit`) or, for a worker that
// lives on, once it closed the call: how the process ended, the signature it
// printed, and the call's seconds. Those run on the parent's clock from the
// call's start as the parent heard it (the plug-in loaded, the sandbox
// entered), kept within [`asked`, `now`], `asked` being when the parent
// asked for the call, to `now`: when the parent heard a single call return
// (and ended its process there, so the plug-in cannot say so and go on),
// else the process's end; or the worker's close. This is the one definition
// of a call's seconds, for every command.
void conclude(IsolatedCall& call, const ExitStatus& exit, std::optional<uint64_t> printed_signature,
              Clock::time_point asked, Clock::time_point now);

} // namespace zelk::host
