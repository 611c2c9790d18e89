/*
 * Makes one solve call with profiling on, prints its report and profile, and then writes the
 * folded stacks and flame graph that were asked for. The profile is decoded once, into either a
 * profile or the reason there is none, and both the printing and the files use that result.
 * Standard output is written and checked before the files, so a file that cannot be written does
 * not cost the printed figures.
 */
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

// The result holds either a profile or a reason, never both. A profile that was sent is tried
// first, then the reason recorded for its absence, and last the case where neither arrived.
CallProfile profile_of(const IsolatedCall& call) {
  if (call.profile) {
    // The bytes come from the plug-in's process. If they do not decode, the error becomes the
    // reason, and the call's outcome is still reported.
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

// `what` is used only in the error message. An existing file is emptied on opening, before `write`
// produces anything.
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
  // One view serves both files, and it is built from `profile`, which the caller must keep alive
  // meanwhile.
  const ProfileView view(profile);
  if (!arguments.folded.empty()) {
    write_file(arguments.folded, "the folded stacks", [&](std::ostream& out) {
      // A cut is only a warning: the shortened file stays and the exit status does not change.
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
  // A copy, because the default plug-in may have to be filled in and the arguments are const.
  SolveArguments call_arguments = arguments.call;
  if (call_arguments.plugin.empty()) {
    call_arguments.plugin = default_plugin_path("libzelk_mt_sat_profile.so");
  }
  // Set up before the call and kept to the end, since the call uses it and stopped_status() is
  // asked of it afterwards.
  const bench::StopSignals stop;
  const SolveRun run = run_solve_call(call_arguments, true, stop);
  const CallProfile profile = profile_of(run.call);
  if (arguments.call.json) {
    print_profile_json(std::cout, run.report, profile);
  } else {
    print_profile_table(std::cout, heading_of(run.context), run.report, profile);
  }
  check_written(std::cout, kStdoutName);
  // Tested before the profile: an interrupted run returns the stop status and writes no files,
  // even if a profile arrived.
  if (run.report.interrupted_by != 0) {
    return stop.stopped_status();
  }
  // Without a profile the status is 1 even when the call solved the challenge, as the profile is
  // what was asked for. Each requested file is named as not written.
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

} // namespace zelk::host
