// Line breaking and shortening of text for the controls that show it (labels, fields, alerts).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Font.h"

namespace orvo::ui {

// The byte index of the next / previous UTF-8 character start (clamped to 0..size).
size_t nextCharBoundary(std::string_view text, size_t index);
size_t prevCharBoundary(std::string_view text, size_t index);

// The height of one line of the font and the ascent within it (points), as the measurer sees them.
float lineHeight(const Font& font);
float lineAscent(const Font& font);

// text when it fits width; otherwise its longest prefix that fits with "..." after it (at least
// the dots).
std::string truncateTail(std::string_view text, const Font& font, float width);

// A line of a text: the bytes [start, start + length) of it, without the line feed.
struct TextLine {
    size_t start = 0;
    size_t length = 0;
};

// Breaks text into lines no wider than width: at line feeds, then between words, and inside a
// word that is wider than a whole line. Spaces at a break are dropped. maxLines 0 means no limit.
std::vector<TextLine> breakLines(std::string_view text, const Font& font, float width, size_t maxLines = 0);

// The lines as strings; when maxLines cut the text short, the last line ends in "...".
std::vector<std::string> wrapText(std::string_view text, const Font& font, float width, size_t maxLines = 0);

}  // namespace orvo::ui
