// The merge's checks of many bench files at once: each file is checked on
// its own, so the shards of a large run check side by side, in about the
// time of the largest, rather than one after another.
#pragma once

#include "report_input.h"

#include "merge_input.h"

#include <exception>
#include <optional>
#include <vector>

namespace zelk::host::report {

struct CheckedFile {
  std::optional<bench::SavedFile> saved; // when it passed
  std::exception_ptr failure;            // what its check threw, otherwise
};

// One result per file, in the order given.
std::vector<CheckedFile> check_bench_files(const std::vector<const ResultsFile*>& files);

} // namespace zelk::host::report
