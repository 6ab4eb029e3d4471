// Tests of the artwork tool: every registered image is written at both scales, at the right size,
// and the main screen's images show what the screens rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/Bitmap.h"
#include "platform/ui/DrawContext.h"
#include "platform/ui/Image.h"

namespace {

namespace fs = std::filesystem;
using orvo::ui::Bitmap;
using orvo::ui::Image;
using orvo::ui::Rgba8;
using orvo::ui::Size;

std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
    ::pclose(pipe);
    return out;
}

std::string atScale2(const std::string& name) {
    const size_t dot = name.rfind('.');
    return name.substr(0, dot) + "@2x" + name.substr(dot);
}

// The image's pixels, drawn one to one into a bitmap.
Bitmap pixelsOf(const Image& image) {
    Bitmap bitmap(image.pixelWidth(), image.pixelHeight());
    orvo::ui::DrawContext ctx(bitmap, image.scale());
    ctx.drawImage(image, orvo::ui::Rect{{0.0f, 0.0f}, image.size()});
    return bitmap;
}

float luminance(Rgba8 p) { return (0.2126f * p.r + 0.7152f * p.g + 0.0722f * p.b) / 255.0f; }

// The tool writes all its images once into a folder of its own for the whole suite.
class ArtworkToolTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = fs::temp_directory_path() / ("artwork_test_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        written_ = std::system((std::string(ORVO_ARTWORK_TOOL) + " " + dir_.string()).c_str()) == 0;
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    void SetUp() override { ASSERT_TRUE(written_); }

    // The file of name at scale 1 or 2, read with its scale; null when missing.
    static orvo::ui::ImagePtr load(const std::string& name, int scale) {
        const std::string file = scale == 2 ? atScale2(name) : name;
        return Image::fromFile((dir_ / file).string(), static_cast<float>(scale));
    }

    static fs::path dir_;
    static bool written_;
};

fs::path ArtworkToolTest::dir_;
bool ArtworkToolTest::written_ = false;

TEST_F(ArtworkToolTest, WritesEveryImageAtBothScales) {
    std::vector<std::string> names;
    std::istringstream list(run(std::string(ORVO_ARTWORK_TOOL) + " --list"));
    for (std::string line; std::getline(list, line);)
        if (!line.empty()) names.push_back(line);
    ASSERT_FALSE(names.empty());

    for (const std::string& name : names) {
        auto one = load(name, 1);
        auto two = load(name, 2);
        ASSERT_TRUE(one) << name;
        ASSERT_TRUE(two) << atScale2(name);
        EXPECT_EQ(one->size(), two->size()) << name;  // the same size in points
        EXPECT_EQ(two->pixelWidth(), 2 * one->pixelWidth()) << name;
        EXPECT_EQ(two->pixelHeight(), 2 * one->pixelHeight()) << name;
    }
}

TEST_F(ArtworkToolTest, RegistersTheImagesTheScreensLoad) {
    const struct {
        const char* name;
        Size size;
    } kImages[] = {
        {"value_back.png", {64.0f, 18.0f}},         {"Default-Landscape.png", {1024.0f, 768.0f}},
        {"credits.png", {480.0f, 320.0f}},          {"menu_button_off.png", {60.0f, 40.0f}},
        {"menu_button_on.png", {60.0f, 40.0f}},     {"back_perf.png", {480.0f, 320.0f}},
        {"back_digi_perf.png", {480.0f, 320.0f}},   {"back_xy.png", {480.0f, 320.0f}},
        {"back_digi.png", {480.0f, 320.0f}},        {"back_media.png", {480.0f, 320.0f}},
        {"back_main-iPad.png", {1024.0f, 768.0f}},  {"back_digi-iPad.png", {1024.0f, 768.0f}},
        {"back_media-iPad.png", {1024.0f, 768.0f}},
    };
    for (const auto& image : kImages) {
        auto one = load(image.name, 1);
        ASSERT_TRUE(one) << image.name;
        EXPECT_EQ(one->size(), image.size) << image.name;
    }
}

// The selected menu button must stand out on a dark stage: brighter overall, clearly blue, and
// with a lit line far brighter than anything on the plain one.
TEST_F(ArtworkToolTest, SelectedMenuButtonIsLitInTheAccent) {
    struct Measure {
        float meanLuminance = 0.0f;
        float meanBlueOverRed = 0.0f;  // 0..1
        float brightestRow = 0.0f;     // mean luminance of the brightest pixel row
    };
    const auto measure = [](const Bitmap& b) {
        Measure m;
        int opaque = 0;
        for (int y = 0; y < b.height(); ++y) {
            float row = 0.0f;
            for (int x = 0; x < b.width(); ++x) {
                const Rgba8 p = b.pixel(x, y);
                row += luminance(p) / static_cast<float>(b.width());
                if (p.a < 255) continue;
                m.meanLuminance += luminance(p);
                m.meanBlueOverRed += static_cast<float>(p.b - p.r) / 255.0f;
                ++opaque;
            }
            m.brightestRow = std::max(m.brightestRow, row);
        }
        m.meanLuminance /= static_cast<float>(std::max(opaque, 1));
        m.meanBlueOverRed /= static_cast<float>(std::max(opaque, 1));
        return m;
    };
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        auto off = load("menu_button_off.png", scale);
        auto on = load("menu_button_on.png", scale);
        ASSERT_TRUE(off && on);
        const Measure plain = measure(pixelsOf(*off));
        const Measure lit = measure(pixelsOf(*on));
        EXPECT_GT(lit.meanLuminance, plain.meanLuminance + 0.1f);
        EXPECT_GT(lit.meanBlueOverRed, plain.meanBlueOverRed + 0.2f);
        EXPECT_GT(lit.brightestRow, plain.brightestRow + 0.25f);
        // The title is white text across its middle: the face stays dark enough there to read it.
        const Bitmap litPixels = pixelsOf(*on);
        EXPECT_LT(luminance(litPixels.pixel(litPixels.width() / 2, litPixels.height() / 2)), 0.3f);
    }
}

