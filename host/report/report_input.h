// Reading results files for a report: the `--json` output of `zelk bench`
// (a track or a file set) and `zelk sweep`. Each file goes through the
// merge's own checks, and files that are shards of one run are merged as
// bench-merge merges them, so a report shows only figures that verify.
#pragma once

#include "report_data.h"

#include <string>
#include <vector>

namespace zelk::host::report {

struct ResultsFile {
  std::string name; // for messages and the page
  std::string text;
};

// The runs of `files`, in the order their first file was given. Throws
// InputError, as the merges do, for a file or a set of shards that fails a
// check; with `allow_unverified`, reads such files as they are instead,
// each as a run of its own, and lists why in Report::unverified.
Report read_results(const std::vector<ResultsFile>& files, bool allow_unverified);

} // namespace zelk::host::report
