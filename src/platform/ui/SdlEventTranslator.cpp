// SDL events to the toolkit's input events.
#include "platform/ui/SdlEventTranslator.h"

#include <SDL.h>

#include <algorithm>

namespace orvo::ui {

namespace {

// Turns each SDL event into zero or more toolkit input events, using the window geometry set
// beforehand and the touches now in progress. Mouse and finger positions go through a
// window-coordinate viewport derived from the pixel one, so both input and rendering follow the
// same letterbox. A touch starts on a press, is looked up on each move, and is forgotten on
// release or when the window loses focus or is hidden. Moves and releases without a known start
// are dropped, so a receiver sees them only for touches it was told had begun.
std::optional<Key> keyOf(SDL_Keycode sym) {
    switch (sym) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return Key::Return;
        case SDLK_BACKSPACE: return Key::Backspace;
        case SDLK_DELETE: return Key::Delete;
        case SDLK_LEFT: return Key::Left;
        case SDLK_RIGHT: return Key::Right;
        case SDLK_UP: return Key::Up;
        case SDLK_DOWN: return Key::Down;
        case SDLK_HOME: return Key::Home;
        case SDLK_END: return Key::End;
        case SDLK_TAB: return Key::Tab;
        case SDLK_ESCAPE: return Key::Escape;
        default: return std::nullopt;
    }
}

}  // namespace

// Until the real geometry is set, one window unit, one pixel and one logical point are taken as
// equal, so positions can be mapped from the start.
SdlEventTranslator::SdlEventTranslator(Size logicalSize) : logical_(logicalSize) {
    setWindowGeometry(static_cast<int>(logicalSize.width), static_cast<int>(logicalSize.height), static_cast<int>(logicalSize.width),
                      static_cast<int>(logicalSize.height));
}

void SdlEventTranslator::setWindowGeometry(int windowWidth, int windowHeight, int pixelWidth, int pixelHeight) {
    // Sizes of zero or less become 1, which keeps the ratio below from dividing by zero or being
    // zero itself.
    windowWidth = std::max(1, windowWidth), windowHeight = std::max(1, windowHeight);
    pixelWidth = std::max(1, pixelWidth), pixelHeight = std::max(1, pixelHeight);
    windowWidth_ = static_cast<float>(windowWidth);
    windowHeight_ = static_cast<float>(windowHeight);
    pixelViewport_ = Viewport::fit(logical_, pixelWidth, pixelHeight);
    // Window coordinates are pixels divided by the HiDPI ratio.
    const float ratio = static_cast<float>(pixelWidth) / windowWidth_;
    // The horizontal ratio serves both axes. With a window 800 wide and 1600 pixels across, the
    // ratio is 2, so a pixel scale of 4 and an offsetX of 100 become 2 and 50.
    windowViewport_ = Viewport{pixelViewport_.scale / ratio, pixelViewport_.offsetX / ratio, pixelViewport_.offsetY / ratio};
}

Point SdlEventTranslator::mouseToLogical(float x, float y) const { return windowViewport_.toLogical(Point{x, y}); }

// The fraction is first scaled to window coordinates: 0.5 across a window 800 wide is 400, which
// then maps just as a mouse position would.
Point SdlEventTranslator::fingerToLogical(float nx, float ny) const {
    return windowViewport_.toLogical(Point{nx * windowWidth_, ny * windowHeight_});
}

// Numbers count up from kMouseTouchId + 1 and are not reused, so a finger never shares the mouse's
// id, and a contact that SDL gives an old finger id still counts as a new touch.
uint64_t SdlEventTranslator::fingerTouchId(int64_t touchId, int64_t fingerId) {
    auto [it, inserted] = fingers_.try_emplace({touchId, fingerId}, 0);
    if (inserted) it->second = nextFingerId_++;
    return it->second;
}

