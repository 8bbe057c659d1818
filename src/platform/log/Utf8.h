#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kavlo {

// Whether `text` is well-formed UTF-8: no stray continuation bytes, no overlong forms, no
// surrogate code points (U+D800..U+DFFF, which escapes such as "\udc00" can produce), nothing
// above U+10FFFF.
bool IsUtf8(std::string_view text);

// `text` fit for one log line: control characters (C0, DEL, C1) and bytes that are not UTF-8
// are written as escapes (\n, \r, \t, \0, \xHH, \u0085), so that text from outside can neither
// start a line of its own nor cut one short. Backslashes stay as they are: texts escaped before
// (DocumentPath::Printable) keep their form, and a written "\n" cannot break a line.
std::string EscapeForLog(std::string_view text);

// `text` cut to at most `maxBytes` bytes on a character boundary, with "…" (counted in the
// budget) when anything was cut. For texts from outside that a screen lays out.
std::string CapForDisplay(std::string_view text, size_t maxBytes);

}  // namespace kavlo
