#include "bench_command.h"

#include "host/lib/bench/merge_input.h"
#include "host/lib/bench/statistics.h"
#include "host/lib/bench/summary_output.h"
#include "host/lib/input_files.h"

#include <nlohmann/json.hpp>

#include <iostream>

namespace zelk::host::bench {

int run_bench_merge(const MergeArguments& arguments) {
  SavedRuns runs;
  for (const std::string& file : arguments.files) {
    read_saved_runs(read_input(file), input_name(file), runs);
  }
  order_by_seed(runs);
  std::vector<SeedFigures> calls;
  for (const SavedCall& call : runs.calls) {
    calls.push_back(call.figures);
  }
  const Summary summary = summarize_calls(calls, runs.calls_per_second);
  if (!arguments.json) {
    print_summary_table(std::cout,
                        "zelk bench-merge: " + std::to_string(arguments.files.size()) + " files",
                        summary);
    return 0;
  }
  for (const SavedCall& call : runs.calls) {
    std::cout << call.line << '\n';
  }
  nlohmann::ordered_json last;
  last["summary"] = summary_json(summary);
  std::cout << last.dump() << '\n';
  return 0;
}

} // namespace zelk::host::bench
