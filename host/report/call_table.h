// The calls of a report side by side: one column per plug-in (a plug-in
// file run with the same budget and limits, whatever it solved), one row
// per call, matched across the columns by what was solved and the seed.
#pragma once

#include "report_data.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelk::host::report {

struct PluginColumn {
  std::string label; // short, unique among the columns
  std::string plugin;
  std::string plugin_sha256;
  std::vector<size_t> runs;              // indices into Report::runs
  std::vector<const ReportCall*> calls;  // every call of those runs
  std::optional<double> timeout_seconds; // the runs' own
};

struct CallRow {
  size_t instance = 0; // into CallTable::instances
  uint64_t seed = 0;
  std::optional<uint32_t> ratio;
  std::vector<const ReportCall*> cells; // one per column; null where it made no such call
  bool differs = false;                 // the columns' outcomes are not all the same
};

struct CallTable {
  std::vector<PluginColumn> columns;
  std::vector<std::string> instances;       // as first met
  std::vector<std::string> instance_sha256; // beside them; empty for a track
  std::vector<CallRow> rows;                // by instance, then seed
};

// One plug-in's runs holding the same call twice is a refusal (InputError
// naming both files); with `unverified`, the second is left out instead and
// `unverified` says so.
CallTable call_table(const Report& report, std::vector<std::string>* unverified = nullptr);

} // namespace zelk::host::report
