// The window: the root of the view tree, its hit testing, touch routing, repaint region and
// first responder, at a fixed logical size in points.
//
// How it works: backends hand in touches (window points, up-time seconds) and text; the window
// hit-tests a beginning touch once and binds it to that view until it ends. Repaint requests
// from views and layers arrive as window rectangles; they are coalesced into a few rectangles
// (DirtyRegion) and rendered on the next frame by render(), which draws the tree clipped to
// them, letterboxed into the target bitmap by a Viewport (aspect kept, any scale, so drawing
// happens at device pixels and stays sharp).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Idiom.h"
#include "platform/ui/InputEvent.h"
#include "platform/ui/Touch.h"

namespace orvo::ui {

class Bitmap;
class View;

// A new touch counts as one more tap of the last when it begins this soon after the last tap
// ended (seconds) and this near to where it ended (points).
inline constexpr double kMultiTapInterval = 0.3;
inline constexpr float kMultiTapDistance = 20.0f;

// Repaint bookkeeping: a few rectangles in window points; once more than kMaxRects would be
// kept, they are merged into their bounding box. Rectangles are snapped outward to whole points.
class DirtyRegion {
public:
    static constexpr size_t kMaxRects = 8;

    void add(const Rect& rect);
    void clear() { rects_.clear(); }
    bool isEmpty() const { return rects_.empty(); }
    const std::vector<Rect>& rects() const { return rects_; }
    Rect bounds() const;

private:
    std::vector<Rect> rects_;
};

// How the logical window sits in a target of pixelWidth x pixelHeight: uniform scale, centred,
// the rest letterboxed.
struct Viewport {
    float scale = 1.0f;    // pixels per point
    float offsetX = 0.0f;  // pixels
    float offsetY = 0.0f;

    static Viewport fit(Size logical, int pixelWidth, int pixelHeight);
    // Pixel (or any unit of the target) to logical points and back.
    Point toLogical(Point pixel) const { return {(pixel.x - offsetX) / scale, (pixel.y - offsetY) / scale}; }
    Point toPixel(Point logical) const { return {logical.x * scale + offsetX, logical.y * scale + offsetY}; }
};

class Window {
public:
    explicit Window(Idiom idiom);
    Window(Size logicalSize, Idiom idiom);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    Idiom idiom() const { return idiom_; }
    Size size() const { return size_; }
    Rect bounds() const { return Rect{Point{}, size_}; }

    // The root view, covering the window; screens are added to it.
    View& rootView() { return *root_; }
    const std::shared_ptr<View>& rootViewPtr() const { return root_; }
    void addSubview(const std::shared_ptr<View>& view);
    // The colour shown where no view draws (and in the letterbox bars).
    void setBackgroundColor(Color color);
    Color backgroundColor() const { return background_; }

    // Repaint region.
    void invalidate(const Rect& windowRect);
    void invalidateAll() { invalidate(bounds()); }
    bool needsRedraw() const { return !dirty_.isEmpty(); }
    const DirtyRegion& dirtyRegion() const { return dirty_; }
    // Called when a repaint is first requested after a frame (backends wake their loop).
    void setRedrawRequestHandler(std::function<void()> handler) { onRedrawRequest_ = std::move(handler); }

    // Renders into target through viewport: only the dirty rectangles, or everything when all
    // is set (the letterbox bars too). Clears the dirty region. Returns the pixel rectangles
    // that changed (for partial uploads).
    std::vector<Rect> render(Bitmap& target, const Viewport& viewport, bool all = false);

    // Hit testing in window points (null when nothing takes touches there).
    View* hitTest(Point p);

    // Touch input, locations in window points, times in up-time seconds. Unknown ids in moves,
    // ends and cancels are ignored, a began with an id that is down is ignored.
    void touchBegan(uint64_t id, Point location, double time);
    void touchMoved(uint64_t id, Point location, double time);
    void touchEnded(uint64_t id, Point location, double time);
    void touchCancelled(uint64_t id, double time);
    // Cancels every touch that is down (the window lost focus, the application resigns).
    void cancelAllTouches(double time);
    size_t activeTouchCount() const { return touches_.size(); }

    // Text input routing to the first responder.
    View* firstResponder() const { return firstResponder_; }
    void textInput(std::string_view utf8);
    void keyDown(Key key);
    // Told true when a view becomes first responder, false when the last resigns (the SDL
    // backend turns text input on and off with it).
    void setTextInputHandler(std::function<void(bool active)> handler) { onTextInput_ = std::move(handler); }

    // Internal: views report their moves through these.
    void viewWillLeave(View* view);
    bool setFirstResponder(View* view);
    bool resignFirstResponder(View* view);

private:
    struct LastTap {
        double time = -1.0e9;
        Point location{};
        int count = 0;
    };

    void deliver(Touch& touch, TouchPhase phase, double time);
    TouchList allTouches() const;

    Idiom idiom_;
    Size size_;
    std::shared_ptr<View> root_;
    Color background_ = Color::black();
    DirtyRegion dirty_;
    std::function<void()> onRedrawRequest_;
    std::function<void(bool)> onTextInput_;
    std::map<uint64_t, std::shared_ptr<Touch>> touches_;
    LastTap lastTap_;
    View* firstResponder_ = nullptr;
};

}  // namespace orvo::ui
