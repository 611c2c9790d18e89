/*
 * Joins the version figures into four lines; the last line break matters, because the --version
 * flag's setup removes exactly one character.
 */
#include "version_command.h"

#include "json_format.h"

#include <string>

namespace zelk::host {

std::string version_text() {
  return "zelk " + std::string(zelk_version()) +
         "\nplug-in ABI: " + std::to_string(plugin_abi_version()) + "\nmetering pass: LLVM " +
         std::string(llvm_major_version()) + " (built by clang " + std::string(clang_version()) +
         ")" + "\nJSON format: " + std::to_string(kJsonFormat) + "\n";
}

} // namespace zelk::host
