// The receiver told which part of the keyboard is visible.
#pragma once

namespace orvo::app {

class KeyboardViewListener {
public:
    virtual ~KeyboardViewListener() = default;
    // left: 0..1 over the scroll range (0 = lowest keys visible); width: visible octaves.
    virtual void viewportChangedLeft(float left, float width) = 0;
};

}  // namespace orvo::app
