// "Did you mean": the subcommand or option a mistyped word most likely
// meant, for the message of a command line that cannot be parsed.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::host {

// The word of `known` nearest to `word` (insertions, deletions,
// substitutions and swaps of neighbours), if it is near enough to be a slip
// of the keyboard: at most one edit per three letters, at least one.
std::optional<std::string> nearest_word(std::string_view word,
                                        const std::vector<std::string>& known);

// For arguments that `app` refused: the first word that names no
// subcommand or no option of its subcommand, and what it likely meant,
// as "unknown command 'solv': did you mean 'solve'?".
std::optional<std::string> suggestion_for(const CLI::App& app,
                                          const std::vector<std::string>& arguments);

} // namespace zelk::host
