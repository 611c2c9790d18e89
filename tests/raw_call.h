// One call of a loaded plug-in's entry_point with the records exactly as the
// test built them (malformed ones included) and nothing else: no budget is
// set and no global is reset, so calls on several threads can share one
// plug-in and their changes to the globals add up.
#pragma once

#include "call.h"
#include "plugin_library.h"
#include "zelk/plugin.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelk::test {

struct RawOutcome {
  std::optional<std::string> error; // the message of a nonzero error value
  std::vector<std::vector<uint8_t>> reports;

  friend bool operator==(const RawOutcome&, const RawOutcome&) = default;
};

namespace detail {

struct Reports {
  std::vector<std::vector<uint8_t>> copies;
  bool refuse;
};

inline zelk_error_value save(void* context, const zelk_solution* solution) {
  auto* reports = static_cast<Reports*>(context);
  const zelk_assignment& assignment = solution->assignment;
  // With capacity 0 the data pointer is a placeholder and must not be read.
  const uint8_t* values = assignment.capacity == 0 ? nullptr : assignment.data;
  reports->copies.emplace_back(values, values == nullptr ? nullptr : values + assignment.length);
  return reports->refuse ? host::make_host_error("refused by the test") : 0;
}

} // namespace detail

// Hands `text` over to the plug-in (which frees its buffer); when `refuse`
// is set the callback answers every report with an error value. A returned
// error value is read and released before this returns.
inline RawOutcome call_raw(const host::PluginLibrary& plugin, const zelk_challenge& challenge,
                           zelk_optional_text text, bool refuse = false) {
  detail::Reports reports{{}, refuse};
  const void* table[ZELK_CALLBACK_TABLE_WORDS] = {};
  table[ZELK_SAVE_SOLUTION_SLOT] = reinterpret_cast<const void*>(&detail::save);
  const zelk_error_value result = plugin.entry_point(&challenge, &reports, table, &text);
  RawOutcome outcome;
  if (result != 0) {
    outcome.error = host::error_message(result);
    host::release_error(result);
  }
  outcome.reports = std::move(reports.copies);
  return outcome;
}

} // namespace zelk::test
