#include "profile_command.h"

#include "flame_graph.h"
#include "plugin_path.h"
#include "profile_codec.h"
#include "profile_output.h"
#include "untrusted_text.h"
#include "usage_error.h"
#include "written_output.h"

#include <fstream>
#include <iostream>
#include <stdexcept>

namespace zelk::host {
namespace {

// Folded stacks past this are cut (and said so): a plug-in's deep tree
// folds into far more text than it took to send.
constexpr size_t kFoldedMaxBytes = size_t{1} << 30;

CallProfile profile_of(const IsolatedCall& call) {
  if (call.profile) {
    try {
      return {decode_profile(*call.profile), {}};
    } catch (const std::runtime_error& error) {
      return {std::nullopt, error.what()};
    }
  }
  if (call.profile_missing) {
    return {std::nullopt, *call.profile_missing};
  }
  return {std::nullopt, "the plug-in's process ended before it sent a profile"};
}

std::string heading_of(const SolveContext& context) {
  return context.plugin + ", " + escaped(context.input) + "\ncontainment: " + context.containment;
}

void write_file(const std::string& path, const std::string& what,
                const std::function<void(std::ostream&)>& write) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) {
    throw OutputError("cannot write " + what + " to " + path);
  }
  write(file);
  check_written(file, path);
}

void write_pictures(const ProfileArguments& arguments, const SolveContext& context,
                    const Profile& profile) {
  const ProfileView view(profile);
  if (!arguments.folded.empty()) {
    write_file(arguments.folded, "the folded stacks", [&](std::ostream& out) {
      if (!write_folded_stacks(out, view, kFoldedMaxBytes)) {
        std::cerr << "zelk: " << arguments.folded << ": the folded stacks were cut at "
                  << kFoldedMaxBytes << " bytes\n";
      }
    });
  }
  if (!arguments.svg.empty()) {
    write_file(arguments.svg, "the flame graph", [&](std::ostream& out) {
      out << flame_graph_svg(view, "Fuel of " + context.input + " (the plug-in's own figures)");
    });
  }
}

} // namespace

int run_profile(const ProfileArguments& arguments) {
  SolveArguments call_arguments = arguments.call;
  if (call_arguments.plugin.empty()) {
    call_arguments.plugin = default_plugin_path("libzelk_mt_sat_profile.so");
  }
  const bench::StopSignals stop;
  const SolveRun run = run_solve_call(call_arguments, true, stop);
  const CallProfile profile = profile_of(run.call);
  if (arguments.call.json) {
    print_profile_json(std::cout, run.report, profile);
  } else {
    print_profile_table(std::cout, heading_of(run.context), run.report, profile);
  }
  check_written(std::cout, kStdoutName);
  if (run.report.interrupted_by != 0) {
    return stop.stopped_status();
  }
  if (!profile.profile) {
    for (const std::string& file : {arguments.folded, arguments.svg}) {
      if (!file.empty()) {
        std::cerr << "zelk: " << file << ": not written, since the call gave no profile\n";
      }
    }
    return 1;
  }
  write_pictures(arguments, run.context, *profile.profile);
  return exit_status(run.report.outcome);
}

ProfileCommand::ProfileCommand(CLI::App& app) {
  CLI::App* profile = app.add_subcommand(
      "profile", "solve one challenge like solve, on a profiling plug-in, and show where its "
                 "fuel went, function by function");
  add_call_options(*profile, arguments_.call, hyperparameters_);
  profile->get_option("--plugin")
      ->description("the profiling plug-in to call (a NAME_profile.so that zelk_add_plugin(... "
                    "PROFILE) builds; default: the product's, libzelk_mt_sat_profile.so, where "
                    "the product is)");
  profile->add_flag("--json", arguments_.call.json,
                    "print one JSON object: outcome, error, fuel_budget, fuel_used, signature, "
                    "profile {reported_by, total_units, equals_fuel_used, "
                    "outside_functions_units, merged_entries, cut, functions [{name, source, "
                    "self_units, share, inclusive_units, entries}]} (null when there is none), "
                    "profile_missing");
  profile->add_option("--folded", arguments_.folded,
                      "write the stacks to FILE in the folded form flame-graph tools read: one "
                      "line 'outer;inner;innermost units' per stack that charged units");
  profile->add_option("--svg", arguments_.svg,
                      "draw a flame graph to FILE (SVG): a rectangle per stack frame, as wide as "
                      "its units and its callees', the function's name and units as its title");
  profile->footer(
      "Self units are the units a function's own blocks charged; inclusive units those of every "
      "stack it is on (each counted once however often it recurs); entered, how often it was "
      "called (a function inlined into its caller is part of the caller). The units add up to "
      "the call's fuel used; a call that ran out of fuel gives its profile up to the stop. "
      "Every figure is the plug-in's own, as its process reported it.\n" +
      std::string(kOutcomesHelp) + "\n\n" + kExitStatuses);
  command_ = profile;
}

std::optional<int> ProfileCommand::run() {
  if (!command_->parsed()) {
    return std::nullopt;
  }
  take_hyperparameters(*command_, arguments_.call, hyperparameters_);
  return run_profile(arguments_);
}

} // namespace zelk::host