std::vector<InputEvent> SdlEventTranslator::translate(const SDL_Event& e, double now) {
    using K = InputEvent::Kind;
    std::vector<InputEvent> out;
    auto lostAll = [&] {
        // Touches cannot go on without the window: whoever holds them hears a cancel.
        if (mouseDown_) out.push_back(InputEvent::touch(K::TouchCancelled, kMouseTouchId, Point{}, now));
        // The cancels carry a default Point, not the last position, so receivers should not read a
        // location from them.
        for (const auto& [key, id] : fingers_) out.push_back(InputEvent::touch(K::TouchCancelled, id, Point{}, now));
        mouseDown_ = false;
        // With the state cleared, a motion or release that arrives later for one of these touches
        // finds no entry and is ignored.
        fingers_.clear();
    };
    switch (e.type) {
        case SDL_MOUSEBUTTONDOWN:
            // A second press while the button already counts as down is dropped, so one mouse
            // touch cannot begin twice.
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT || mouseDown_) break;
            mouseDown_ = true;
            out.push_back(InputEvent::touch(K::TouchBegan, kMouseTouchId,
                                            mouseToLogical(static_cast<float>(e.button.x), static_cast<float>(e.button.y)), now));
            break;
        case SDL_MOUSEMOTION:
            if (e.motion.which == SDL_TOUCH_MOUSEID || !mouseDown_) break;
            out.push_back(InputEvent::touch(K::TouchMoved, kMouseTouchId,
                                            mouseToLogical(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)), now));
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT || !mouseDown_) break;
            mouseDown_ = false;
            out.push_back(InputEvent::touch(K::TouchEnded, kMouseTouchId,
                                            mouseToLogical(static_cast<float>(e.button.x), static_cast<float>(e.button.y)), now));
            break;
        case SDL_FINGERDOWN: {
            if (e.tfinger.touchId == SDL_MOUSE_TOUCHID) break;  // made up by SDL from the mouse
            // A repeated down for a finger already tracked must not send a second TouchBegan under
            // the same id.
            if (fingers_.count({e.tfinger.touchId, e.tfinger.fingerId}) != 0) break;
            const uint64_t id = fingerTouchId(e.tfinger.touchId, e.tfinger.fingerId);
            out.push_back(InputEvent::touch(K::TouchBegan, id, fingerToLogical(e.tfinger.x, e.tfinger.y), now));
            break;
        }
        case SDL_FINGERMOTION: {
            auto it = fingers_.find({e.tfinger.touchId, e.tfinger.fingerId});
            // The finger is unknown if its touch was cancelled on loss of focus while it stayed on
            // the glass; it must lift and touch again to be heard.
            if (it == fingers_.end()) break;
            out.push_back(InputEvent::touch(K::TouchMoved, it->second, fingerToLogical(e.tfinger.x, e.tfinger.y), now));
            break;
        }
        case SDL_FINGERUP: {
            auto it = fingers_.find({e.tfinger.touchId, e.tfinger.fingerId});
            if (it == fingers_.end()) break;
            out.push_back(InputEvent::touch(K::TouchEnded, it->second, fingerToLogical(e.tfinger.x, e.tfinger.y), now));
            // Erased only after the event has used the id that the iterator points to.
            fingers_.erase(it);
            break;
        }
        case SDL_TEXTINPUT: {
            // The length is bounded by SDL's fixed-size text buffer, so the read stays inside it
            // even without a terminator.
            const size_t n = strnlen(e.text.text, sizeof e.text.text);
            if (n > 0) out.push_back(InputEvent::textInput(std::string(e.text.text, n)));
            break;
        }
        case SDL_KEYDOWN:
            // Keys outside the table give no event here; typed characters arrive through
            // SDL_TEXTINPUT instead. The repeat flag is not looked at, so a held key gives a
            // keyDown for each SDL repeat.
            if (auto key = keyOf(e.key.keysym.sym)) out.push_back(InputEvent::keyDown(*key));
            break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_FOCUS_GAINED: out.push_back(InputEvent::of(K::FocusGained)); break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    // The cancels go out before FocusLost, so touches are already over when the
                    // application hears of the change.
                    lostAll();
                    out.push_back(InputEvent::of(K::FocusLost));
                    break;
                case SDL_WINDOWEVENT_MINIMIZED:
                case SDL_WINDOWEVENT_HIDDEN:
                    lostAll();
                    out.push_back(InputEvent::of(K::Minimized));
                    break;
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_SHOWN: out.push_back(InputEvent::of(K::Restored)); break;
                case SDL_WINDOWEVENT_SIZE_CHANGED: out.push_back(InputEvent::of(K::Resized)); break;
                case SDL_WINDOWEVENT_EXPOSED: out.push_back(InputEvent::of(K::Exposed)); break;
                case SDL_WINDOWEVENT_CLOSE: out.push_back(InputEvent::of(K::CloseRequested)); break;
                default: break;
            }
            break;
        // SDL also sends SDL_QUIT when the last window closes, so one click on the close button
        // can produce two CloseRequested events.
        case SDL_QUIT: out.push_back(InputEvent::of(K::CloseRequested)); break;
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET: out.push_back(InputEvent::of(K::Exposed)); break;
        default: break;
    }
    return out;
}

}  // namespace orvo::ui
