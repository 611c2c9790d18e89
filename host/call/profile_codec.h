// A profile as the bytes of one message from a call's child to zelk, and
// back. Decoding checks everything it reads against the caps in profile.h
// and the shape of a tree (every parent before its child, every function
// named), since the bytes come from the plug-in's process.
#pragma once

#include "profile.h"

#include <string>
#include <string_view>

namespace zelk::host {

std::string encode_profile(const Profile& profile);

// Throws std::runtime_error saying what is wrong with `bytes`.
Profile decode_profile(std::string_view bytes);

} // namespace zelk::host
