/*
 * Runs a bench from its parsed arguments, or merges saved runs into one summary. `run_bench`
 * checks the arguments, loads one or two plug-ins, fills a plan and gives it to `run_bench_calls`
 * with a listener that shows the calls as they end. The results are then split by plug-in,
 * summarized and, with two plug-ins, compared seed by seed. In JSON mode the summary is the last
 * line, after those of the calls. `run_bench_merge` reaches the same kind of summary from files,
 * without running a plug-in.
 */
#include "bench_command.h"

#include "bench_calls.h"
#include "host/arguments.h"
#include "host/generated_challenge.h"
#include "host/input_files.h"
#include "host/usage_error.h"
#include "merge_input.h"
#include "progress_bar.h"
#include "seed_selection.h"
#include "statistics.h"
#include "summary_output.h"
#include "worker_pool.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <iostream>
#include <map>
#include <memory>
#include <numeric>
#include <stdexcept>

namespace zelk::host::bench {
namespace {

using Json = nlohmann::ordered_json;

// An empty text gives the default shard; one that is not empty and does not parse is a usage
// error.
Shard shard_from(const std::string& text) {
  if (text.empty()) {
    return Shard{};
  }
  const std::optional<Shard> shard = parse_shard(text);
  if (!shard) {
    throw UsageError("--shard: expected I/M with 0 <= I < M, got '" + text + "'");
  }
  return *shard;
}

std::unique_ptr<PluginLibrary> load_plugin(const std::string& path) {
  return std::make_unique<PluginLibrary>(plugin_argument(path));
}

// Prints the calls' lines in plan order as soon as each is next, and keeps
// the progress display up to date.
class BenchListener final : public CallListener {
public:
  BenchListener(bool json, uint64_t calls) : json_(json), progress_(stderr, calls) {}

  void call_ended(const CallResult& result, const std::string& json_line) override {
    ++done_;
    solved_ += result.figures.outcome == Outcome::kSolved;
    if (json_) {
      waiting_.emplace(result.position, json_line);
      print_ready();
    }
    progress_.update(done_, solved_);
  }

  void finish() { progress_.finish(); }

private:
  void print_ready() {
    for (auto next = waiting_.find(printed_); next != waiting_.end();
         next = waiting_.find(printed_)) {
      std::cout << next->second << '\n';
      waiting_.erase(next);
      ++printed_;
    }
  }

  bool json_;
  ProgressBar progress_;
  uint64_t done_ = 0;
  uint64_t solved_ = 0;
  std::map<uint64_t, std::string> waiting_;
  uint64_t printed_ = 0;
};

std::vector<SeedFigures> figures_of(const std::vector<CallResult>& results, size_t plugin) {
  std::vector<SeedFigures> figures;
  for (const CallResult& result : results) {
    if (result.plugin == plugin) {
      figures.push_back(result.figures);
    }
  }
  return figures;
}

double busy_seconds(const std::vector<SeedFigures>& calls) {
  // The 0.0 makes the running sum a double; with a plain 0 it would be cut to a whole number after
  // each call.
  return std::accumulate(calls.begin(), calls.end(), 0.0,
                         [](double sum, const SeedFigures& call) { return sum + call.seconds; });
}

// The seeds on which the two plug-ins reported differently, and the median
// over the seeds where both calls returned of first seconds / second seconds.
struct Comparison {
  std::vector<uint64_t> mismatched_seeds;
  std::optional<double> wall_time_ratio;
  uint64_t timed_seeds = 0;
};

bool returned(const SeedFigures& call) {
  return call.outcome != Outcome::kOutOfFuel && call.outcome != Outcome::kCrashed;
}

// Takes the results two at a time as the first and the second plug-in's calls on one seed, so they
// must come with each seed's pair side by side, first plug-in first. Results 0 and 1 make the
// first pair, 2 and 3 the next; a last result without a partner is left out.
Comparison compare_calls(const std::vector<CallResult>& results) {
  Comparison comparison;
  std::vector<double> ratios;
  for (size_t i = 0; i + 1 < results.size(); i += 2) {
    const CallResult& first = results[i];
    const CallResult& second = results[i + 1];
    if (first.reports_digest != second.reports_digest) {
      comparison.mismatched_seeds.push_back(first.seed);
    }
    // A second time of zero is left out, as the division would give infinity or NaN. With 2 s
    // against 4 s the ratio is 0.5, so a value below 1 means the first plug-in was faster.
    if (returned(first.figures) && returned(second.figures) && second.figures.seconds > 0) {
      ratios.push_back(first.figures.seconds / second.figures.seconds);
    }
  }
  // Counted before the next line moves the vector away.
  comparison.timed_seeds = ratios.size();
  comparison.wall_time_ratio = spread_of(std::move(ratios)).median;
  return comparison;
}

std::string seeds_text(const BenchArguments& arguments) {
  // The last seed is first + count - 1, so first seed 5 with 3 seeds gives "seeds 5..7". A count
  // of 0 has its own text because the sum would give 5..4, or wrap round from a first seed of 0.
  std::string text = arguments.seeds == 0
                         ? "no seeds"
                         : "seeds " + std::to_string(arguments.first_seed) + ".." +
                               std::to_string(arguments.first_seed + arguments.seeds - 1);
  if (!arguments.shard.empty()) {
    text += " (shard " + arguments.shard + ")";
  }
  return text;
}

std::string title_of(const std::string& plugin, const BenchArguments& arguments) {
  return "zelk bench: " + plugin + ", track " + arguments.track + ", " + seeds_text(arguments);
}

void print_comparison(const Comparison& comparison, const std::string& first,
                      const std::string& second) {
  std::cout << "comparison: " << first << " / " << second << '\n';
  std::cout << "  wall-time ratio per seed, median: ";
  if (comparison.wall_time_ratio) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", *comparison.wall_time_ratio);
    std::cout << text << " (over " << comparison.timed_seeds << " seeds)\n";
  } else {
    std::cout << "- (no seed where both calls returned)\n";
  }
  if (comparison.mismatched_seeds.empty()) {
    std::cout << "  reports: the same on every seed\n";
    return;
  }
  std::cout << "  reports differ on " << comparison.mismatched_seeds.size() << " seeds:";
  for (const uint64_t seed : comparison.mismatched_seeds) {
    std::cout << ' ' << seed;
  }
  std::cout << '\n';
}

Json comparison_json(const Comparison& comparison) {
  Json json;
  json["wall_time_ratio_median"] =
      comparison.wall_time_ratio ? Json(*comparison.wall_time_ratio) : Json(nullptr);
  json["report_mismatches"] = comparison.mismatched_seeds;
  return json;
}

} // namespace

