// The second keyboard of the dual mode: keeps its own scroll position and lets go of its keys
// when it is taken off the screen.
#pragma once

#include "app/KeyboardView.h"

namespace orvo::app {

class DualKeyboardView : public KeyboardView {
public:
    using KeyboardView::KeyboardView;
    const char* getDefaultScrollName() const override { return kDualScrollPositionKey; }
    // Off the screen no finger can lift its keys any more: they are all released.
    void didMoveToWindow() override;
};

}  // namespace orvo::app
