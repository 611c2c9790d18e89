// The plug-in's exported functions. entry_point turns the optional
// hyperparameter text into an optional map, calls the solver, and turns any
// fault raised beneath it into an error value: nothing throws across the C
// boundary. Its single return is where the metering pass commits the call's
// pending fuel and signature.
#include "support/counting_allocator.h"
#include "support/error_value.h"
#include "support/json/json_value.h"
#include "zelk-algorithms/satisfiability/mt_sat/solve_challenge.h"
#include "zelk/plugin.h"

#include <optional>

namespace {

namespace mt_sat = zelk_algorithms::satisfiability::mt_sat;
using mt_sat::HyperparameterMap;

// Owns the host's text buffer from the moment of the call and releases it
// (size = capacity, alignment 1) on every path, the unwinding one included.
class TextBuffer {
public:
  explicit TextBuffer(const zelk_optional_text& text) : text_(text) {}
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;
  ~TextBuffer() { release(); }

  void release() {
    if (text_.capacity != 0) {
      zelk::support::release(text_.data, text_.capacity, 1);
      text_.capacity = 0;
    }
  }

private:
  zelk_optional_text text_;
};

std::optional<HyperparameterMap> read_hyperparameters(const zelk_optional_text& text) {
  if (text.capacity == ZELK_NO_TEXT) {
    return std::nullopt;
  }
  TextBuffer buffer(text);
  HyperparameterMap map;
  buffer.release();
  return map;
}

} // namespace

extern "C" __attribute__((visibility("default"))) zelk_error_value
entry_point(const zelk_challenge* challenge, void* context, const void* const* table,
            zelk_optional_text* hyperparameters) {
  zelk_error_value result = 0;
  try {
    const std::optional<HyperparameterMap> map = read_hyperparameters(*hyperparameters);
    result = mt_sat::solve_challenge(*challenge, context, table, map);
  } catch (...) {
    result = zelk::support::make_error_value("Panic occurred calling solve_challenge");
  }
  return result;
}

extern "C" __attribute__((visibility("default"))) void help() {
  mt_sat::help();
}
