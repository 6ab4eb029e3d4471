// Turns SDL events into the toolkit's input events: mouse and fingers become touches in logical
// window points, text and keys, focus, minimise and close.
//
// The mouse is one touch (kMouseTouchId) while its left button is down; SDL's mouse events that
// it synthesises from touches are ignored, since the finger events carry those touches. Finger
// positions (0..1 of the window) and mouse positions (window coordinates) map through the
// letterbox viewport into logical points.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/InputEvent.h"
#include "platform/ui/Window.h"

union SDL_Event;

namespace orvo::ui {

class SdlEventTranslator {
public:
    explicit SdlEventTranslator(Size logicalSize);

    // The window's size in window coordinates (what mouse events use) and in pixels.
    void setWindowGeometry(int windowWidth, int windowHeight, int pixelWidth, int pixelHeight);
    // The viewport in pixels (for rendering), and its logical size.
    const Viewport& pixelViewport() const { return pixelViewport_; }
    Size logicalSize() const { return logical_; }

    // The events for one SDL event (none, one, or a cancel of every finger); now is the up-time
    // in seconds that the events carry.
    std::vector<InputEvent> translate(const SDL_Event& event, double now);

    // Mouse (window coordinates) and finger (0..1) positions to logical points.
    Point mouseToLogical(float x, float y) const;
    Point fingerToLogical(float nx, float ny) const;

private:
    uint64_t fingerTouchId(int64_t touchId, int64_t fingerId);

    Size logical_;
    Viewport windowViewport_;  // window coordinates
    Viewport pixelViewport_;   // pixels
    float windowWidth_ = 0.0f;
    float windowHeight_ = 0.0f;
    bool mouseDown_ = false;
    std::map<std::pair<int64_t, int64_t>, uint64_t> fingers_;
    uint64_t nextFingerId_ = kMouseTouchId + 1;
};

}  // namespace orvo::ui
