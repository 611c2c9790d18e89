// `zelk generate`: one generated challenge, written as DIMACS CNF with its
// track and seed in comment lines.
#pragma once

#include <optional>
#include <string>

namespace zelk::host {

struct GenerateArguments {
  std::string track;
  std::optional<std::string> seed;
  std::string output; // a file, or empty for standard output
};

// Returns 0, or 1 when the output cannot be written. Throws UsageError for
// a track or seed that cannot be used.
int run_generate(const GenerateArguments& arguments);

} // namespace zelk::host
