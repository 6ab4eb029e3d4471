// Helpers of the control tests: a window drawn offscreen, touches at times the test chooses,
// text measurers with known widths and colour checks of rendered pixels.
#pragma once

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/OrvoControl.h"
#include "app/OrvoTarget.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/HeadlessBackend.h"
#include "platform/ui/Idiom.h"
#include "platform/ui/InputEvent.h"
#include "platform/ui/Window.h"
#include "support/UiControlsTestSupport.h"

namespace orvo::test {

// Every character (UTF-8 sequence) is as wide as the font's size, so that widths tell sizes.
class SizeWidthMeasurer final : public ui::TextMeasurer {
public:
    ui::TextMetrics measure(std::string_view utf8, const ui::Font& font) override {
        float chars = 0.0f;
        for (unsigned char c : utf8) {
            if ((c & 0xC0u) != 0x80u) chars += 1.0f;
        }
        return ui::TextMetrics{chars * font.size, 8.0f, 2.0f};
    }
};

// A phone window drawn by the offscreen backend at scale 1; touches carry the times the test
// gives (the knob's throttle and double taps depend on them).
class ControlHarness : public UiHarness {
public:
    explicit ControlHarness(ui::Idiom idiom = ui::Idiom::Phone) : UiHarness(idiom, 1.0f) {}
    void down(ui::Point p, double t, uint64_t id = ui::kMouseTouchId) { backend.touchBegan(id, p, t); }
    void move(ui::Point p, double t, uint64_t id = ui::kMouseTouchId) { backend.touchMoved(id, p, t); }
    void up(ui::Point p, double t, uint64_t id = ui::kMouseTouchId) { backend.touchEnded(id, p, t); }
    void cancel(double t, uint64_t id = ui::kMouseTouchId) { backend.touchCancelled(id, t); }
    ui::Rgba8 pixel(ui::Point p) {
        backend.render(true);
        return backend.pixelAt(p);
    }
};

// Whether a rendered pixel shows colour c (within a small rounding tolerance), opaque.
inline ::testing::AssertionResult showsColor(ui::Rgba8 px, ui::Color c, int tolerance = 3) {
    const auto near = [&](uint8_t v, float f) { return std::abs(int(v) - int(std::lround(f * 255.0f))) <= tolerance; };
    if (near(px.r, c.r) && near(px.g, c.g) && near(px.b, c.b)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << int(px.r) << ", " << int(px.g) << ", " << int(px.b) << ", "
                                         << int(px.a) << ") is not (" << c.r * 255 << ", " << c.g * 255 << ", "
                                         << c.b * 255 << ")";
}


// Records every call of a value control's receiver.
class RecordingTarget final : public app::OrvoTarget {
public:
    struct Call {
        std::string what;  // "set", "inc", "dec" or "toggle"
        float value;       // for "set"
        app::OrvoControl* sender;
    };
    void setValue(float value, app::OrvoControl* sender) override { calls.push_back({"set", value, sender}); }
    void incValueFrom(app::OrvoControl* sender) override { calls.push_back({"inc", 0.0f, sender}); }
    void decValueFrom(app::OrvoControl* sender) override { calls.push_back({"dec", 0.0f, sender}); }
    void toggleValueFrom(app::OrvoControl* sender) override { calls.push_back({"toggle", 0.0f, sender}); }
    size_t count(const std::string& what) const {
        size_t n = 0;
        for (const Call& c : calls) n += c.what == what ? 1 : 0;
        return n;
    }
    std::vector<Call> calls;
};

// A display function: the value with two decimals.
inline void twoDecimals(float value, char* buffer) { std::snprintf(buffer, 256, "%.2f", value); }

}  // namespace orvo::test
