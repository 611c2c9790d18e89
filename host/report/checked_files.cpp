/*
 * Checks bench files on several threads that draw indices from one shared counter, with the
 * calling thread as one of the workers. Results land in slots sized beforehand, one per file, so
 * no lock is needed.
 */
#include "checked_files.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace zelk::host::report {
namespace {

// The processors this process may run on.
size_t usable_processors() {
  cpu_set_t set;
  // The affinity mask can be narrower than the machine, as under taskset.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    return static_cast<size_t>(std::max(CPU_COUNT(&set), 1));
  }
  return std::max(std::thread::hardware_concurrency(), 1u);
}

} // namespace

std::vector<CheckedFile> check_bench_files(const std::vector<const ResultsFile*>& files) {
  std::vector<CheckedFile> checked(files.size());
  std::atomic<size_t> next{0};
  const auto check = [&] {
    // Each fetch gives an index to one thread only; a worker stops at its first index past the
    // end.
    for (size_t i = next++; i < files.size(); i = next++) {
      try {
        checked[i].saved.emplace(bench::read_saved_file(files[i]->text, files[i]->name));
      } catch (...) {
        // An exception leaving a thread's function would end the process, so it is kept for the
        // caller instead.
        checked[i].failure = std::current_exception();
      }
    }
  };
  std::vector<std::jthread> threads;
  const size_t count = std::min(files.size(), usable_processors());
  for (size_t t = 1; t < count; ++t) {
    threads.emplace_back(check);
  }
  check();
  threads.clear(); // joined: every result is in
  return checked;
}

} // namespace zelk::host::report
