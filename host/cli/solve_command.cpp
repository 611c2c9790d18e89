/*
 * Turns the arguments of one solve into a single isolated call and a printed result.
 * run_solve_call checks the arguments, reads the hyperparameters, loads the challenge, runs the
 * plug-in under the prepared containment and sums up what happened, printing no report itself.
 * run_solve wraps it with signal handling, printing and the exit status. The challenge is loaded
 * once, and the same record goes to the call, to the summary and to the context shown beside the
 * report. The last two functions register the shared options and, after parsing, move the
 * hyperparameter text into place.
 */
#include "solve_command.h"

#include "arguments.h"
#include "challenge_json.h"
#include "compressed_input.h"
#include "dimacs.h"
#include "generated_challenge.h"
#include "help_texts.h"
#include "input_error.h"
#include "input_files.h"
#include "isolated_call.h"
#include "number_options.h"
#include "report_output.h"
#include "solve_report.h"
#include "stop_signals.h"
#include "usage_error.h"
#include "written_output.h"

#include <iostream>
#include <new>

namespace zelk::host {
namespace {

// The challenge to solve, read from a file or generated, seen through the
// ABI record that the plug-in and the verification both read.
class LoadedChallenge {
public:
  LoadedChallenge(ChallengeRecord record, std::string name)
      : record_(std::move(record)), name_(std::move(name)) {}
  // The track text becomes part of the name, which context_of passes on as the input shown with
  // the result.
  explicit LoadedChallenge(GeneratedChallenge generated)
      : record_(std::move(generated.challenge)), name_("track " + generated.track_text) {}

