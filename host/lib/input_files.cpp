#include "input_files.h"

#include "input_error.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace zelk::host {

std::string read_input(const std::string& path) {
  if (path == "-") {
    std::ostringstream text;
    text << std::cin.rdbuf();
    if (std::cin.bad()) {
      throw InputError(kStdinName, 0, "cannot read standard input");
    }
    return std::move(text).str();
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    throw InputError(path, 0, std::string("cannot open: ") + std::strerror(errno));
  }
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) {
    throw InputError(path, 0, "cannot read");
  }
  return text;
}

std::string input_name(const std::string& path) {
  return path == "-" ? kStdinName : path;
}

} // namespace zelk::host
