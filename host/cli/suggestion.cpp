/*
 * Finds the likely meaning of a mistyped word by comparing it with the names registered in the
 * parser. suggestion_for walks the arguments from left to right, choosing the list of known names
 * by its position: subcommands first, then the long options of the subcommand found. The first
 * unknown word ends the walk, whether or not a near name exists for it. nearest_word makes the
 * choice, using edit_distance and a limit that grows with the word's length.
 */
#include "suggestion.h"

#include <algorithm>
#include <numeric>

namespace zelk::host {
namespace {

// Optimal string alignment distance: Levenshtein with swaps of neighbours.
size_t edit_distance(std::string_view a, std::string_view b) {
  // d[i][j] is the distance between the first i letters of a and the first j of b; the extra row
  // and column stand for the empty prefix, which costs one edit per letter.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) {
    d[i][0] = i;
  }
  std::iota(d[0].begin(), d[0].end(), size_t{0});
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // Counts a swap as one edit: 'sovle' is 1 away from 'solve', where two substitutions would
      // make 2. The bounds on i and j keep the look two letters back inside the strings.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

std::vector<std::string> subcommand_names(const CLI::App& app) {
  std::vector<std::string> names;
  // The empty filter asks CLI11 for all registered subcommands; without an argument it would
  // return only those parsed.
  for (const CLI::App* command : app.get_subcommands({})) {
    names.push_back(command->get_name());
  }
  return names;
}

std::vector<std::string> long_options(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_lnames()) {
      // CLI11 keeps long names without their dashes, so they are put back to match the words as
      // typed.
      names.push_back("--" + name);
    }
  }
  return names;
}

std::optional<std::string> did_you_mean(const char* what, std::string_view word,
                                        const std::vector<std::string>& known) {
  const std::optional<std::string> meant = nearest_word(word, known);
  if (!meant) {
    return std::nullopt;
  }
  return std::string("unknown ") + what + " '" + std::string(word) + "': did you mean '" + *meant +
         "'?";
}

} // namespace

std::optional<std::string> nearest_word(std::string_view word,
                                        const std::vector<std::string>& known) {
  // Integer division: 'solv' has 4 letters and may differ by 1, a word of 9 by 3. The dashes of an
  // option count as letters too.
  const size_t allowed = std::max<size_t>(1, word.size() / 3);
  std::optional<std::string> best;
  size_t best_distance = allowed + 1;
  for (const std::string& candidate : known) {
    const size_t distance = edit_distance(word, candidate);
    // Starting at allowed + 1 rules out names that are too far away, and the strict comparison
    // keeps the earliest of equally near ones.
    if (distance < best_distance) {
      best = candidate;
      best_distance = distance;
    }
  }
  return best;
}

std::optional<std::string> suggestion_for(const CLI::App& app,
                                          const std::vector<std::string>& arguments) {
  const CLI::App* command = &app;
  bool in_subcommand = false;
  for (const std::string& argument : arguments) {
    // After a bare "--" the words are positional by convention, so none can be a mistyped option.
    if (argument == "--") {
      return std::nullopt;
    }
    if (argument.starts_with("--")) {
      // Cuts a value written with '=': '--fuel=5' is looked up as '--fuel'. With no '=' the whole
      // word is kept.
      const std::string name = argument.substr(0, argument.find('='));
      const std::vector<std::string> known = long_options(*command);
      if (std::find(known.begin(), known.end(), name) == known.end()) {
        return did_you_mean("option", name, known);
      }
      continue;
    }
    if (in_subcommand || argument.starts_with("-")) {
      continue; // a value or positional argument, or a short option
    }
    const std::vector<std::string> names = subcommand_names(app);
    if (std::find(names.begin(), names.end(), argument) == names.end()) {
      return did_you_mean("command", argument, names);
    }
    // From here on options are checked against this subcommand's list instead of the top-level
    // one.
    command = app.get_subcommand(argument);
    in_subcommand = true;
  }
  return std::nullopt;
}

} // namespace zelk::host
