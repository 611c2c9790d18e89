#include "written_output.h"

#include <cerrno>
#include <cstring>

namespace zelk::host {

void check_written(std::ostream& out, const std::string& name) {
  out.flush();
  if (out.fail()) {
    // The failed write set errno; nothing since has made a call that fails.
    const int error = errno;
    throw OutputError(name + ": cannot write" +
                      (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
  }
}

} // namespace zelk::host
