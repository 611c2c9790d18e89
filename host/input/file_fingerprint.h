// A plug-in's identity in a bench record: the SHA-256 of its file, so runs
// of the same build compare equal wherever the file lives, and anyone can
// check the figure with sha256sum.
#pragma once

#include <string>
#include <string_view>

namespace zelk::host {

// The SHA-256 of `bytes`, as 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);

// The SHA-256 of the file at `path`. Throws InputError naming it when it
// cannot be read.
std::string file_sha256(const std::string& path);

} // namespace zelk::host
