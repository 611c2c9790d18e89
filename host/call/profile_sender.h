// In a call's child: sends the profiling plug-in's profile of the call to
// zelk as one message, when the call returns or, if the call ends the
// process (an exhausted budget exits normally), from an exit handler, so
// that a call stopped for want of fuel still gives its profile up to the
// stop. A plug-in without a profile gets a message that says so instead.
#pragma once

#include "plugin_library.h"
#include "profile_capture.h"

#include <cstdint>
#include <optional>

namespace zelk::host {

// Message kinds on a call's stream, above those of call_messages.h.
inline constexpr uint8_t kCallProfile = 0x40;        // the encoded profile (profile_codec.h)
inline constexpr uint8_t kCallProfileMissing = 0x41; // why there is none

class ProfileSender {
public:
  // Zeroes `plugin`'s profile and arms the exit handler, when `wanted`.
  ProfileSender(int fd, const PluginLibrary& plugin, bool wanted);
  ProfileSender(const ProfileSender&) = delete;
  ProfileSender& operator=(const ProfileSender&) = delete;
  ~ProfileSender();

  // Sends the profile, once; the exit handler then has nothing to do.
  void send();

private:
  int fd_;
  std::optional<ProfileProbe> probe_;
};

} // namespace zelk::host
