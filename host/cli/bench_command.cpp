#include "bench_command.h"

#include "arguments.h"
#include "host/lib/bench/bench_calls.h"
#include "host/lib/bench/bench_listener.h"
#include "host/lib/bench/comparison.h"
#include "host/lib/bench/seed_selection.h"
#include "host/lib/bench/statistics.h"
#include "host/lib/bench/summary_output.h"
#include "host/lib/bench/worker_pool.h"
#include "host/lib/generated_challenge.h"
#include "host/lib/usage_error.h"
#include "plot_output.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <iostream>
#include <memory>
#include <numeric>
#include <stdexcept>

namespace zelk::host::bench {
namespace {

using Json = nlohmann::ordered_json;
using Plugins = std::vector<std::unique_ptr<PluginLibrary>>;

BenchPlan plan_from(const BenchArguments& arguments, const Plugins& plugins) {
  if (arguments.fuel < 0) {
    throw UsageError("--fuel: the budget cannot be negative");
  }
  // A track that cannot be generated would fail every call alike: say so
  // once, up front (a usage error, naming --track).
  checked_track(arguments.track);
  BenchPlan plan;
  plan.tracks = {arguments.track};
  plan.seeds = seeds_argument(arguments.first_seed, arguments.seeds, arguments.shard);
  for (const auto& plugin : plugins) {
    plan.plugins.push_back(plugin.get());
  }
  plan.fuel = arguments.fuel;
  plan.jobs = arguments.jobs == 0 ? available_processors() : arguments.jobs;
  return plan;
}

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
  return std::accumulate(calls.begin(), calls.end(), 0.0,
                         [](double sum, const SeedFigures& call) { return sum + call.seconds; });
}

// One summary per plug-in. With two, the run was shared: each plug-in's
// rate is its calls over its share of the wall time, in proportion to the
// time its calls took.
std::vector<Summary> summaries_of(const std::vector<CallResult>& results, size_t plugins,
                                  double wall_seconds) {
  std::vector<std::vector<SeedFigures>> per_plugin;
  double all_busy = 0;
  for (size_t plugin = 0; plugin < plugins; ++plugin) {
    per_plugin.push_back(figures_of(results, plugin));
    all_busy += busy_seconds(per_plugin.back());
  }
  std::vector<Summary> summaries;
  for (const std::vector<SeedFigures>& calls : per_plugin) {
    const double share = all_busy > 0 ? busy_seconds(calls) / all_busy : 1.0 / plugins;
    const double seconds = wall_seconds * share;
    summaries.push_back(
        summarize_calls(calls, seconds > 0 ? static_cast<double>(calls.size()) / seconds : 0));
  }
  return summaries;
}

std::string title_of(const std::string& plugin, const BenchArguments& arguments) {
  std::string seeds = arguments.seeds == 0
                          ? "no seeds"
                          : "seeds " + std::to_string(arguments.first_seed) + ".." +
                                std::to_string(arguments.first_seed + arguments.seeds - 1);
  if (!arguments.shard.empty()) {
    seeds += " (shard " + arguments.shard + ")";
  }
  return "zelk bench: " + plugin + ", track " + arguments.track + ", " + seeds;
}

void print_json_summary(const BenchArguments& arguments, const std::vector<Summary>& summaries,
                        const Comparison* comparison) {
  Json last;
  last["summary"] = summary_json(summaries[0]);
  if (comparison != nullptr) {
    last["compare"] = {{"plugin", arguments.compare}, {"summary", summary_json(summaries[1])}};
    last["comparison"] = comparison_json(*comparison);
  }
  // A plug-in's path is the user's bytes, not always UTF-8: replace what is
  // not rather than lose the summary line.
  std::cout << last.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
}

void print_tables(const BenchArguments& arguments, const std::vector<Summary>& summaries,
                  const Comparison* comparison) {
  const std::string plugin = plugin_path_argument(arguments.plugin);
  print_summary_table(std::cout, title_of(plugin, arguments), summaries[0]);
  if (comparison != nullptr) {
    std::cout << '\n';
    print_summary_table(std::cout, title_of(arguments.compare, arguments), summaries[1]);
    std::cout << '\n';
    print_comparison(std::cout, *comparison, plugin, arguments.compare);
  }
}

} // namespace

int run_bench(const BenchArguments& arguments) {
  const Plugins plugins = plugins_argument(arguments.plugin, arguments.compare);
  const BenchPlan plan = plan_from(arguments, plugins);
  warn_if_cannot_plot(arguments.plot);

  BenchListener listener(std::cout, arguments.json, plan.seeds.size() * plan.plugins.size());
  const auto started = std::chrono::steady_clock::now();
  const std::vector<CallResult> results = run_bench_calls(plan, listener);
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - started;
  listener.finish();

  const std::vector<Summary> summaries = summaries_of(results, plan.plugins.size(), wall.count());
  std::optional<Comparison> comparison;
  if (plan.plugins.size() > 1) {
    comparison = compare_calls(results);
  }
  const Comparison* compared = comparison ? &*comparison : nullptr;
  if (arguments.json) {
    print_json_summary(arguments, summaries, compared);
  } else {
    print_tables(arguments, summaries, compared);
  }
  if (!arguments.plot.empty()) {
    std::vector<std::string> paths;
    for (const PluginLibrary* plugin : plan.plugins) {
      paths.push_back(plugin->path());
    }
    draw_cactus_plot(arguments.plot, title_of("cactus plot", arguments), paths, results);
  }
  return comparison && !comparison->mismatched_seeds.empty() ? 1 : 0;
}

} // namespace zelk::host::bench