// The tablet stretches the buttons from 60 to 80 points, so away from their rounded ends every
// pixel row must be of one colour.
TEST_F(ArtworkToolTest, MenuButtonsHaveNoDetailAlongTheirWidth) {
    constexpr int kEnd = 4;  // points at either end for the border and the corners
    for (const char* name : {"menu_button_off.png", "menu_button_on.png"}) {
        for (int scale : {1, 2}) {
            auto image = load(name, scale);
            ASSERT_TRUE(image) << name;
            const Bitmap b = pixelsOf(*image);
            for (int y = 0; y < b.height(); ++y) {
                const Rgba8 first = b.pixel(kEnd * scale, y);
                for (int x = kEnd * scale; x < b.width() - kEnd * scale; ++x) {
                    const Rgba8 p = b.pixel(x, y);
                    ASSERT_LE(std::abs(p.r - first.r) + std::abs(p.g - first.g) + std::abs(p.b - first.b), 3)
                        << name << " @" << scale << "x at (" << x << ", " << y << ")";
                }
            }
        }
    }
}

// The main screen draws a background behind everything: no pixel of it may be see-through.
TEST_F(ArtworkToolTest, BackgroundsAreOpaque) {
    for (const char* name : {"back_perf.png", "back_digi_perf.png", "back_xy.png", "back_digi.png", "back_media.png",
                             "back_main-iPad.png", "back_digi-iPad.png", "back_media-iPad.png"}) {
        for (int scale : {1, 2}) {
            auto image = load(name, scale);
            ASSERT_TRUE(image) << name;
            const Bitmap b = pixelsOf(*image);
            int seeThrough = 0;
            for (int y = 0; y < b.height(); ++y)
                for (int x = 0; x < b.width(); ++x) seeThrough += b.pixel(x, y).a < 255 ? 1 : 0;
            EXPECT_EQ(seeThrough, 0) << name << " @" << scale << "x";
        }
    }
}

// The digital controls draw in the display's ink, so their pages need the pale display ground
// under them, and only there: the other pages, the keyboards' places and the panels stay dark.
TEST_F(ArtworkToolTest, DigitalLookLiesUnderTheDigitalPages) {
    const struct {
        const char* name;
        float x, y;  // points
        bool display;
    } kCases[] = {
        {"back_digi_perf.png", 240.0f, 100.0f, true},   // keys page, recorder
        {"back_digi_perf.png", 240.0f, 200.0f, false},  // the keyboard 156 high
        {"back_digi.png", 240.0f, 200.0f, true},        // sound browser, settings
        {"back_digi.png", 240.0f, 280.0f, false},       // the keyboard 80 high
        {"back_media.png", 240.0f, 300.0f, true},       // no keyboard
        {"back_perf.png", 240.0f, 100.0f, false},       {"back_xy.png", 240.0f, 100.0f, false},
        {"back_main-iPad.png", 776.0f, 150.0f, false},  // the screen area as a plain panel
        {"back_main-iPad.png", 580.0f, 400.0f, true},   // the keys panel
        {"back_main-iPad.png", 220.0f, 400.0f, false},  // the performance panel
        {"back_digi-iPad.png", 776.0f, 150.0f, true},   {"back_digi-iPad.png", 900.0f, 400.0f, false},  // the XY panel
        {"back_media-iPad.png", 776.0f, 150.0f, true},   // the screen area, as for every screen
        {"back_media-iPad.png", 900.0f, 400.0f, false},  // the XY panel stays
    };
    for (const auto& c : kCases) {
        for (int scale : {1, 2}) {
            auto image = load(c.name, scale);
            ASSERT_TRUE(image) << c.name;
            const float l =
                luminance(pixelsOf(*image).pixel(static_cast<int>(c.x) * scale, static_cast<int>(c.y) * scale));
            if (c.display)
                EXPECT_GT(l, 0.5f) << c.name << " @" << scale << "x at (" << c.x << ", " << c.y << ")";
            else
                EXPECT_LT(l, 0.3f) << c.name << " @" << scale << "x at (" << c.x << ", " << c.y << ")";
        }
    }
}

TEST(ArtworkToolCommandTest, RefusesAFolderThatCannotBeWritten) {
    EXPECT_NE(std::system((std::string(ORVO_ARTWORK_TOOL) + " /nonexistent/folder 2>/dev/null").c_str()), 0);
}

}  // namespace
