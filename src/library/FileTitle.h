// The file name a program's title gives a saved file (a take, a patch).
#pragma once

#include <string>
#include <string_view>

namespace orvo::library {

// The title with every "/" turned into "-", made safe (OrvoSafeFileName), "Untitled" when it is
// refused, then "." and extension: "Lead/Pad" and "wav" give "Lead-Pad.wav".
std::string fileNameForTitle(std::string_view title, std::string_view extension);

}  // namespace orvo::library
