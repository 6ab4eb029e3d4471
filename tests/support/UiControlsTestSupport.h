// Helpers of the control tests: a window with the offscreen backend, scripted touches on a
// running clock, and a text measurer with fixed character widths.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/controls/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/HeadlessBackend.h"
#include "platform/ui/Idiom.h"
#include "platform/ui/controls/InterfaceFile.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/View.h"
#include "platform/ui/controls/ViewController.h"
#include "platform/ui/Window.h"

namespace orvo::test {

// Every character (UTF-8 sequence) is kCharWidth points wide; lines are 10 points high
// (ascent 8, descent 2), whatever the font. Makes line breaking exact.
class FixedWidthMeasurer final : public ui::TextMeasurer {
public:
    static constexpr float kCharWidth = 10.0f;
    ui::TextMetrics measure(std::string_view utf8, const ui::Font& font) override {
        float chars = 0.0f;
        for (unsigned char c : utf8) {
            if ((c & 0xC0u) != 0x80u) chars += 1.0f;
        }
        return ui::TextMetrics{chars * kCharWidth, 8.0f, 2.0f};
    }
};

// Installs a measurer for the life of the object.
class ScopedMeasurer {
public:
    explicit ScopedMeasurer(ui::TextMeasurer& m) { ui::setTextMeasurer(&m); }
    ~ScopedMeasurer() { ui::setTextMeasurer(nullptr); }
    ScopedMeasurer(const ScopedMeasurer&) = delete;
    ScopedMeasurer& operator=(const ScopedMeasurer&) = delete;
};

// The outlets the "Panel" interface files of tests/data/ui connect.
struct PanelOutlets {
    std::shared_ptr<ui::Button> button1;
    std::shared_ptr<ui::Label> caption;
    std::shared_ptr<ui::View> knob;
    std::shared_ptr<ui::View> control1;
    std::shared_ptr<ui::ViewController> sub;

    void declare(ui::InterfaceConnections& c) {
        c.outlet("button1", button1);
        c.outlet("caption", caption);
        c.outlet("knob", knob);
        c.outlet("control1", control1);
        c.outlet("sub", sub);
    }
};

// A window of an idiom drawn by the offscreen backend; touches at a clock that moves on by
// itself between gestures, so that taps never count as double taps by accident.
class UiHarness {
public:
    explicit UiHarness(ui::Idiom idiom = ui::Idiom::Tablet, float scale = 1.0f)
        : window(idiom), backend(scale) {
        ui::setInterfaceIdiom(idiom);
        backend.attach(window);
    }

    // Adds view to the window's root.
    template <class T>
    std::shared_ptr<T> add(std::shared_ptr<T> view) {
        window.addSubview(view);
        return view;
    }

    void down(ui::Point p, uint64_t id = ui::kMouseTouchId) { backend.touchBegan(id, p, step()); }
    void move(ui::Point p, uint64_t id = ui::kMouseTouchId) { backend.touchMoved(id, p, step()); }
    void up(ui::Point p, uint64_t id = ui::kMouseTouchId) { backend.touchEnded(id, p, step()); }
    void cancel(uint64_t id = ui::kMouseTouchId) { backend.touchCancelled(id, step()); }
    // A tap well apart (in time) from the previous one.
    void tap(ui::Point p) {
        now += 1.0;
        down(p);
        up(p);
    }
    // The centre of a view, in window points.
    static ui::Point centerOf(const ui::View& v) { return v.convertPointToView(v.bounds().center(), nullptr); }

    ui::Window window;
    ui::HeadlessBackend backend;
    double now = 100.0;

private:
    double step() { return now += 0.05; }
};

}  // namespace orvo::test
