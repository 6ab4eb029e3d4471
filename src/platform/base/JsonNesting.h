// The nesting depth of JSON text, measured before a recursive parser or reader goes into it.
#pragma once

#include <string_view>

namespace orvo {

// The deepest nesting of arrays and objects in text (brackets inside strings do not count).
int jsonNestingDepth(std::string_view text) noexcept;

}  // namespace orvo
