/*
 * Solves one challenge with one plug-in and reports the result. run_solve checks the arguments,
 * loads the challenge and the plug-in, makes one isolated call, and turns its result into a report
 * and an exit status. Mistakes in the arguments become UsageError before the call is made. The
 * plug-in's own output goes to standard error, so that standard output carries the report alone.
 */
#include "solve_command.h"

#include "challenge_json.h"
#include "dimacs.h"
#include "input_files.h"
#include "isolated_call.h"
#include "plugin_path.h"
#include "report_output.h"
#include "seed.h"
#include "solve_report.h"
#include "usage_error.h"

#include <iostream>

namespace zelk::host {
namespace {

Seed seed_from(const std::optional<std::string>& text) {
  if (!text) {
    return Seed{};
  }
  const std::optional<Seed> seed = parse_seed(*text);
  if (!seed) {
    // Text that does not parse is an error and does not fall back on the default seed, which is
    // for a missing option only.
    throw UsageError("--seed: expected 64 hex digits or a decimal integer below 2^64, got '" +
                     *text + "'");
  }
  return *seed;
}

struct LoadedChallenge {
  ChallengeData data;
  std::string name;
};

LoadedChallenge load_challenge(const SolveArguments& arguments) {
  // Adds up two truth values, so both no source (0) and two sources (2) are refused.
  const int sources = !arguments.dimacs.empty() + !arguments.challenge_json.empty();
  if (sources != 1) {
    throw UsageError("give one challenge: a DIMACS file (or '-' for standard input) or "
                     "--challenge FILE.json");
  }
  if (!arguments.challenge_json.empty()) {
    if (arguments.seed) {
      throw UsageError("--seed cannot be combined with --challenge: the JSON carries its seed");
    }
    const std::string& file = arguments.challenge_json;
    return {read_challenge_json(read_input(file), input_name(file)), input_name(file)};
  }
  const std::string& file = arguments.dimacs;
  LoadedChallenge loaded{read_dimacs(read_input(file), input_name(file)), input_name(file)};
  // Set after reading, so the seed comes from the option or the default, whatever the reader left
  // there.
  loaded.data.seed = seed_from(arguments.seed);
  return loaded;
}

std::optional<std::string> hyperparameters_from(const SolveArguments& arguments) {
  // The file wins if both forms are given; the inline text is then ignored.
  if (!arguments.hyperparameters_file.empty()) {
    return read_input(arguments.hyperparameters_file);
  }
  return arguments.hyperparameters;
}

PluginLibrary load_plugin(const std::string& path) {
  try {
    return PluginLibrary::open(path);
  } catch (const std::runtime_error& error) {
    // A plug-in that cannot be opened is reported as a usage error, with the loader's own message.
    throw UsageError(error.what());
  }
}

} // namespace

int run_solve(const SolveArguments& arguments) {
  // Checked first, before any file is read or plug-in opened.
  if (arguments.fuel < 0) {
    throw UsageError("--fuel: the budget cannot be negative");
  }
  const LoadedChallenge challenge = load_challenge(arguments);
  const std::string plugin_path =
      arguments.plugin.empty() ? default_plugin_path() : arguments.plugin;
  const PluginLibrary plugin = load_plugin(plugin_path);

  CallOptions options;
  options.fuel = arguments.fuel;
  options.hyperparameters = hyperparameters_from(arguments);
  // Kept as a named local because the call gets a reference to what get() points to, which has to
  // last until the call returns.
  const ChallengeRecord record(challenge.data);
  const IsolatedCall call = run_isolated_call(plugin, *record.get(), options);
  // Whatever else the plug-in printed is its own business, not our report.
  std::cerr << without_signature_lines(call.output);

  const SolveReport report = summarize(challenge.data, call, arguments.fuel);
  if (arguments.json) {
    print_json(std::cout, report);
  } else {
    const SolveContext context{challenge.name, plugin_path, challenge.data.num_variables,
                               challenge.data.clauses.size(), challenge.data.seed};
    print_competition(std::cout, context, report);
  }
  // The status depends on the outcome alone and is the same for both output formats.
  return exit_status(report.outcome);
}

} // namespace zelk::host
