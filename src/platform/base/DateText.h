// Dates as the user reads them.
#pragma once

#include <chrono>
#include <string>

namespace orvo {

// when in the current locale and time zone, medium date style and short time style (ICU's
// udat_open), e.g. "Dec 19, 2026, 5:08 PM" under en_US. locale overrides the current locale
// ("de_DE"), for tests; "" on an ICU failure.
std::string mediumDateShortTime(std::chrono::system_clock::time_point when, const char* locale = nullptr);

}  // namespace orvo
