// Line breaking and shortening of text for the controls that show it.
#include "platform/ui/controls/TextLayout.h"

#include <algorithm>

namespace orvo::ui {
namespace {

constexpr std::string_view kEllipsis = "...";

bool isContinuation(unsigned char c) { return (c & 0xC0u) == 0x80u; }

float widthOf(std::string_view text, const Font& font) { return textWidth(text, font); }

// The line metrics of a font, remembered per font and measurer (measuring through Pango is
// not free, and every label draw asks for them). Main thread only, as all of the toolkit.
TextMetrics fontLineMetrics(const Font& font) {
    struct Entry {
        const TextMeasurer* measurer;
        Font font;
        TextMetrics metrics;
    };
    static std::vector<Entry> cache;
    const TextMeasurer* measurer = &textMeasurer();
    for (const Entry& e : cache) {
        if (e.measurer == measurer && e.font == font) return e.metrics;
    }
    constexpr size_t kMaxEntries = 32;
    if (cache.size() >= kMaxEntries) cache.erase(cache.begin());
    // Capital height and a descender: the extent of an ordinary line.
    cache.push_back(Entry{measurer, font, measureText("Hg", font)});
    return cache.back().metrics;
}

// The end of the longest prefix of text[from, to) that fits width (a character boundary);
// from when not even one character fits.
size_t longestFittingEnd(std::string_view text, size_t from, size_t to, const Font& font, float width,
                         std::string_view suffix = {}) {
    std::vector<size_t> ends;
    for (size_t i = nextCharBoundary(text, from); i <= to && i > from; i = nextCharBoundary(text, i)) {
        ends.push_back(i);
        if (i == to) break;
    }
    size_t lo = 0, hi = ends.size();  // answer: number of ends that fit (a prefix of ends)
    while (lo < hi) {
        const size_t mid = (lo + hi + 1) / 2;
        std::string candidate(text.substr(from, ends[mid - 1] - from));
        candidate.append(suffix);
        if (widthOf(candidate, font) <= width) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return lo == 0 ? from : ends[lo - 1];
}

size_t trimTrailingSpaces(std::string_view text, size_t from, size_t end) {
    while (end > from && text[end - 1] == ' ') --end;
    return end;
}

}  // namespace

size_t nextCharBoundary(std::string_view text, size_t index) {
    if (index >= text.size()) return text.size();
    ++index;
    while (index < text.size() && isContinuation(static_cast<unsigned char>(text[index]))) ++index;
    return index;
}

size_t prevCharBoundary(std::string_view text, size_t index) {
    if (index > text.size()) index = text.size();
    if (index == 0) return 0;
    --index;
    while (index > 0 && isContinuation(static_cast<unsigned char>(text[index]))) --index;
    return index;
}

float lineHeight(const Font& font) { return fontLineMetrics(font).height(); }
float lineAscent(const Font& font) { return fontLineMetrics(font).ascent; }

// The longest prefix of text that fits width with "..." after it, and the dots.
static std::string shortenWithEllipsis(std::string_view text, const Font& font, float width) {
    size_t end = longestFittingEnd(text, 0, text.size(), font, width, kEllipsis);
    end = trimTrailingSpaces(text, 0, end);
    std::string out(text.substr(0, end));
    out.append(kEllipsis);
    return out;
}

std::string truncateTail(std::string_view text, const Font& font, float width) {
    if (widthOf(text, font) <= width) return std::string(text);
    return shortenWithEllipsis(text, font, width);
}

std::vector<TextLine> breakLines(std::string_view text, const Font& font, float width, size_t maxLines) {
    std::vector<TextLine> lines;
    auto full = [&] { return maxLines != 0 && lines.size() >= maxLines; };
    size_t paragraph = 0;
    while (paragraph <= text.size() && !full()) {
        size_t paragraphEnd = text.find('\n', paragraph);
        if (paragraphEnd == std::string_view::npos) paragraphEnd = text.size();
        if (paragraphEnd == paragraph) {
            // An empty paragraph is an empty line, except after the text's final line feed.
            if (paragraph < text.size() || lines.empty()) lines.push_back(TextLine{paragraph, 0});
        }
        size_t pos = paragraph;
        while (pos < paragraphEnd && !full()) {
            // Take whole words while the line fits.
            size_t end = pos;
            size_t scan = pos;
            while (scan < paragraphEnd) {
                size_t next = scan;
                while (next < paragraphEnd && text[next] == ' ') ++next;
                while (next < paragraphEnd && text[next] != ' ') ++next;
                const size_t visibleEnd = trimTrailingSpaces(text, pos, next);
                if (widthOf(text.substr(pos, visibleEnd - pos), font) > width) break;
                end = next;
                scan = next;
            }
            if (end == pos) {
                // The first word alone is too wide: break it between characters (at least one).
                size_t wordEnd = pos;
                while (wordEnd < paragraphEnd && text[wordEnd] == ' ') ++wordEnd;
                while (wordEnd < paragraphEnd && text[wordEnd] != ' ') ++wordEnd;
                end = longestFittingEnd(text, pos, wordEnd, font, width);
                if (end == pos) end = nextCharBoundary(text, pos);
            }
            const size_t visibleEnd = trimTrailingSpaces(text, pos, end);
            lines.push_back(TextLine{pos, visibleEnd - pos});
            pos = end;
            while (pos < paragraphEnd && text[pos] == ' ') ++pos;
        }
        if (paragraphEnd >= text.size()) break;
        paragraph = paragraphEnd + 1;
    }
    return lines;
}

std::vector<std::string> wrapText(std::string_view text, const Font& font, float width, size_t maxLines) {
    const std::vector<TextLine> lines = breakLines(text, font, width, maxLines);
    std::vector<std::string> out;
    out.reserve(lines.size());
    for (const TextLine& line : lines) out.emplace_back(text.substr(line.start, line.length));
    if (!lines.empty() && maxLines != 0 && lines.size() == maxLines) {
        const TextLine& last = lines.back();
        const size_t lastEnd = last.start + last.length;
        // Anything but spaces and one final line feed after the last line was cut off.
        size_t rest = lastEnd;
        while (rest < text.size() && text[rest] == ' ') ++rest;
        const bool cut = rest < text.size() && !(text[rest] == '\n' && rest + 1 == text.size());
        if (cut) out.back() = shortenWithEllipsis(out.back(), font, width);
    }
    return out;
}

}  // namespace orvo::ui
