#include "profile_capture.h"

#include <cxxabi.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace zelk::host {
namespace {

uint64_t node_count_of(const zelk_fuel_profile& profile) {
  const uint64_t count = __atomic_load_n(&profile.node_count, __ATOMIC_ACQUIRE);
  return std::min<uint64_t>(count, kProfileMaxNodes);
}

// A NUL-terminated string of the plug-in, read up to the cap.
std::string bounded_text(const char* text, bool& cut) {
  if (text == nullptr) {
    return {};
  }
  const size_t length = strnlen(text, kProfileMaxNameBytes + 1);
  cut = cut || length > kProfileMaxNameBytes;
  return std::string(text, std::min(length, kProfileMaxNameBytes));
}

// The C++ name behind a mangled symbol; other names as they are. Done here,
// in the plug-in's process, so that zelk never runs the demangler on bytes
// that a plug-in chose.
std::string demangled(const std::string& symbol) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status), &std::free);
  return status == 0 && name ? std::string(name.get()) : symbol;
}

} // namespace

std::optional<ProfileProbe> ProfileProbe::of(const PluginLibrary& plugin) {
  // The plug-in is loaded already: this only finds its handle.
  void* handle = ::dlopen(plugin.loaded_file().c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (handle == nullptr) {
    return std::nullopt;
  }
  auto* profile = static_cast<zelk_fuel_profile*>(::dlsym(handle, ZELK_PROFILE_SYMBOL));
  ::dlclose(handle);
  if (profile == nullptr || profile->version != ZELK_PROFILE_VERSION) {
    return std::nullopt;
  }
  return ProfileProbe(profile);
}

void ProfileProbe::reset() const {
  const uint64_t count = node_count_of(*profile_);
  for (uint64_t index = 0; index < count; ++index) {
    profile_->nodes[index].self_units = 0;
    profile_->nodes[index].entries = 0;
  }
  profile_->merged_entries = 0;
}

Profile ProfileProbe::read() const {
  if (profile_->settle != nullptr) {
    profile_->settle(); // a stop inside a function left units unattributed
  }
  Profile profile;
  profile.merged_entries = profile_->merged_entries;
  const uint64_t count = node_count_of(*profile_);
  profile.cut = count < profile_->node_count;
  const zelk_profile_function* functions = profile_->functions;
  const auto function_count = static_cast<uint64_t>(profile_->functions_end - functions);
  // Only the functions that nodes name, in the order they are first named.
  std::unordered_map<uint32_t, uint32_t> kept;
  profile.nodes.reserve(count);
  for (uint64_t index = 0; index < count; ++index) {
    const zelk_profile_node& node = profile_->nodes[index];
    ProfileNode copy{0, 0, node.self_units, node.entries};
    if (index > 0) {
      if (node.parent >= index || node.function >= function_count) {
        profile.cut = true;
        break; // not a tree the runtime makes: keep what came before
      }
      auto [at, added] = kept.try_emplace(node.function, static_cast<uint32_t>(kept.size()));
      if (added) {
        if (kept.size() > kProfileMaxFunctions) {
          profile.cut = true;
          break;
        }
        const zelk_profile_function& function = functions[node.function];
        std::string name = demangled(bounded_text(function.name, profile.cut));
        name.resize(std::min(name.size(), kProfileMaxNameBytes)); // a name grows as it demangles
        profile.functions.push_back({std::move(name), bounded_text(function.source, profile.cut)});
      }
      copy.function = at->second;
      copy.parent = node.parent;
    }
    profile.nodes.push_back(copy);
  }
  return profile;
}

} // namespace zelk::host
