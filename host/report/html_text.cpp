/*
 * Escapes text for HTML and for JSON inside a script element, and builds the hash source for an
 * inline script. The escapers copy byte by byte and leave UTF-8 sequences as they are, since the
 * bytes they replace are all ASCII.
 */
#include "html_text.h"

#include "file_fingerprint.h"

#include <cstdint>

namespace zelk::host::report {

std::string html_escaped(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
    case '&':
      escaped += "&amp;";
      break;
    case '<':
      escaped += "&lt;";
      break;
    case '>':
      escaped += "&gt;";
      break;
    case '"':
      escaped += "&quot;";
      break;
    case '\'':
      escaped += "&#39;";
      break;
    default:
      escaped += c;
    }
  }
  return escaped;
}

std::string script_safe_json(std::string_view json) {
  std::string safe;
  safe.reserve(json.size());
  for (const char c : json) {
    switch (c) {
    case '<':
      safe += "\\u003c";
      break;
    case '>':
      safe += "\\u003e";
      break;
    case '&':
      safe += "\\u0026";
      break;
    default:
      safe += c;
    }
  }
  return safe;
}

namespace {

std::string hex_to_bytes(std::string_view hex) {
  // Expects lowercase digits: 'c' gives 12, but 'C' would not.
  const auto nibble = [](char c) {
    return static_cast<uint8_t>(c <= '9' ? c - '0' : c - 'a' + 10);
  };
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(nibble(hex[i]) << 4 | nibble(hex[i + 1]));
  }
  return bytes;
}

std::string base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  // Three bytes make four digits, and a short last group is padded. The single byte "M" (77) gives
  // 19 and 16, so "TQ==".
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t left = bytes.size() - i;
    uint32_t group = static_cast<uint8_t>(bytes[i]) << 16;
    if (left > 1) {
      group |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    }
    if (left > 2) {
      group |= static_cast<uint8_t>(bytes[i + 2]);
    }
    text += kDigits[group >> 18 & 63];
    text += kDigits[group >> 12 & 63];
    text += left > 1 ? kDigits[group >> 6 & 63] : '=';
    text += left > 2 ? kDigits[group & 63] : '=';
  }
  return text;
}

} // namespace

std::string script_hash_source(std::string_view script) {
  // The policy wants base64 of the digest's 32 raw bytes, not of its hex text, hence the step back
  // to bytes.
  return "'sha256-" + base64(hex_to_bytes(sha256_hex(script))) + "'";
}

} // namespace zelk::host::report
