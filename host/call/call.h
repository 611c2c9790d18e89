// One in-process call of a plug-in's entry_point: sets the budget, copies
// every reported assignment during the callback, and records the globals
// before and after. An exhausted budget ends the calling process (status
// 87); run calls in a child process where that must not happen
// (isolated_call.h).
#pragma once

#include "plugin_library.h"
#include "zelk/plugin.h"

#include <optional>
#include <string>
#include <vector>

namespace zelk::host {

// Large enough that ordinary runs finish; small enough to stop a runaway.
inline constexpr int64_t kDefaultFuel = 1'000'000'000'000;

struct CallOptions {
  int64_t fuel = kDefaultFuel;
  std::optional<std::string> hyperparameters; // handed over in a malloc'd buffer
  // The callback returns an error value for every report when set, to check
  // that the plug-in releases and ignores it.
  bool callback_returns_error = false;
  // In a call's child: send the plug-in's fuel profile of the call
  // (profile_sender.h).
  bool profile = false;
};

struct CallOutcome {
  std::optional<std::string> error; // the message of a nonzero error value
  std::vector<std::vector<uint8_t>> reports;
  Globals before;
  Globals after;
};

CallOutcome call_plugin(const PluginLibrary& plugin, const zelk_challenge& challenge,
                        const CallOptions& options = {});

// Sees a call as it happens, for callers that must not lose what a call
// produced before it stopped the process.
class CallObserver {
public:
  virtual ~CallObserver() = default;
  // The globals once the budget is set, just before entry_point runs.
  virtual void started(const Globals& before) = 0;
  // One save_solution call; `assignment` is valid only during this call.
  virtual void reported(const uint8_t* assignment, size_t length) = 0;
};

// What call_observed returns once entry_point has returned.
struct CallEnd {
  std::optional<std::string> error;
  Globals before;
  Globals after;
  // errno was ENOMEM as entry_point returned (zeroed before it ran): a
  // request for memory failed late in the call.
  bool out_of_memory = false;
};

// call_plugin with every event handed to `observer` instead of collected.
CallEnd call_observed(const PluginLibrary& plugin, const zelk_challenge& challenge,
                      const CallOptions& options, CallObserver& observer);

// An error value made by the host, released through the host's own table,
// for callbacks that refuse a solution.
zelk_error_value make_host_error(const std::string& message);

// The message of an error value and its release, both through the value's
// own table (for a plug-in's value: metered plug-in code).
std::string error_message(zelk_error_value value);
void release_error(zelk_error_value value);

// The optional-text record for `text`: a malloc'd buffer whose ownership
// passes to the plug-in, or "no text".
zelk_optional_text make_text(const std::optional<std::string>& text);

} // namespace zelk::host
