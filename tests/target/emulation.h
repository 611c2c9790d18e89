// Starting target programs from a test, and sizing heavy tests, on a build
// whose tests run under an emulator.
//
// A cross build's tests run under user-mode qemu (CMAKE_CROSSCOMPILING_EMULATOR).
// The emulated process can fork, dlopen and exec build-machine programs, but
// exec'ing a target program needs a binfmt handler the build machine need
// not have: a test starts child programs through target_command(), which
// puts the same emulator in front. zelk_add_test defines ZELK_TEST_EMULATOR
// as the emulator's words joined by '|', empty on a native build.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#ifndef ZELK_TEST_EMULATOR
#error "ZELK_TEST_EMULATOR is defined by zelk_add_test (tests/CMakeLists.txt)"
#endif

namespace zelk::test {

inline constexpr std::string_view kEmulator = ZELK_TEST_EMULATOR;

// True when this test runs under an emulator.
inline constexpr bool kEmulated = !kEmulator.empty();

// The emulator's command words; empty on a native build.
inline std::vector<std::string> emulator_prefix() {
  std::vector<std::string> words;
  std::string_view rest = kEmulator;
  while (!rest.empty()) {
    const size_t bar = rest.find('|');
    words.emplace_back(rest.substr(0, bar));
    rest = bar == std::string_view::npos ? std::string_view{} : rest.substr(bar + 1);
  }
  return words;
}

// The argv that runs the target program `program` with `arguments`: through
// the emulator when there is one.
inline std::vector<std::string> target_command(const std::string& program,
                                               const std::vector<std::string>& arguments = {}) {
  std::vector<std::string> argv = emulator_prefix();
  argv.push_back(program);
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return argv;
}

// The size of a heavy test: `native` normally, `emulated` under the emulator,
// where the same work takes ten to fifty times as long. The test stays the
// same test; only its size changes.
inline constexpr size_t scaled(size_t native, size_t emulated) {
  return kEmulated ? emulated : native;
}

} // namespace zelk::test
