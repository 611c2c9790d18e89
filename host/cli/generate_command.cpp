/*
 * Generates a challenge from a track and seed and writes it as DIMACS to standard output or a
 * file. Arguments are read and the challenge is generated before the file is opened, so a refused
 * track leaves an existing file untouched.
 */
#include "generate_command.h"

#include "arguments.h"
#include "dimacs.h"
#include "generated_challenge.h"
#include "seed.h"
#include "written_output.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

namespace zelk::host {

int run_generate(const GenerateArguments& arguments) {
  const Seed seed = seed_argument(arguments.seed);
  const GeneratedChallenge generated = generate_challenge(arguments.track, seed);
  const std::vector<std::string> comments = {
      "random 3-SAT challenge from zelk generate",
      "track: " + generated.track_text,
      "seed: " + format_seed(seed),
  };
  if (arguments.output.empty()) {
    write_dimacs(std::cout, *generated.challenge.get(), comments);
    check_written(std::cout, kStdoutName);
    return 0;
  }
  std::ofstream file(arguments.output, std::ios::binary);
  if (!file) {
    throw OutputError(arguments.output + ": cannot open: " + std::strerror(errno));
  }
  write_dimacs(file, *generated.challenge.get(), comments);
  // Closing flushes the buffer, and a failure there sets the stream's state. The check comes after
  // it, or a full disk could go unnoticed.
  file.close();
  check_written(file, arguments.output);
  return 0;
}

} // namespace zelk::host
