/*
 * Loads a plug-in with dlopen, looks up its functions and metering globals by name, and reads or
 * writes those globals in place. One object at a time owns the handle, and its destructor closes
 * it. The function and global pointers lead into the loaded library, so they are good only while
 * that handle is open. open() either returns an object with every pointer set or throws.
 */
#include "plugin_library.h"

#include <dlfcn.h>

#include <stdexcept>
#include <type_traits>
#include <utility>

namespace zelk::host {
namespace {

template <class T>
T* find_symbol(void* handle, const std::string& path, const char* name) {
  dlerror();
  void* symbol = dlsym(handle, name);
  if (symbol == nullptr) {
    throw std::runtime_error(path + ": not a zelk plug-in: no symbol '" + name + "'");
  }
  return reinterpret_cast<T*>(symbol);
}

// A metering global by the name and type that zelk/plugin.h declares it
// with, so the two cannot drift apart.
#define ZELK_FIND_GLOBAL(name)                                                                     \
  find_symbol<std::remove_reference_t<decltype(name)>>(handle, path, #name)

} // namespace

PluginLibrary PluginLibrary::open(const std::string& path) {
  // RTLD_NOW resolves the plug-in's undefined functions here, so a missing one fails the load with
  // a message instead of ending the process in the middle of a call.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // Read once and kept: dlerror() clears the message as it returns it, so a second call would
    // give null.
    const char* reason = dlerror();
    throw std::runtime_error("cannot load plug-in " + path + ": " + (reason ? reason : "unknown"));
  }
  PluginLibrary library;
  library.path_ = path;
  library.handle_ = handle; // owned from here: released by the destructor on a throw
  library.entry_point_ =
      reinterpret_cast<zelk_entry_point_fn>(find_symbol<void>(handle, path, "entry_point"));
  library.help_ = reinterpret_cast<zelk_help_fn>(find_symbol<void>(handle, path, "help"));
  library.fuel_remaining_ = ZELK_FIND_GLOBAL(__fuel_remaining);
  library.signature_ = ZELK_FIND_GLOBAL(__runtime_signature);
  library.total_memory_ = ZELK_FIND_GLOBAL(__total_memory_usage);
  library.current_memory_ = ZELK_FIND_GLOBAL(__curr_memory_usage);
  library.peak_memory_ = ZELK_FIND_GLOBAL(__max_memory_usage);
  return library;
}

// handle_ starts as null from its member initialiser, so the assignment finds nothing to close.
PluginLibrary::PluginLibrary(PluginLibrary&& other) noexcept {
  *this = std::move(other);
}

PluginLibrary& PluginLibrary::operator=(PluginLibrary&& other) noexcept {
  if (this != &other) {
    if (handle_ != nullptr) {
      dlclose(handle_);
    }
    path_ = std::move(other.path_);
    // Leaves the source without a handle, so its destructor closes nothing. Its other pointers
    // stay set, but they now depend on this object's lifetime.
    handle_ = std::exchange(other.handle_, nullptr);
    entry_point_ = other.entry_point_;
    help_ = other.help_;
    fuel_remaining_ = other.fuel_remaining_;
    signature_ = other.signature_;
    total_memory_ = other.total_memory_;
    current_memory_ = other.current_memory_;
    peak_memory_ = other.peak_memory_;
  }
  return *this;
}

PluginLibrary::~PluginLibrary() {
  if (handle_ != nullptr) {
    dlclose(handle_);
  }
}

// Five separate loads: each value is whole, but while other threads run the five need not belong
// to the same instant.
Globals PluginLibrary::read_globals() const {
  return Globals{
      __atomic_load_n(fuel_remaining_, __ATOMIC_RELAXED),
      __atomic_load_n(signature_, __ATOMIC_RELAXED),
      __atomic_load_n(total_memory_, __ATOMIC_RELAXED),
      __atomic_load_n(current_memory_, __ATOMIC_RELAXED),
      __atomic_load_n(peak_memory_, __ATOMIC_RELAXED),
  };
}

// Asks the loader which object contains the entry point's address, and falls back to the path
// given to open() when it cannot tell.
std::string PluginLibrary::loaded_file() const {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(entry_point_), &info) == 0 ||
      info.dli_fname == nullptr) {
    return path_;
  }
  return info.dli_fname;
}

void PluginLibrary::set_fuel(int64_t budget) const {
  __atomic_store_n(fuel_remaining_, budget, __ATOMIC_RELAXED);
}

void PluginLibrary::write_globals(const Globals& globals) const {
  __atomic_store_n(fuel_remaining_, globals.fuel_remaining, __ATOMIC_RELAXED);
  __atomic_store_n(signature_, globals.signature, __ATOMIC_RELAXED);
  __atomic_store_n(total_memory_, globals.total_memory, __ATOMIC_RELAXED);
  __atomic_store_n(current_memory_, globals.current_memory, __ATOMIC_RELAXED);
  __atomic_store_n(peak_memory_, globals.peak_memory, __ATOMIC_RELAXED);
}

} // namespace zelk::host
