// Whole inputs read into memory: the readers want the text at once, and a
// challenge has to be held in full anyway.
#pragma once

#include <string>

namespace zelk::host {

// The name standard input goes by in messages.
inline constexpr const char* kStdinName = "<stdin>";

// The bytes of `path`, or of standard input for "-". Throws InputError
// naming the file when it cannot be opened or read, or is a directory.
std::string read_input(const std::string& path);

// How `path` is named in messages: "<stdin>" for "-".
std::string input_name(const std::string& path);

} // namespace zelk::host
