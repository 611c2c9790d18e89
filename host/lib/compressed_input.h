// Compressed inputs, recognised by their first bytes (not their names, so
// standard input works too): gzip, xz and bzip2, the forms in which
// benchmark sets ship their DIMACS files, are decompressed; other binary
// data is refused with a message that says what it looks like.
#pragma once

#include <string>

namespace zelk::host {

// The text of an input: `bytes` decompressed if they are gzip, xz or bzip2
// data (several concatenated streams included), else `bytes` themselves.
// Throws InputError naming `name` for corrupt or truncated compressed data,
// a compression this build cannot read, and data that is not text at all.
std::string input_text(std::string bytes, const std::string& name);

} // namespace zelk::host
