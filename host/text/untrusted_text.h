// Text from outside (a file's bytes, a command-line value, a plug-in's error
// message) as it may appear in our messages and text output: control bytes
// and bytes that are not UTF-8 written as escapes, so such text can neither
// move the cursor, nor start a line of its own, nor break a terminal; and,
// where it is only quoted, shortened, so a 10 MB token is not echoed whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zelk::host {

// How many bytes of a quoted text a message shows before an ellipsis.
inline constexpr size_t kQuotedBytes = 40;

// `text` with \\, \n, \r, \t and \xHH for every other control byte or byte
// outside well-formed UTF-8; printable text (UTF-8 included) unchanged.
// When `limit` bytes of `text` have been shown, the rest becomes "...".
std::string escaped(std::string_view text, size_t limit = std::string_view::npos);

// One line of what a plug-in printed, as it is passed on: tabs and
// backslashes as they are, \xHH for every other control byte (carriage
// return and escape included) and byte outside well-formed UTF-8.
std::string escaped_output(std::string_view line);

// escaped(text, kQuotedBytes) between single quotes, for messages.
std::string in_quotes(std::string_view text);

} // namespace zelk::host
