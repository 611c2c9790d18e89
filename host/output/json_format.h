// What every JSON object zelk writes carries for its readers: the format of
// its keys and the zelk that wrote it, and beside each 64-bit integer that
// can pass 2^53 (where a double, and so jq and every JavaScript reader,
// rounds) the same number as a decimal string, `KEY_text`. The numbers stay
// as they were, so readers of the older format keep working.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelk::host {

// 1: the output of zelk before "format" existed (no key, no twins);
// 2: with "format", "zelk_version" and the "_text" twins;
// 3: a bench's instances in its run record, and the track, or the file and
// its SHA-256, in each call line; per-instance rows, PAR-2 and the fuel
// total in its summary.
inline constexpr uint64_t kJsonFormat = 3;

// zelk's own version, "MAJOR.MINOR.PATCH".
std::string_view zelk_version();

// The plug-in ABI this zelk calls (ZELK_PLUGIN_ABI_VERSION).
uint64_t plugin_abi_version();

// The LLVM major version the metering pass is built for, and the version of
// the clang that built it.
std::string_view llvm_major_version();
std::string_view clang_version();

// Adds "format" and "zelk_version".
void add_format(nlohmann::ordered_json& object);

// The format `object` says it is in: 1 without the key. Throws
// std::invalid_argument for one that is not a whole number, or newer than
// this zelk reads.
uint64_t read_format(const nlohmann::ordered_json& object);

// Sets `key` to `value` and `key`_text to its decimal digits (both null
// when `value` is).
void set_with_text(nlohmann::ordered_json& object, const std::string& key, int64_t value);
void set_with_text(nlohmann::ordered_json& object, const std::string& key, uint64_t value);
void set_with_text(nlohmann::ordered_json& object, const std::string& key,
                   const std::optional<int64_t>& value);
void set_with_text(nlohmann::ordered_json& object, const std::string& key,
                   const std::optional<uint64_t>& value);

// Throws std::invalid_argument naming the first "_text" twin, at any depth,
// that is not its number's decimal digits.
void check_text_twins(const nlohmann::ordered_json& object);

// `object` without its "_text" twins at any depth: what format 1 wrote.
nlohmann::ordered_json without_text_twins(nlohmann::ordered_json object);

} // namespace zelk::host
