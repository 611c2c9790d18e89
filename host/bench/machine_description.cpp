/*
 * Builds the one-line description of the current host and joins the descriptions of several runs
 * into one, dropping empty and repeated ones.
 */
#include "machine_description.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace zelk::host {

std::string machine_description() {
  struct utsname names {};
  if (::uname(&names) != 0) {
    // An empty description is skipped by machines_joined.
    return "";
  }
  const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
  // Multiplied as doubles, so a 32-bit long cannot overflow: 4194304 pages of 4096 bytes give 16.0
  // GiB.
  const double memory =
      static_cast<double>(::sysconf(_SC_PHYS_PAGES)) * static_cast<double>(::sysconf(_SC_PAGESIZE));
  char gib[32];
  std::snprintf(gib, sizeof gib, "%.1f GiB", memory / (1024.0 * 1024.0 * 1024.0));
  return std::string(names.nodename) + " (" + names.sysname + " " + names.release + " " +
         names.machine + ", " + std::to_string(processors) + " processors, " + gib + ")";
}

std::string machines_joined(const std::vector<std::string>& machines) {
  std::vector<std::string> seen;
  std::string joined;
  for (const std::string& machine : machines) {
    if (machine.empty() || std::find(seen.begin(), seen.end(), machine) != seen.end()) {
      continue;
    }
    // The separator depends on seen, so the machine is recorded only afterwards: A, B, A gives "A;
    // B".
    joined += (seen.empty() ? "" : "; ") + machine;
    seen.push_back(machine);
  }
  return joined;
}

} // namespace zelk::host
