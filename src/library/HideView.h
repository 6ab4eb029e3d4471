// The full-screen layer under a pasteboard panel: a touch beside the panel closes it.
#pragma once

#include <functional>
#include <utility>

#include "app/KVTView.h"

namespace orvo::library {

class HideView : public app::KVTView {
public:
    // onTouch runs when a touch begins on the layer itself (the panel's own touches stay the
    // panel's); the screen passes its cancelAudioCopyPaste. Held as a callback, not a reference
    // to the screen, so the layer never keeps the screen alive.
    HideView(const ui::Rect& frame, std::function<void()> onTouch) : KVTView(frame), onTouch_(std::move(onTouch)) {}

    void touchesBegan(const ui::TouchList&, const ui::TouchEvent&) override {
        // The callback removes this view; a copy keeps it alive while it runs.
        if (std::function<void()> touched = onTouch_) touched();
    }

private:
    std::function<void()> onTouch_;
};

}  // namespace orvo::library