int run_bench(const BenchArguments& arguments) {
  if (arguments.fuel < 0) {
    throw UsageError("--fuel: the budget cannot be negative");
  }
  // A track that cannot be generated would fail every call alike: say so
  // once, up front (a usage error, naming --track).
  generate_challenge(arguments.track, decimal_seed(arguments.first_seed));
  std::vector<uint64_t> seeds;
  try {
    seeds = select_seeds(arguments.first_seed, arguments.seeds, shard_from(arguments.shard));
  } catch (const std::invalid_argument& error) {
    throw UsageError(std::string("--first-seed, --seeds: ") + error.what());
  }

  const std::string plugin_path = plugin_path_argument(arguments.plugin);
  // Owns the libraries for the whole run. `plan.plugins` holds raw pointers to them, which stay
  // valid when this vector grows because each library has its own allocation.
  std::vector<std::unique_ptr<PluginLibrary>> plugins;
  plugins.push_back(load_plugin(plugin_path));
  if (!arguments.compare.empty()) {
    plugins.push_back(load_plugin(arguments.compare));
  }

  BenchPlan plan;
  plan.track = arguments.track;
  plan.seeds = std::move(seeds);
  for (const auto& plugin : plugins) {
    plan.plugins.push_back(plugin.get());
  }
  plan.fuel = arguments.fuel;
  plan.jobs = arguments.jobs == 0 ? available_processors() : arguments.jobs;

  BenchListener listener(arguments.json, plan.seeds.size() * plan.plugins.size());
  // A steady clock does not jump when the system time is changed during the run.
  const auto started = std::chrono::steady_clock::now();
  const std::vector<CallResult> results = run_bench_calls(plan, listener);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  listener.finish();

  // With a second plug-in the run is shared: each plug-in's rate is its
  // calls over its share of the wall time, in proportion to its busy time.
  std::vector<std::vector<SeedFigures>> per_plugin;
  double all_busy = 0;
  for (size_t p = 0; p < plan.plugins.size(); ++p) {
    per_plugin.push_back(figures_of(results, p));
    all_busy += busy_seconds(per_plugin.back());
  }
  std::vector<Summary> summaries;
  for (const std::vector<SeedFigures>& calls : per_plugin) {
    // Take 10 s of wall time, 30 s and 10 s of busy time, and 100 calls each: the shares are 0.75
    // and 0.25, so 7.5 s and 2.5 s, and the rates about 13.3 and 40 calls a second. With no busy
    // time at all the wall time is split evenly, and zero seconds give a rate of 0 instead of a
    // division by zero.
    const double share = all_busy > 0 ? busy_seconds(calls) / all_busy : 1.0 / per_plugin.size();
    const double seconds = wall * share;
    summaries.push_back(summarize_calls(calls, seconds > 0 ? calls.size() / seconds : 0));
  }

  const bool comparing = plan.plugins.size() > 1;
  const Comparison comparison = comparing ? compare_calls(results) : Comparison{};
  if (arguments.json) {
    Json last;
    last["summary"] = summary_json(summaries[0]);
    if (comparing) {
      last["compare"] = {{"plugin", arguments.compare}, {"summary", summary_json(summaries[1])}};
      last["comparison"] = comparison_json(comparison);
    }
    std::cout << last.dump() << '\n';
  } else {
    print_summary_table(std::cout, title_of(plugin_path, arguments), summaries[0]);
    if (comparing) {
      std::cout << '\n';
      print_summary_table(std::cout, title_of(arguments.compare, arguments), summaries[1]);
      std::cout << '\n';
      print_comparison(comparison, plugin_path, arguments.compare);
    }
  }
  // Reports that differ between the two plug-ins turn the result into 1. With a single plug-in the
  // comparison is empty, so the result is 0.
  return comparison.mismatched_seeds.empty() ? 0 : 1;
}

// The calls of all the files are gathered in one `runs` and put in order before they are
// summarized or printed. The rate is taken from `runs`, since no time is measured here.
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
  if (arguments.json) {
    for (const SavedCall& call : runs.calls) {
      std::cout << call.line << '\n';
    }
    Json last;
    last["summary"] = summary_json(summary);
    std::cout << last.dump() << '\n';
  } else {
    print_summary_table(std::cout,
                        "zelk bench-merge: " + std::to_string(arguments.files.size()) + " files",
                        summary);
  }
  return 0;
}

} // namespace zelk::host::bench
