// RecoverRngError: what rebuilding an MtRng from given outputs reports when
// it is handed the wrong number of samples. Nothing in the plug-in raises it.
#pragma once

#include <cstdint>
#include <cstdio>

namespace zelk_algorithms::satisfiability::mt_sat {

struct RecoverRngError {
  enum class Kind { TooFew, TooMany };

  Kind kind;
  uint64_t expected; // the number of samples a recovery needs

  // Writes the text form into `buffer` (truncated to fit); returns the
  // untruncated length, like snprintf.
  int format(char* buffer, size_t size) const {
    return std::snprintf(buffer, size, "Too %s samples given to recover: expected %llu",
                         kind == Kind::TooFew ? "few" : "many",
                         static_cast<unsigned long long>(expected));
  }
};

} // namespace zelk_algorithms::satisfiability::mt_sat
