// A command line that cannot be carried out as given: the command line
// prints the message and exits with status 2.
#pragma once

#include <stdexcept>

namespace zelk::host {

class UsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

} // namespace zelk::host
