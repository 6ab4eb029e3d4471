// The digital-look button: title copies and lines, measuring and shortening, and its drawing.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ControlsTestSupport.h"
#include "app/DigiButton.h"
#include "app/DigiColor.h"
#include "support/UiControlsTestSupport.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace orvo::app {
namespace {

using ui::Color;
using ui::Point;
using ui::Rect;

class DigiButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto ground = std::make_shared<ui::View>(Rect(0, 0, 320, 480));
        ground->setBackgroundColor(Color::white());
        ui.add(ground);
    }
    std::shared_ptr<DigiButton> make(Rect frame, const char* title) {
        auto b = ui.add(std::make_shared<DigiButton>(frame));
        b->setDigiTitle(title);
        return b;
    }
    // Draws the window, which measures the titles.
    void render() { ui.backend.render(true); }

    test::ControlHarness ui;
};

TEST_F(DigiButtonTest, SetupGivesTheDefaultLook) {
    DigiButton b(Rect(0, 0, 100, 40));
    EXPECT_STREQ(b.digiTitle(), "Default");
    EXPECT_EQ(b.line2(), nullptr);
    EXPECT_FALSE(b.isCentered());
    EXPECT_FALSE(b.isInverse());
    EXPECT_FALSE(b.isDark());
    EXPECT_TRUE(b.hasFrame());
    EXPECT_EQ(b.image(), nullptr);
    EXPECT_FLOAT_EQ(b.inset(), 10.0f);
    EXPECT_EQ(b.innerRect(), Rect(0, 0, 90, 30));
}

TEST_F(DigiButtonTest, TitleIsCopiedAndSplitAtTheFirstNewline) {
    DigiButton b(Rect(0, 0, 100, 40));
    std::string text = "Cut\noff\nX";
    b.setDigiTitle(text.c_str());
    text.assign(text.size(), '?');  // the caller's string may change: the button keeps its copy
    EXPECT_STREQ(b.digiTitle(), "Cut");
    EXPECT_STREQ(b.line2(), "off\nX");

    b.setDigiTitle(b.line2());  // a title taken from the button's own copy
    EXPECT_STREQ(b.digiTitle(), "off");
    EXPECT_STREQ(b.line2(), "X");

    b.setDigiTitleFromString(std::string("One"));
    EXPECT_STREQ(b.digiTitle(), "One");
    EXPECT_EQ(b.line2(), nullptr);

    b.setDigiTitle(nullptr);
    EXPECT_EQ(b.digiTitle(), nullptr);
}

TEST_F(DigiButtonTest, ImageAndTitleReplaceEachOther) {
    DigiButton b(Rect(0, 0, 100, 40));
    b.setImage(ui::Image::solid(8, 8, Color::black()));
    EXPECT_EQ(b.digiTitle(), nullptr);
    EXPECT_NE(b.image(), nullptr);
    b.setDigiTitle("Text");
    EXPECT_STREQ(b.digiTitle(), "Text");
    EXPECT_EQ(b.image(), nullptr);
}

TEST_F(DigiButtonTest, CentredLinesAreMeasuredInTheirFontSizes) {
    test::SizeWidthMeasurer measurer;  // a character is as wide as its font size
    test::ScopedMeasurer scope(measurer);
    struct Case {
        const char* title;
        float titleX, titleX2;  // panel 90 points wide
    };
    const Case cases[] = {
        {"AB", (90 - 2 * 14) / 2.0f, -1},      // one line: 14 points
        {"A\n+", (90 - 12) / 2.0f, (90 - 18) / 2.0f},  // a sign below: 18 points
        {"A\n-", (90 - 12) / 2.0f, (90 - 18) / 2.0f},
        {"A\nB", (90 - 12) / 2.0f, (90 - 12) / 2.0f},  // any other second line: 12 points
        {"A\n++", (90 - 12) / 2.0f, (90 - 24) / 2.0f},
    };
    auto b = make(Rect(10, 10, 100, 40), "x");
    b->setCentered(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        b->setDigiTitle(c.title);
        EXPECT_TRUE(b->needsRecalcTitleLength());
        render();
        EXPECT_FALSE(b->needsRecalcTitleLength());
        EXPECT_FLOAT_EQ(b->titleX(), c.titleX);
        if (c.titleX2 >= 0) {
            EXPECT_FLOAT_EQ(b->titleX2(), c.titleX2);
        }
    }
}

