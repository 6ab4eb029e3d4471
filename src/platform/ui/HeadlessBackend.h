// The offscreen backend: renders the window into a bitmap at a chosen scale, takes scripted
// touches, text and window events, and writes PNG snapshots. For tests and tools.
//
// It works with an Application (open() attaches it to the application's window and input goes
// through Application::dispatch, so life-cycle events are seen) or alone with a Window (attach;
// input goes to the window directly). Times of scripted input are given by the caller, on the
// same clock as the run loop's (a scripted clock in tests).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/Backend.h"
#include "platform/ui/Bitmap.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/InputEvent.h"

namespace orvo::ui {

class Window;

class HeadlessBackend final : public Backend {
public:
    // scale: pixels per point of the offscreen surface (1, 2, or any factor up to 8).
    explicit HeadlessBackend(float scale = 1.0f);
    ~HeadlessBackend() override;

    bool open(Application& app) override;
    int run(Application& app) override;
    float deviceScale() const override { return scale_; }
    void setTextInputActive(bool active) override { textInputActive_ = active; }
    void setIdleTimerDisabled(bool disabled) override { idleTimerDisabled_ = disabled; }
    void requestRedraw() override { ++redrawRequests_; }

    // Use with a window of one's own (no application).
    void attach(Window& window);
    Window* window() const { return window_; }

    // Rendering: the dirty part (or all), into the frame bitmap of the window's size × scale.
    // Returns the pixel rectangles repainted.
    std::vector<Rect> render(bool all = false);
    const Bitmap& frame() const { return frame_; }
    // The pixel under a logical point of the last rendered frame.
    Rgba8 pixelAt(Point logical) const;
    // Renders what is dirty and writes the frame as PNG; false when it cannot be written.
    bool writeSnapshot(const std::string& path);

    // Scripted input (window points, run-loop seconds).
    void touchBegan(uint64_t id, Point location, double time);
    void touchMoved(uint64_t id, Point location, double time);
    void touchEnded(uint64_t id, Point location, double time);
    void touchCancelled(uint64_t id, double time);
    // A touch that begins and ends at one point, lasting duration seconds.
    void tap(Point location, double time, double duration = 0.05, uint64_t id = kMouseTouchId);
    void typeText(const std::string& utf8);
    void pressKey(Key key);
    // Any event, as a backend would hand it over.
    void send(const InputEvent& event);

    bool isTextInputActive() const { return textInputActive_; }
    bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
    int redrawRequests() const { return redrawRequests_; }

private:
    float scale_ = 1.0f;
    Application* app_ = nullptr;
    Window* window_ = nullptr;
    Bitmap frame_;
    bool textInputActive_ = false;
    bool idleTimerDisabled_ = false;
    int redrawRequests_ = 0;
};

}  // namespace orvo::ui
