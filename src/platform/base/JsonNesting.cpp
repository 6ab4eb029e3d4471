// The nesting depth of JSON text: one pass, strings and their escapes skipped.
#include "platform/base/JsonNesting.h"

#include <algorithm>

namespace orvo {

int jsonNestingDepth(std::string_view text) noexcept {
    int depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') inString = true;
        if (c == '[' || c == '{') deepest = std::max(deepest, ++depth);
        if (c == ']' || c == '}') --depth;
    }
    return deepest;
}

}  // namespace orvo
