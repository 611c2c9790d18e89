// The plug-in's exported functions. entry_point turns the optional
// hyperparameter text into an optional map, calls the solver, and turns any
// fault raised beneath it into an error value: nothing throws across the C
// boundary. Its single return is where the metering pass commits the call's
// pending fuel and signature.
#include "support/counting_allocator.h"
#include "support/error_value.h"
#include "support/fault.h"
#include "support/json/json_reader.h"
#include "support/json/json_value.h"
#include "support/slice.h"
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

// The result of every caught fault. Its storage can be refused too, after an
// allocation failure, and nothing may leave entry_point: then this stands in.
constexpr zelk::support::StandInError kPanic =
    zelk::support::stand_in_error("Panic occurred calling solve_challenge");

// Fault reports for a rejected text name this place, whatever the layout of
// this file: hosts and their logs match on it.
constexpr zelk::support::Place kRejectedTextPlace{"zelk-binary/src/entry_point", 25, 102};

[[noreturn]] void raise_rejected_text(const zelk::support::json::ReadError& error) {
  zelk::support::raise_fault_formatted(
      kRejectedTextPlace,
      "reading the hyperparameters ended in an error: %s at line %llu column %llu", error.message,
      static_cast<unsigned long long>(error.line), static_cast<unsigned long long>(error.column));
}

// A text yields a map or a fault, never an absent map. The reader has
// released its scratch storage by the time it returns; the text buffer goes
// next, before the solver runs (or while the fault unwinds).
std::optional<HyperparameterMap> read_hyperparameters(const zelk_optional_text& text) {
  if (text.capacity == ZELK_NO_TEXT) {
    return std::nullopt;
  }
  TextBuffer buffer(text);
  const auto bytes = zelk::support::Slice<uint8_t>::of(text);
  zelk::support::json::ReadResult reading =
      zelk::support::json::read_object(bytes.begin(), bytes.size());
  if (!reading.ok()) {
    raise_rejected_text(reading.error());
  }
  buffer.release();
  return std::move(reading.object());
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
    result = zelk::support::make_error_value_or(kPanic);
  }
  return result;
}

extern "C" __attribute__((visibility("default"))) void help() {
  mt_sat::help();
}
