// Percent escapes of text in URLs, subjects and file names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvo {

// Every byte of text other than A-Z a-z 0-9 - . _ ~ as %XX (upper-case hex), so a UTF-8 "é"
// becomes "%C3%A9" and a space "%20".
std::string percentEscape(std::string_view text);

// The text with each "%XY" (two hex digits, either case) turned into its byte; "+" stays "+".
// None when a "%" is not followed by two hex digits, or when the result is not valid UTF-8
// (an overlong form, a surrogate, a code point above U+10FFFF, a cut sequence) or holds a NUL:
// a path element or a name from outside is then refused whole, never half-decoded.
std::optional<std::string> percentUnescape(std::string_view text);

// True when text is well-formed UTF-8 without NUL (the rules percentUnescape applies).
bool isStrictUtf8(std::string_view text);

}  // namespace orvo
