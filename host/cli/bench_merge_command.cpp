/*
 * Reads saved outputs into one MergedRun, derives the overall and per-instance figures from its
 * calls, and prints them as JSON lines or as tables. Reading, merging and summarizing all finish
 * before the first byte is printed, so a refused input leaves standard output empty. The reading,
 * the figures and the JSON printing are separate functions because another merge command shares
 * them.
 */
#include "bench_merge_command.h"

#include "bench_command.h"

#include "input_files.h"
#include "merge_input.h"
#include "merge_set.h"
#include "run_record.h"
#include "statistics.h"
#include "summary_output.h"
#include "untrusted_text.h"
#include "written_output.h"

#include <nlohmann/json.hpp>

#include <iostream>

namespace zelk::host::bench {

MergedRun merge_inputs(const MergeArguments& arguments) {
  std::vector<SavedFile> files;
  // One object for the whole merge, handed to each file's reading in turn, so what it holds is not
  // started afresh per file.
  CheckedInstances checked;
  for (const std::string& file : arguments.files) {
    files.push_back(read_saved_file(read_input(file), input_name(file), checked));
  }
  return merge_files(std::move(files), arguments.allow_partial);
}

MergedFigures merged_figures(const MergedRun& merged) {
  std::vector<SeedFigures> calls;
  for (const SavedCall& call : merged.calls) {
    calls.push_back(call.figures);
  }
  // Both summaries get the run's own timeout and the same calls, so the table per instance and the
  // overall one rest on the same data.
  const std::optional<double> timeout = merged.run.timeout_seconds;
  return MergedFigures{summarize_calls(calls, merged.calls_per_second, timeout),
                       summarize_instances(calls, merged.run.instances.size(), timeout)};
}

void print_merged_json(const MergedRun& merged, const MergedFigures& figures) {
  for (const SavedCall& call : merged.calls) {
    std::cout << call_line_text(call.line) << '\n';
    // Checked after each line and not just at the end, so a failed output is noticed before the
    // remaining calls are written.
    check_written(std::cout, kStdoutName);
  }
  nlohmann::ordered_json last;
  last["summary"] = summary_json(figures.overall, merged.run.instances, figures.instances);
  last["summary"]["run"] = run_json(merged.run);
  // Indent -1 keeps the summary on one line, as a format of one object per line needs. With the
  // replace handler, bytes that are not valid UTF-8 become U+FFFD instead of making dump() throw.
  std::cout << last.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
  check_written(std::cout, kStdoutName);
}

int run_bench_merge(const MergeArguments& arguments) {
  const MergedRun merged = merge_inputs(arguments);
  const MergedFigures figures = merged_figures(merged);
  if (arguments.json) {
    print_merged_json(merged, figures);
    return 0;
  }
  print_summary_table(std::cout,
                      "zelk bench-merge: " + std::to_string(arguments.files.size()) + " files" +
                          (merged.run.interrupted ? " (partial: some calls are missing)" : ""),
                      figures.overall);
  // With a single instance the second table would only repeat the overall one.
  if (merged.run.instances.size() > 1) {
    std::vector<std::string> labels;
    for (const InstanceKey& key : merged.run.instances) {
      labels.push_back(escaped(key.name, 60));
    }
    print_instance_table(std::cout, labels, figures.instances);
  }
  check_written(std::cout, kStdoutName);
  return 0;
}

} // namespace zelk::host::bench