TEST_F(DigiButtonTest, LeftAlignedTitlesAreShortenedToFit) {
    test::FixedWidthMeasurer measurer;  // 10 points a character
    test::ScopedMeasurer scope(measurer);
    struct Case {
        float width;  // view width; the line must end by 6 + 10 n <= width - 13
        const char* title;
        const char* line1;
        const char* line2;
    };
    const Case cases[] = {
        {100, "ABCDEFGH", "ABCDEFGH", nullptr},     // fits exactly: 86 <= 87
        {100, "ABCDEFGHIJKL", "ABCDE...", nullptr},  // longest prefix that fits with the dots
        {50, "ABCDEF", "ABCDEF", nullptr},          // 6 characters overflow unshortened
        {50, "ABCDEFG", "ABC...", nullptr},         // stops once 6 characters are left
        {100, "AB\nCDEFGHIJKLMN", "AB", "CDEFG..."},  // the second line too
        {100, "\xC3\xA4\xC3\xB6\xC3\xBC" "abcdefghi", "\xC3\xA4\xC3\xB6\xC3\xBC" "ab...", nullptr},  // whole characters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        auto b = make(Rect(0, 0, c.width, 40), c.title);
        render();
        EXPECT_STREQ(b->digiTitle(), c.line1);
        if (c.line2 == nullptr) {
            EXPECT_EQ(b->line2(), nullptr);
        } else {
            EXPECT_STREQ(b->line2(), c.line2);
        }
        EXPECT_FLOAT_EQ(b->titleX(), 6.0f);
        b->removeFromSuperview();
    }
}

TEST_F(DigiButtonTest, PanelStylesFillTheInnerRect) {
    struct Case {
        const char* name;
        bool frame, inverse, dark;
        bool filled;    // the middle of the panel is painted
        bool outlined;  // the top edge shows the outline
    };
    const Case cases[] = {
        {"plain", true, false, false, false, true},
        {"inverse", true, true, false, true, false},
        {"dark", true, false, true, true, true},
        {"label without frame, inverse", false, true, false, false, false},
    };
    const Color fg = DigiColor::foregroundColor();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = make(Rect(20, 20, 100, 60), nullptr);
        b->setHasFrame(c.frame);
        b->setInverse(c.inverse);
        b->setDark(c.dark);
        const ui::Rgba8 middle = ui.pixel({70, 45});
        if (c.inverse && c.frame) {
            EXPECT_TRUE(test::showsColor(middle, fg));
        } else if (c.filled) {
            // darkColor is the foreground at half alpha: between white and the foreground
            EXPECT_LT(middle.r, 230);
            EXPECT_GT(middle.r, 80);
        } else {
            EXPECT_TRUE(test::showsColor(middle, Color::white()));
        }
        // the outline runs along the panel's top edge, which lies outside any shadow
        const ui::Rgba8 top = ui.pixel({60, 20});
        EXPECT_EQ(top.r < 200, c.outlined || (c.inverse && c.frame)) << int(top.r);
        b->removeFromSuperview();
    }
}

TEST_F(DigiButtonTest, ShadowFallsBelowAndRightOfThePanelOnAPhone) {
    auto b = make(Rect(20, 20, 100, 60), nullptr);
    b->setInverse(true);
    const ui::Rgba8 shadow = ui.pixel({20 + 90 + 1.5f, 20 + 25});  // just right of the panel
    EXPECT_LT(shadow.r, 250);
    EXPECT_TRUE(test::showsColor(ui.pixel({20 + 30, 20 - 2}), Color::white()));  // nothing above it
}

TEST_F(DigiButtonTest, TextColourFollowsTheStyle) {
    // A block glyph fills its middle: the pixel there shows the text colour.
    struct Case {
        bool inverse, dark;
        Color text;
    };
    const Case cases[] = {
        {false, false, DigiColor::foregroundColor()},
        {true, false, DigiColor::backgroundColor()},
    };
    for (const Case& c : cases) {
        auto b = make(Rect(0, 0, 200, 60), "\xE2\x96\x88\xE2\x96\x88\xE2\x96\x88");  // full blocks
        b->setCentered(true);
        b->setInverse(c.inverse);
        b->setDark(c.dark);
        EXPECT_TRUE(test::showsColor(ui.pixel({95, 25}), c.text, 40));
        b->removeFromSuperview();
    }
}

}  // namespace
}  // namespace orvo::app
