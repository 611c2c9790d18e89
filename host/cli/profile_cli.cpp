// `zelk profile` on the command line: its options and help, and running it.
#include "command_list.h"
#include "help_texts.h"
#include "profile_command.h"

namespace zelk::host {
namespace {

// Works like solve's command line with a profile on top: the shared call options fill
// arguments_.call, the others the fields beside it.
class ProfileCommand final : public Command {
public:
  explicit ProfileCommand(CLI::App& app);

  std::optional<int> run() override;

private:
  ProfileArguments arguments_;
  // The option's raw text, kept apart from the arguments until run() hands it to
  // take_hyperparameters.
  std::string hyperparameters_;
  CLI::App* command_ = nullptr;
};

ProfileCommand::ProfileCommand(CLI::App& app) {
  CLI::App* profile = app.add_subcommand(
      "profile", "solve one challenge like solve, on a profiling plug-in, and show where its "
                 "fuel went, function by function");
  // Must come before the next statement, since get_option throws when the option has not been
  // added yet.
  add_call_options(*profile, arguments_.call, hyperparameters_);
  // Replaces only the help text; the option still stores into the same field. The default it names
  // is filled in by run_profile.
  profile->get_option("--plugin")
      ->description("the profiling plug-in to call (a NAME_profile.so that zelk_add_plugin(... "
                    "PROFILE) builds; default: the product's, libzelk_mt_sat_profile.so, where "
                    "the product is)");
  // Stored in the nested call arguments, which is where run_profile looks for it.
  profile->add_flag("--json", arguments_.call.json,
                    "print one JSON object: outcome, error, fuel_budget, fuel_used, signature, "
                    "profile {reported_by, total_units, equals_fuel_used, "
                    "outside_functions_units, merged_entries, cut, functions [{name, source, "
                    "self_units, share, inclusive_units, entries}]} (null when there is none), "
                    "profile_missing");
  // This and --svg go to files of their own, so they can be combined with each other and with
  // --json.
  profile->add_option("--folded", arguments_.folded,
                      "write the stacks to FILE in the folded form flame-graph tools read: one "
                      "line 'outer;inner;innermost units' per stack that charged units");
  profile->add_option("--svg", arguments_.svg,
                      "draw a flame graph to FILE (SVG): a rectangle per stack frame, as wide as "
                      "its units and its callees', the function's name and units as its title");
  // The shared texts are plain pointers, which cannot be added to each other. Making one a
  // std::string lets the whole chain join.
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
  // Has to follow parsing, when the text is filled in, and precede run_profile, which receives
  // only arguments_.
  take_hyperparameters(*command_, arguments_.call, hyperparameters_);
  return run_profile(arguments_);
}

} // namespace

// The heap object keeps its address when the pointer is moved into the command list, so the
// options' references stay valid.
std::unique_ptr<Command> make_profile_command(CLI::App& app) {
  return std::make_unique<ProfileCommand>(app);
}

} // namespace zelk::host
