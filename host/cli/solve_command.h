// `zelk solve`: read or build one challenge, solve it in an isolated call,
// verify the last report and print what came of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zelk::host {

// Large enough that ordinary runs finish; small enough to stop a runaway.
inline constexpr int64_t kDefaultFuel = 1'000'000'000'000;

struct SolveArguments {
  std::string dimacs;         // a DIMACS file, "-" for standard input, or empty
  std::string challenge_json; // a JSON challenge file, or empty
  std::string track;          // a Track text to generate from, or empty
  std::optional<std::string> seed;
  int64_t fuel = kDefaultFuel;
  std::optional<std::string> hyperparameters;
  std::string hyperparameters_file;
  std::string plugin; // empty: the product beside the executable
  bool json = false;
};

// Returns the exit status: 10 solved, 0 unsolved, 1 error value, out of
// fuel or crash. Throws UsageError or InputError (status 2) for a command
// line or input that cannot be used.
int run_solve(const SolveArguments& arguments);

} // namespace zelk::host
