// Reading the output of a bench (`zelk bench --json`, a sweep's, a file
// set's) back, and checking it: one line per call (call_line.h), then a
// last line {"summary": {..., "run": {...}}}. Used by `zelk bench-merge` to
// put the shards of a run back together and by `--resume`.
//
// Everything a file's own arithmetic and its instances can show is checked:
// no key appears twice and every line is exactly what a bench writes for
// the values it holds; every call belongs to the run's instances, seeds and
// shard, once, and ran on its budget; its figures agree with each other
// (fuel used and remaining add up to the budget, an outcome has the figures
// it must have) and with the run's limits (no timeout without --timeout,
// no memory_limit without --memory-limit, no sandbox outcome without the
// sandbox); its assignment is verified again, against the challenge
// regenerated from the track and seed or against the file, read again and
// matched by its SHA-256; the summary (overall and per instance) is
// recomputed from the lines and must be the same; the calls per second must
// be the calls over the wall time, and the wall time no shorter than the
// calls' own times allow. A merged file is refused: its rate is no longer
// tied to one wall time. No refusal prints the value the check expected.
#pragma once

#include "bench_instance.h"
#include "call_line.h"
#include "run_record.h"
#include "seed_figures.h"

#include <map>
#include <utility>

#include <string>
#include <string_view>
#include <vector>

namespace zelk::host::bench {

struct SavedCall {
  CallLine line;    // its instance named, whatever its format
  std::string text; // the line as written
  CallPlace place;
  SeedFigures figures;
  std::string origin; // "file:line", for messages
  uint64_t line_number = 0;
};

struct SavedFile {
  std::string name;
  uint64_t summary_line = 0;
  RunRecord run;
  double calls_per_second = 0;
  std::vector<SavedCall> calls; // in file order
};

// The instances verified against, by name and SHA-256: shared by the files
// of one merge, so that each file of a set is read again only once.
using CheckedInstances = std::map<std::pair<std::string, std::string>, Instance>;

// Reads and checks one file. Throws InputError naming `name` and the line
// for every check above that fails.
SavedFile read_saved_file(std::string_view text, const std::string& name,
                          CheckedInstances& checked);
SavedFile read_saved_file(std::string_view text, const std::string& name);

} // namespace zelk::host::bench
