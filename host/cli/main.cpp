// zelk: the command-line host of zelk solver plug-ins. Parses the command
// line, runs the subcommand, and maps every failure to an exit status: 2 for
// a command line or input that cannot be used, 1 for anything else.
#include "bench_cli.h"
#include "generate_command.h"
#include "help_command.h"
#include "host/lib/input_error.h"
#include "solve_command.h"
#include "host/lib/usage_error.h"

#include <CLI/CLI.hpp>

#include <iostream>

namespace {

using zelk::host::GenerateArguments;
using zelk::host::SolveArguments;

constexpr int kBadUsage = 2;

constexpr const char* kExitStatuses = R"(Exit status:
  10  solved: the last reported assignment satisfies every clause
   0  not solved
   1  the call returned an error value, ran out of fuel or crashed
   2  bad usage or input (the message names the file and line))";

constexpr const char* kSeedHelp =
    "seed: 64 hex digits (byte 0 first) or a decimal integer k of at most 20 digits (bytes 0-7 "
    "hold k little-endian, the rest are zero). The generator uses all 32 bytes, the solver "
    "bytes 0-7";

constexpr const char* kTrackHelp =
    "a track 'num_variables=N,clause_ratio_permille=R': a random 3-SAT challenge of N "
    "variables and floor(N*R/1000) clauses, generated from the seed";

void add_plugin_option(CLI::App& command, std::string& plugin) {
  command.add_option("--plugin", plugin,
                     "the plug-in to load (default: the metered product, ../lib/libzelk_mt_sat.so "
                     "from the folder of the zelk executable)");
}

CLI::App* add_solve(CLI::App& app, SolveArguments& arguments, std::string& hyperparameters) {
  CLI::App* solve = app.add_subcommand("solve", "solve one challenge in an isolated, metered call");
  solve->add_option("FILE", arguments.dimacs, "a DIMACS CNF file, or '-' for standard input");
  CLI::Option* json_challenge = solve->add_option(
      "--challenge", arguments.challenge_json,
      "a JSON challenge {\"num_variables\": N, \"seed\": \"<64 hex digits>\", \"clauses\": "
      "[[...], ...]}, passed to the plug-in as written (literals unchecked)");
  solve
      ->add_option("--track", arguments.track,
                   std::string(kTrackHelp) + " (the same seed then keys the solver)")
      ->excludes(json_challenge);
  solve->add_option("--seed", arguments.seed, std::string(kSeedHelp) + ". Default 0")
      ->excludes(json_challenge);
  solve
      ->add_option("--fuel", arguments.fuel,
                   "the call's fuel budget (default 1000000000000, 10^12); a call that runs out "
                   "is reported as out_of_fuel, with the whole budget counted as used")
      ->check(CLI::NonNegativeNumber);
  CLI::Option* text =
      solve->add_option("--hyperparameters", hyperparameters,
                        "hyperparameter text (a JSON object) handed to the plug-in as written");
  solve
      ->add_option("--hyperparameters-file", arguments.hyperparameters_file,
                   "read the hyperparameter text from FILE ('-': standard input)")
      ->excludes(text);
  add_plugin_option(*solve, arguments.plugin);
  solve->add_flag("--json", arguments.json,
                  "print one JSON object: outcome, error, reports, assignment, verified, "
                  "fuel_budget, fuel_used, fuel_remaining, signature, memory {total, peak, "
                  "held}, seconds");
  solve->footer(
      std::string("Outcomes: solved, unsolved, error (the plug-in returned an error value), "
                  "out_of_fuel (the budget ran out; the signature is the one the plug-in "
                  "printed), crashed (a signal or any other exit).\n"
                  "Memory figures are bytes: total requested, peak held, held after the call "
                  "minus held before.\n\n") +
      kExitStatuses);
  return solve;
}

CLI::App* add_generate(CLI::App& app, GenerateArguments& arguments) {
  CLI::App* generate =
      app.add_subcommand("generate", "write a generated challenge as DIMACS CNF, with its track "
                                     "and seed in comment lines");
  generate->add_option("--track", arguments.track, kTrackHelp)->required();
  generate->add_option("--seed", arguments.seed, kSeedHelp)->required();
  generate->add_option("-o,--output", arguments.output, "write to FILE (default: standard output)");
  generate->footer("Exit status: 0 written, 1 the output could not be written, 2 bad usage "
                   "(a track the generator refuses, or one too large for this machine's memory)");
  return generate;
}

int run(int argc, char** argv) {
  CLI::App app("zelk: solve satisfiability challenges with a zelk plug-in, each call in a "
               "forked child with its fuel, signature and memory metered",
               "zelk");
  app.require_subcommand(1);
  app.footer(kExitStatuses);

  SolveArguments solve_arguments;
  std::string hyperparameters;
  CLI::App* solve = add_solve(app, solve_arguments, hyperparameters);

  GenerateArguments generate_arguments;
  CLI::App* generate = add_generate(app, generate_arguments);

  std::string help_plugin;
  CLI::App* help = app.add_subcommand("help", "print the plug-in's own help text");
  add_plugin_option(*help, help_plugin);

  zelk::host::bench::BenchCommands bench_commands(app);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return app.exit(error) == 0 ? 0 : kBadUsage;
  }
  if (solve->parsed()) {
    if (solve->get_option("--hyperparameters")->count() > 0) {
      solve_arguments.hyperparameters = hyperparameters;
    }
    return zelk::host::run_solve(solve_arguments);
  }
  if (generate->parsed()) {
    return zelk::host::run_generate(generate_arguments);
  }
  if (help->parsed()) {
    return zelk::host::run_help(help_plugin);
  }
  if (const std::optional<int> status = bench_commands.run()) {
    return *status;
  }
  return kBadUsage;
}

} // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const zelk::host::InputError& error) {
    std::cerr << "zelk: " << error.what() << '\n';
    return kBadUsage;
  } catch (const zelk::host::UsageError& error) {
    std::cerr << "zelk: " << error.what() << '\n';
    return kBadUsage;
  } catch (const std::exception& error) {
    std::cerr << "zelk: " << error.what() << '\n';
    return 1;
  }
}
