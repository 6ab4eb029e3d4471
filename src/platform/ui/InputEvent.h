// Input as the backends hand it to the application: touches, text, keys and window changes.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/Geometry.h"

namespace orvo::ui {

// Keys that text editing and the screens care about.
enum class Key { Other, Return, Backspace, Delete, Left, Right, Up, Down, Home, End, Tab, Escape };

// The touch identifier of the mouse; finger touches get other identifiers.
inline constexpr uint64_t kMouseTouchId = 1;

struct InputEvent {
    enum class Kind {
        TouchBegan,
        TouchMoved,
        TouchEnded,
        TouchCancelled,
        TextInput,    // text: UTF-8 typed (after composition)
        KeyDown,      // key
        FocusGained,  // the window became the active one
        FocusLost,
        Minimized,    // hidden or iconified: the application goes to the background
        Restored,
        Resized,      // the drawable changed size: everything is repainted
        Exposed,      // the system lost the window's pixels: everything is repainted
        CloseRequested,
    };

    Kind kind = Kind::Exposed;
    uint64_t touchId = 0;
    Point location{};    // logical points of the window
    double time = 0.0;   // seconds of the up-time clock
    std::string text;
    Key key = Key::Other;

    static InputEvent touch(Kind kind, uint64_t id, Point location, double time) {
        InputEvent e;
        e.kind = kind, e.touchId = id, e.location = location, e.time = time;
        return e;
    }
    static InputEvent of(Kind kind) {
        InputEvent e;
        e.kind = kind;
        return e;
    }
    static InputEvent textInput(std::string text) {
        InputEvent e;
        e.kind = Kind::TextInput, e.text = std::move(text);
        return e;
    }
    static InputEvent keyDown(Key key) {
        InputEvent e;
        e.kind = Kind::KeyDown, e.key = key;
        return e;
    }
};

}  // namespace orvo::ui
