// Text of the toolkit: font names, measurement with Liberation Sans (Arial's metrics), centred
// drawing, and a measurer that tests can replace.
#include <gtest/gtest.h>

#include "platform/ui/Bitmap.h"
#include "platform/ui/DrawContext.h"
#include "platform/ui/Font.h"

namespace orvo::ui {
namespace {

TEST(Fonts, NamesOfTheScreensResolveToLiberationSans) {
    struct Case {
        const char* name;
        ResolvedFont expected;
    };
    const std::vector<Case> cases = {
        {"Arial", {"Liberation Sans", false}},
        {"Arial Bold", {"Liberation Sans", true}},
        {"Arial-BoldMT", {"Liberation Sans", true}},
        {"Helvetica", {"Liberation Sans", false}},
        {"Helvetica-Bold", {"Liberation Sans", true}},
        {"DejaVu Sans Bold", {"DejaVu Sans", true}},
    };
    for (const Case& c : cases) EXPECT_EQ(resolveFont(c.name), c.expected) << c.name;
}

// Widths from the fonts' advance tables (per 1000 units of the em, as Arial and Helvetica define
// them): a wrong family, weight, size unit or added kerning shows here.
TEST(Fonts, WidthsFollowArialsAdvances) {
    struct Case {
        const char* text;
        const char* font;
        float size;
        float advances;  // sum of advance widths per 1000 em
    };
    const std::vector<Case> cases = {
        {"Hello", "Arial", 20.0f, 722 + 556 + 222 + 222 + 556},
        {"Volume", "Arial Bold", 14.0f, 667 + 611 + 278 + 611 + 889 + 556},
        {"Volume", "Arial-BoldMT", 14.0f, 667 + 611 + 278 + 611 + 889 + 556},
        {"AVAV", "Arial", 10.0f, 4 * 667},  // no kerning of the pair
        {"", "Arial", 14.0f, 0},
    };
    for (const Case& c : cases) {
        const float expected = c.advances * c.size / 1000.0f;
        EXPECT_NEAR(textWidth(c.text, Font::named(c.font, c.size)), expected, 0.02f * c.size) << c.text << " " << c.font;
    }
    const TextMetrics m = measureText("Hg", Font::named("Arial", 100.0f));
    EXPECT_NEAR(m.ascent, 90.5f, 1.0f);   // Arial's ascender 0.905 em
    EXPECT_NEAR(m.descent, 21.2f, 1.0f);  // and descender 0.212 em
}

TEST(Fonts, BrokenUtf8IsMeasuredAndDrawnWithoutHarm) {
    const std::string broken = "ab\xff\xfe" "c";
    EXPECT_GT(textWidth(broken, Font::named("Arial", 12)), textWidth("abc", Font::named("Arial", 12)));
    Bitmap b(50, 20);
    DrawContext ctx(b, 1.0f);
    ctx.drawText(broken, Point{1, 15}, Font::named("Arial", 12));
}

// The columns of a bitmap holding ink (alpha above half).
std::pair<int, int> inkColumns(const Bitmap& b) {
    int first = b.width(), last = -1;
    for (int y = 0; y < b.height(); ++y) {
        for (int x = 0; x < b.width(); ++x) {
            if (b.pixel(x, y).a > 128) first = std::min(first, x), last = std::max(last, x);
        }
    }
    return {first, last};
}

TEST(Fonts, CentredTextSitsInTheMiddleAtEveryScale) {
    for (float scale : {1.0f, 2.0f}) {
        Bitmap b(static_cast<int>(200 * scale), static_cast<int>(40 * scale));
        DrawContext ctx(b, scale);
        ctx.setFillColor(Color::black());
        const float w = ctx.drawText("OHHO", Rect{0, 0, 200, 40}, Font::named("Arial Bold", 20), TextAlignment::Center);
        const auto [first, last] = inkColumns(b);
        ASSERT_LE(first, last);
        const float left = first / scale, right = 200.0f - (last + 1) / scale;
        EXPECT_NEAR(left, right, 2.5f) << "scale " << scale;
        // The ink spans nearly the measured width (the O's side bearings are small).
        EXPECT_NEAR((last + 1 - first) / scale, w, 3.5f);
    }
}

TEST(Fonts, AnInstalledMeasurerReplacesPango) {
    struct FixedWidth : TextMeasurer {
        TextMetrics measure(std::string_view text, const Font&) override {
            return TextMetrics{10.0f * static_cast<float>(text.size()), 8.0f, 2.0f};
        }
    } fixed;
    setTextMeasurer(&fixed);
    EXPECT_FLOAT_EQ(textWidth("abc", Font::named("Arial", 14)), 30.0f);
    Bitmap b(100, 20);
    DrawContext ctx(b, 1.0f);
    EXPECT_FLOAT_EQ(ctx.drawText("abcd", Rect{0, 0, 100, 20}, Font::named("Arial", 14), TextAlignment::Center), 40.0f);
    setTextMeasurer(nullptr);
    EXPECT_NEAR(textWidth("abc", Font::named("Arial", 14)), (556 + 556 + 500) * 14 / 1000.0f, 0.3f);
}

}  // namespace
}  // namespace orvo::ui