  // Refers into this object, so it is valid only as long as the LoadedChallenge is; run_solve_call
  // keeps its own until it returns.
  const zelk_challenge& record() const { return *record_.get(); }
  const std::string& name() const { return name_; }

private:
  ChallengeRecord record_;
  std::string name_;
};

LoadedChallenge load_challenge(const SolveArguments& arguments, uint64_t max_input) {
  // Each negated empty() counts as 0 or 1: a DIMACS file together with --track makes 2 and no
  // source at all makes 0, and both are refused.
  const int sources =
      !arguments.dimacs.empty() + !arguments.challenge_json.empty() + !arguments.track.empty();
  if (sources != 1) {
    throw UsageError("give one challenge: a DIMACS file (or '-' for standard input), "
                     "--challenge FILE.json or --track SPEC");
  }
  if (!arguments.track.empty()) {
    return LoadedChallenge(generate_challenge(arguments.track, seed_argument(arguments.seed)));
  }
  if (!arguments.challenge_json.empty()) {
    // The parser refuses this pair already through excludes(); the check also covers callers that
    // fill SolveArguments by themselves.
    if (arguments.seed) {
      throw UsageError("--seed cannot be combined with --challenge: the JSON carries its seed");
    }
    const std::string name = input_name(arguments.challenge_json);
    return LoadedChallenge(
        read_challenge_json(read_input(arguments.challenge_json, max_input), name), name);
  }
  InputFile file(arguments.dimacs);
  InputText text(file, file.name(), max_input);
  try {
    ChallengeRecord record = read_dimacs(text, file.name());
    // DIMACS text has no place for a seed, so it is set on the record once the clauses are read.
    record.set_seed(seed_argument(arguments.seed));
    return LoadedChallenge(std::move(record), file.name());
  } catch (const std::bad_alloc&) {
    // Within --max-input, clauses can still outgrow the machine.
    throw InputError(file.name(), 0,
                     "its clauses need more memory than zelk can get; a lower "
                     "--max-input refuses such input sooner");
  }
}

// A file takes precedence over text from the command line. With neither, the result is nullopt
// rather than an empty string, so the call can tell that nothing was given.
std::optional<std::string> hyperparameters_from(const SolveArguments& arguments,
                                                uint64_t max_input) {
  if (!arguments.hyperparameters_file.empty()) {
    return read_input_bytes(arguments.hyperparameters_file, max_input); // handed over as written
  }
  return arguments.hyperparameters;
}

// Leaves the containment field for the caller to fill, since its description depends on how the
// call actually ran.
SolveContext context_of(const LoadedChallenge& challenge, const std::string& plugin) {
  SolveContext context;
  context.input = challenge.name();
  context.plugin = plugin;
  context.num_variables = challenge.record().num_variables;
  context.num_clauses = challenge.record().clauses.length;
  std::copy(std::begin(challenge.record().seed), std::end(challenge.record().seed),
            context.seed.begin());
  return context;
}

} // namespace

SolveRun run_solve_call(const SolveArguments& arguments, bool profile,
                        const bench::StopSignals& stop) {
  // The --fuel option is registered with a lower bound of 0; this repeats the rule for arguments
  // that did not come through that option.
  if (arguments.fuel < 0) {
    throw UsageError("--fuel: the budget cannot be negative");
  }
  if (arguments.dimacs == "-" && arguments.hyperparameters_file == "-") {
    throw UsageError("the challenge and the hyperparameters cannot both come from standard input");
  }
  // Everything that can be wrong with the command line is found before the
  // challenge is read or generated.
  const std::string plugin_path = plugin_path_argument(arguments.plugin);
  CallLimits limits = limits_argument(arguments.limits);
  // One limit serves both inputs, the hyperparameters file and the challenge; the size text is
  // converted here, so a malformed one is reported before anything is read.
  const uint64_t max_input =
      arguments.max_input ? size_argument("--max-input", *arguments.max_input) : kDefaultInputLimit;
  CallOptions options;
  options.fuel = arguments.fuel;
  options.hyperparameters = hyperparameters_from(arguments, max_input);
  options.profile = profile;
  const LoadedChallenge challenge = load_challenge(arguments, max_input);

  // Must be set before prepare(): the call is handed the containment, not these limits, so a
  // descriptor stored later would not be part of what was prepared and a signal could not end the
  // call through it.
  limits.stop_fd = stop.fd();
  const Containment containment = Containment::prepare(limits);
  // What the plug-in prints is its own business, passed on marked, not our report.
  IsolatedCall call =
      run_isolated_call(plugin_path, challenge.record(), options, containment, std::cerr);
  check_loaded(call);
  SolveReport report = summarize(challenge.record(), call, arguments.fuel);
  // The summary is made first and marked afterwards, so an interrupted call keeps the figures it
  // had reached. run_solve later picks the exit status by this mark.
  if (call.exit.stopped) {
    mark_interrupted(report, stop.received());
  }
  SolveContext context = context_of(challenge, plugin_path);
  // The namespaces are known only after the call, and they must be read here, before call is moved
  // into the result below.
  context.containment = containment.describe(call.namespaces);
  return {std::move(context), std::move(call), std::move(report)};
}

int run_solve(const SolveArguments& arguments) {
  // A signal ends the call, not zelk: what the call had done by then is
  // still reported.
  const bench::StopSignals stop;
  // No profile is asked for, and stop is declared before this line because it is needed again for
  // the exit status.
  const SolveRun run = run_solve_call(arguments, false, stop);
  if (arguments.json) {
    print_json(std::cout, run.report);
  } else {
    print_competition(std::cout, run.context, run.report);
  }
  // Comes before the status is chosen, so output that could not be written raises an error instead
  // of ending in a status that claims a result.
  check_written(std::cout, kStdoutName);
  // An interruption outranks the outcome: SIGINT, signal 2, gives 128 + 2 = 130, whatever the
  // report says of the call.
  return run.report.interrupted_by != 0 ? stop.stopped_status() : exit_status(run.report.outcome);
}

void add_call_options(CLI::App& command, SolveArguments& arguments, std::string& hyperparameters) {
  command.add_option("FILE", arguments.dimacs, "a DIMACS CNF file, or '-' for standard input");
  // Registered before --track and --seed because excludes() needs the pointer of an option that
  // already exists.
  CLI::Option* json_challenge = command.add_option(
      "--challenge", arguments.challenge_json,
      "a JSON challenge {\"num_variables\": N, \"seed\": \"<64 hex digits>\", \"clauses\": "
      "[[...], ...]}, passed to the plug-in as written (literals unchecked)");
  command
      .add_option("--track", arguments.track,
                  std::string(kTrackHelp) + " (the same seed then keys the solver)")
      ->excludes(json_challenge);
  command.add_option("--seed", arguments.seed, std::string(kSeedHelp) + ". Default 0")
      ->excludes(json_challenge);
  // The upper bound is the largest value of the signed 64-bit field that receives the budget.
  add_whole_number_option(command, "--fuel", arguments.fuel,
                          "the call's fuel budget (default 1000000000000, 10^12); a call that "
                          "runs out is reported as out_of_fuel, with what it was charged counted "
                          "as used: the budget and what the last charge overdrew it by",
                          0, INT64_MAX);
  CLI::Option* text =
      command.add_option("--hyperparameters", hyperparameters,
                         "hyperparameter text (a JSON object) handed to the plug-in as written");
  command
      .add_option("--hyperparameters-file", arguments.hyperparameters_file,
                  "read the hyperparameter text from FILE ('-': standard input)")
      ->excludes(text);
  add_plugin_option(command, arguments.plugin);
  add_limit_options(command, arguments.limits,
                    "SECONDS: the call's wall-clock limit (decimals allowed); a call still "
                    "running then is killed, with outcome timeout");
  // Stored as text, suffix included; run_solve_call converts it, and an option left out stays
  // nullopt and yields kDefaultInputLimit.
  command.add_option("--max-input", arguments.max_input,
                     "SIZE: the most text an input may hold once decompressed, in bytes or with "
                     "K, M or G (powers of 1024); default 1G. Longer input is refused, since the "
                     "challenge it holds is kept in memory whole");
}

void take_hyperparameters(const CLI::App& command, SolveArguments& arguments,
                          const std::string& hyperparameters) {
  // The command must have gone through add_call_options: get_option throws for a name that was
  // never registered. If the option was not given, the optional is left as it was.
  if (command.get_option("--hyperparameters")->count() > 0) {
    arguments.hyperparameters = hyperparameters;
  }
}

} // namespace zelk::host
