// The offscreen backend: rendering into a bitmap, scripted input, PNG snapshots.
#include "platform/ui/HeadlessBackend.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace orvo::ui {

// Offscreen scales beyond this would only make huge bitmaps by mistake.
constexpr float kMaxOffscreenScale = 8.0f;

// A zero, negative, NaN or infinite scale becomes 1 and a larger finite one is capped, so 20 gives
// 8 but infinity gives 1. The size and pixel calculations below rely on scale_ being finite and
// positive.
HeadlessBackend::HeadlessBackend(float scale)
    : scale_(scale > 0.0f && std::isfinite(scale) ? std::min(scale, kMaxOffscreenScale) : 1.0f) {}

HeadlessBackend::~HeadlessBackend() = default;

// Storing the application also switches send() to Application::dispatch; attaching the window here
// gives the frame its size before run() renders.
bool HeadlessBackend::open(Application& app) {
    app_ = &app;
    attach(app.window());
    return true;
}

// A single pass, not a loop: pending work runs first so that its changes are in the rendered
// frame.
int HeadlessBackend::run(Application& app) {
    app.runPending();
    render();
    return 0;
}

void HeadlessBackend::attach(Window& window) {
    window_ = &window;
    const Size s = window.size();
    // Rounding up keeps a partly covered last column or row: 100.5 points at scale 1 need 101
    // pixels. The bitmap is new, so the whole window must be invalidated for the next partial
    // render to fill it.
    frame_ = Bitmap(static_cast<int>(std::ceil(s.width * scale_)), static_cast<int>(std::ceil(s.height * scale_)));
    window.invalidateAll();
}

std::vector<Rect> HeadlessBackend::render(bool all) {
    if (window_ == nullptr) return {};
    return window_->render(frame_, Viewport{scale_, 0.0f, 0.0f}, all);
}

Rgba8 HeadlessBackend::pixelAt(Point logical) const {
    // Floor picks the pixel containing the point: (10.6, 3.2) at scale 2 reads (21, 6). Unlike a
    // plain cast, it maps -0.25 to -1 and not to column 0.
    return frame_.pixel(static_cast<int>(std::floor(logical.x * scale_)), static_cast<int>(std::floor(logical.y * scale_)));
}

bool HeadlessBackend::writeSnapshot(const std::string& path) {
    render();
    return frame_.writePng(path);
}

void HeadlessBackend::send(const InputEvent& event) {
    // The early return keeps an event from reaching the window twice, once through the application
    // and once directly.
    if (app_ != nullptr) {
        app_->dispatch(event);
        return;
    }
    if (window_ == nullptr) return;
    using K = InputEvent::Kind;
    switch (event.kind) {
        case K::TouchBegan: window_->touchBegan(event.touchId, event.location, event.time); break;
        case K::TouchMoved: window_->touchMoved(event.touchId, event.location, event.time); break;
        case K::TouchEnded: window_->touchEnded(event.touchId, event.location, event.time); break;
        case K::TouchCancelled: window_->touchCancelled(event.touchId, event.time); break;
        case K::TextInput: window_->textInput(event.text); break;
        case K::KeyDown: window_->keyDown(event.key); break;
        default: break;  // window events mean nothing without an application
    }
}

void HeadlessBackend::touchBegan(uint64_t id, Point location, double time) {
    send(InputEvent::touch(InputEvent::Kind::TouchBegan, id, location, time));
}
void HeadlessBackend::touchMoved(uint64_t id, Point location, double time) {
    send(InputEvent::touch(InputEvent::Kind::TouchMoved, id, location, time));
}
void HeadlessBackend::touchEnded(uint64_t id, Point location, double time) {
    send(InputEvent::touch(InputEvent::Kind::TouchEnded, id, location, time));
}
void HeadlessBackend::touchCancelled(uint64_t id, double time) {
    send(InputEvent::touch(InputEvent::Kind::TouchCancelled, id, Point{}, time));
}

void HeadlessBackend::tap(Point location, double time, double duration, uint64_t id) {
    touchBegan(id, location, time);
    // Both events are sent at once without waiting; duration only shifts the second timestamp, so
    // a tap at 2.0 with the default ends at 2.05.
    touchEnded(id, location, time + duration);
}

void HeadlessBackend::typeText(const std::string& utf8) { send(InputEvent::textInput(utf8)); }
void HeadlessBackend::pressKey(Key key) { send(InputEvent::keyDown(key)); }

}  // namespace orvo::ui
