// In a call's child: the profile that a profiling plug-in keeps, zeroed
// before the call and read after it (or when the process stops, from an
// exit handler). What it reads is the plug-in's memory, so it copies at
// most the caps of profile.h and never follows a count past them.
#pragma once

#include "plugin_library.h"
#include "profile.h"

#include <optional>

namespace zelk::host {

class ProfileProbe {
public:
  // The profile that `plugin` exports, if it is a profiling flavour.
  static std::optional<ProfileProbe> of(const PluginLibrary& plugin);

  // Zeroes the units and entries of every node, so that the next read is
  // one call's. Call on the thread that will call the plug-in.
  void reset() const;

  // The tree as it stands, with the functions its nodes name (demangled).
  Profile read() const;

private:
  explicit ProfileProbe(zelk_fuel_profile* profile) : profile_(profile) {}

  zelk_fuel_profile* profile_;
};

} // namespace zelk::host
