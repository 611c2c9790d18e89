// What the fuzz targets share: an invariant check that stops the run with a
// message, storage that faults when read, the memory counter they watch,
// and a save_solution callback that copies reports and can refuse them.
#pragma once

#include "call.h"
#include "zelk/plugin.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::fuzz {

// A broken invariant: libFuzzer saves the input that got here.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

inline void check(bool holds, const char* what) {
  if (!holds) {
    fail(what);
  }
}

// A pointer into a page that cannot be read: the placeholder of an array
// record with capacity 0, which the plug-in must never dereference.
template <class T>
T* unreadable() {
  static void* const page = [] {
    void* mapping = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    check(mapping != MAP_FAILED, "mapping a PROT_NONE page");
    return mapping;
  }();
  return static_cast<T*>(page);
}

inline int64_t held_bytes() {
  return __atomic_load_n(&__curr_memory_usage, __ATOMIC_RELAXED);
}

// The save_solution callback of one call: copies every report, and refuses
// report i (an error value the plug-in must release) when bit i of
// `refusals` is set.
class Recorder {
public:
  explicit Recorder(uint64_t refusals = 0) : refusals_(refusals) {
    table_[ZELK_SAVE_SOLUTION_SLOT] = reinterpret_cast<const void*>(&Recorder::save);
  }

  void* context() { return this; }
  const void* const* table() const { return table_; }
  const std::vector<std::vector<uint8_t>>& reports() const { return reports_; }

private:
  static zelk_error_value save(void* context, const zelk_solution* solution) {
    auto* self = static_cast<Recorder*>(context);
    const zelk_assignment& assignment = solution->assignment;
    check(assignment.length <= assignment.capacity, "a reported assignment is malformed");
    const uint8_t* values = assignment.capacity == 0 ? nullptr : assignment.data;
    self->reports_.emplace_back(values, values == nullptr ? nullptr : values + assignment.length);
    const size_t index = self->reports_.size() - 1;
    const bool refuse = index < 64 && (self->refusals_ >> index & 1) != 0;
    return refuse ? host::make_host_error("refused by the fuzzer") : 0;
  }

  uint64_t refusals_;
  const void* table_[ZELK_CALLBACK_TABLE_WORDS] = {};
  std::vector<std::vector<uint8_t>> reports_;
};

// The text record handing `bytes` to entry_point in a malloc'd buffer (the
// plug-in frees it); no bytes give capacity 0 and an unreadable placeholder.
inline zelk_optional_text text_record(std::string_view bytes) {
  if (bytes.empty()) {
    return zelk_optional_text{0, unreadable<uint8_t>(), 0};
  }
  auto* buffer = static_cast<uint8_t*>(std::malloc(bytes.size()));
  check(buffer != nullptr, "allocating the text buffer");
  for (size_t i = 0; i < bytes.size(); ++i) {
    buffer[i] = static_cast<uint8_t>(bytes[i]);
  }
  return zelk_optional_text{bytes.size(), buffer, bytes.size()};
}

inline constexpr std::string_view kPanic = "Panic occurred calling solve_challenge";

// The message of an error value that entry_point returned, which is then
// released through its own table; empty for success.
inline std::string take_error(zelk_error_value value) {
  if (value == 0) {
    return {};
  }
  std::string message = host::error_message(value);
  host::release_error(value);
  return message;
}

} // namespace zelk::fuzz
