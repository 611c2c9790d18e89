// A loaded solver plug-in: its two functions and its five metering globals.
#pragma once

#include "zelk/plugin.h"

#include <cstdint>
#include <string>

namespace zelk::host {

// The plug-in's metering globals at one moment.
struct Globals {
  int64_t fuel_remaining = 0;
  uint64_t signature = 0;
  uint64_t total_memory = 0;
  int64_t current_memory = 0;
  int64_t peak_memory = 0;
};

class PluginLibrary {
public:
  // Loads the plug-in at `path` (with RTLD_LOCAL, so two plug-ins never share
  // symbols). Throws std::runtime_error naming the path and what is missing.
  static PluginLibrary open(const std::string& path);

  PluginLibrary(PluginLibrary&& other) noexcept;
  PluginLibrary& operator=(PluginLibrary&& other) noexcept;
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;
  ~PluginLibrary();

  zelk_error_value entry_point(const zelk_challenge* challenge, void* context,
                               const void* const* table, zelk_optional_text* text) const {
    return entry_point_(challenge, context, table, text);
  }
  void help() const { help_(); }

  // Relaxed atomic reads and writes: calls on other threads may be running.
  Globals read_globals() const;
  void set_fuel(int64_t budget) const;
  // Writes all five, so a process that reuses the plug-in can start each
  // call from the state it had at load.
  void write_globals(const Globals& globals) const;
  const std::string& path() const { return path_; }
  // The file the dynamic loader opened for path() (it may have searched).
  std::string loaded_file() const;

private:
  PluginLibrary() = default;

  std::string path_;
  void* handle_ = nullptr;
  zelk_entry_point_fn entry_point_ = nullptr;
  zelk_help_fn help_ = nullptr;
  int64_t* fuel_remaining_ = nullptr;
  uint64_t* signature_ = nullptr;
  uint64_t* total_memory_ = nullptr;
  int64_t* current_memory_ = nullptr;
  int64_t* peak_memory_ = nullptr;
};

} // namespace zelk::host
