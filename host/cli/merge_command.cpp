/*
 * Reads each named output, merges them into one run, and prints either a summary table or every
 * call's line followed by a summary object. Both forms draw on the same Summary, computed from the
 * merged calls before anything is printed.
 */
#include "bench_command.h"

#include "host/lib/bench/merge_input.h"
#include "host/lib/bench/merge_set.h"
#include "host/lib/bench/run_record.h"
#include "host/lib/bench/statistics.h"
#include "host/lib/bench/summary_output.h"
#include "host/lib/input_files.h"
#include "host/lib/written_output.h"

#include <nlohmann/json.hpp>

#include <iostream>

namespace zelk::host::bench {

int run_bench_merge(const MergeArguments& arguments) {
  std::vector<SavedFile> files;
  for (const std::string& file : arguments.files) {
    files.push_back(read_saved_file(read_input(file), input_name(file)));
  }
  // The files are moved in, so from here on only the merged run may be used.
  const MergedRun merged = merge_files(std::move(files), arguments.allow_partial);
  std::vector<SeedFigures> calls;
  for (const SavedCall& call : merged.calls) {
    calls.push_back(call.figures);
  }
  // The rate comes from the merge and is not worked out again from the calls' figures.
  const Summary summary = summarize_calls(calls, merged.calls_per_second);
  if (!arguments.json) {
    print_summary_table(std::cout,
                        "zelk bench-merge: " + std::to_string(arguments.files.size()) + " files" +
                            (merged.run.interrupted ? " (partial: some seeds are missing)" : ""),
                        summary);
    check_written(std::cout, kStdoutName);
    return 0;
  }
  for (const SavedCall& call : merged.calls) {
    std::cout << call.line << '\n';
  }
  // An ordered object keeps its keys in the order they are added, so "run" follows the summary's
  // own keys.
  nlohmann::ordered_json last;
  last["summary"] = summary_json(summary);
  last["summary"]["run"] = run_json(merged.run);
  std::cout << last.dump() << '\n';
  // A stream's error state persists, so one check here also catches a line that failed earlier in
  // the loop.
  check_written(std::cout, kStdoutName);
  return 0;
}

} // namespace zelk::host::bench
