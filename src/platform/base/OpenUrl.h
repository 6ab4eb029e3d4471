// Opening a URL in the user's browser (or the desktop's handler of its scheme) via xdg-open.
#pragma once

#include <string>
#include <string_view>

namespace orvo {

// The scheme of url in lower case ("https"), empty when it has none.
std::string urlScheme(std::string_view url);

// True for URLs this application hands to the desktop: schemes http, https, mailto and file,
// no control characters or spaces, and at most kMaxUrlBytes long.
inline constexpr size_t kMaxUrlBytes = 8192;  // longer texts are no URL a user would open
bool isOpenableUrl(std::string_view url);

// Starts program (by default "xdg-open", found on PATH) with url as its only argument, through
// posix_spawn with an argument vector (never a shell), and reaps it in the background. True
// when the URL is openable and the program was started; its own result is not awaited.
bool openUrl(std::string_view url, const char* program = "xdg-open");

}  // namespace orvo
