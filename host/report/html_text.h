// Putting text from results files into an HTML page: every path, message
// and name is someone else's bytes, so each goes in escaped for the place
// it lands in, and none can open an element, an attribute or a script.
#pragma once

#include <string>
#include <string_view>

namespace zelk::host::report {

// For element content and quoted attribute values: & < > " ' as entities.
std::string html_escaped(std::string_view text);

// JSON text for a <script type="application/json"> element: < > & as
// \u escapes, which JSON reads back as the same characters, so nothing in
// it can close the element.
std::string script_safe_json(std::string_view json);

// The CSP source that allows exactly the inline script `script`:
// 'sha256-BASE64'.
std::string script_hash_source(std::string_view script);

} // namespace zelk::host::report
