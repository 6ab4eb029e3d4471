// Line breaking and shortening with exact character widths, and the labels that use them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/controls/Label.h"
#include "platform/ui/controls/TextLayout.h"
#include "support/UiControlsTestSupport.h"

namespace orvo::ui {
namespace {

// Checks how text is broken into lines, shortened with dots and stepped through by character,
// first through the free functions and then through labels. The fixture installs a measurer that
// makes a character 10 points wide, so the expected results can be worked out by counting
// characters. The scoped installer is built from the measurer and must therefore follow it.
class TextLayoutTest : public ::testing::Test {
protected:
    test::FixedWidthMeasurer measurer;
    test::ScopedMeasurer scoped{measurer};
    const Font font = Font::system(12.0f);
};

TEST_F(TextLayoutTest, WrapsBetweenWordsAtLineFeedsAndInsideLongWords) {
    struct Case {
        const char* text;
        float width;
        size_t maxLines;
        std::vector<std::string> lines;
    };
    // A maxLines of 0 sets no limit. At 80 points a line holds eight characters: "one two" fits,
    // "one two three" does not. With two lines allowed, the remaining "three four" needs 100
    // points and is cut to "three...", exactly 80. A line feed at the very end adds no empty line,
    // but two in a row do.
    const Case cases[] = {
        {"one two three", 80, 0, {"one two", "three"}},
        {"one two three", 200, 0, {"one two three"}},
        {"a\nb\n\nc", 100, 0, {"a", "b", "", "c"}},
        {"log line\n", 100, 0, {"log line"}},
        {"abcdefghij", 40, 0, {"abcd", "efgh", "ij"}},
        {"one two three four", 80, 2, {"one two", "three..."}},
        {"x", 0, 0, {"x"}},  // at least one character per line, never an endless loop
        {"", 50, 0, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(wrapText(c.text, font, c.width, c.maxLines), c.lines);
    }
}

TEST_F(TextLayoutTest, TruncatesTheTailWithDots) {
    EXPECT_EQ(truncateTail("short", font, 50), "short");
    // Eight characters fit and the dots take three, which leaves "much " before its space is
    // dropped.
    EXPECT_EQ(truncateTail("much too long", font, 80), "much...");  // spaces before the dots go
    // Room for four characters: three dots and one "ü", kept with both its bytes.
    EXPECT_EQ(truncateTail("\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC", font, 40), "\xC3\xBC...");
    // The dots come back whole even where they are wider than the space.
    EXPECT_EQ(truncateTail("abc", font, 5), "...");
}

TEST_F(TextLayoutTest, CharacterBoundariesStepOverUtf8Sequences) {
    const std::string s = "a\xE2\x82\xAC" "b";  // a € b
    EXPECT_EQ(nextCharBoundary(s, 0), 1u);
    // The euro sign takes bytes 1 to 3, so the next boundary is 4.
    EXPECT_EQ(nextCharBoundary(s, 1), 4u);
    EXPECT_EQ(prevCharBoundary(s, 4), 1u);
    EXPECT_EQ(prevCharBoundary(s, 0), 0u);
    // A position past the end gives the end of the string.
    EXPECT_EQ(nextCharBoundary(s, 99), s.size());
}

TEST_F(TextLayoutTest, LabelShortensOneLineAndWrapsSeveral) {
    Label one(Rect(0, 0, 80, 30));
    one.setText("much too long");
    EXPECT_EQ(one.displayedLines(), (std::vector<std::string>{"much..."}));
    Label many(Rect(0, 0, 80, 25));
    many.setText("one two three four five");
    many.setNumberOfLines(0);  // as many as the 25-point height holds: two lines of 10
    EXPECT_EQ(many.displayedLines(), (std::vector<std::string>{"one two", "three..."}));
    // A new frame changes the lines without setting the text again: four lines need 40 points, and
    // nothing is shortened any more.
    many.setFrame(Rect(0, 0, 80, 100));
    EXPECT_EQ(many.displayedLines(), (std::vector<std::string>{"one two", "three", "four", "five"}));
}

}  // namespace
}  // namespace orvo::ui
