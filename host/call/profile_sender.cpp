#include "profile_sender.h"

#include "message_stream.h"
#include "profile_codec.h"

#include <cstdlib>

namespace zelk::host {
namespace {

// The sender whose profile is still due when the process exits. A child
// makes one call at a time, so one is enough.
ProfileSender* due_at_exit = nullptr;

void send_due_profile() {
  if (due_at_exit != nullptr) {
    due_at_exit->send();
  }
}

void arm_exit_handler(ProfileSender* sender) {
  static const bool registered = std::atexit(send_due_profile) == 0;
  due_at_exit = registered ? sender : nullptr;
}

} // namespace

ProfileSender::ProfileSender(int fd, const PluginLibrary& plugin, bool wanted) : fd_(fd) {
  if (!wanted) {
    return;
  }
  probe_ = ProfileProbe::of(plugin);
  if (!probe_) {
    send_message(fd_, kCallProfileMissing,
                 plugin.path() + " keeps no fuel profile: it exports no " ZELK_PROFILE_SYMBOL
                                 " (a profiling flavour, NAME_profile.so, does)");
    return;
  }
  probe_->reset();
  arm_exit_handler(this);
}

ProfileSender::~ProfileSender() {
  if (due_at_exit == this) {
    due_at_exit = nullptr;
  }
}

void ProfileSender::send() {
  if (!probe_) {
    return;
  }
  if (due_at_exit == this) {
    due_at_exit = nullptr;
  }
  send_message(fd_, kCallProfile, encode_profile(probe_->read()));
  probe_.reset();
}

} // namespace zelk::host
