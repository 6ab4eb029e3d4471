// Percent escapes of text in URLs, subjects and file names.
#pragma once

#include <string>
#include <string_view>

namespace orvo {

// Every byte of text other than A-Z a-z 0-9 - . _ ~ as %XX (upper-case hex), so a UTF-8 "é"
// becomes "%C3%A9" and a space "%20".
std::string percentEscape(std::string_view text);

}  // namespace orvo
