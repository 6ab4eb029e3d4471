// The editor frame's view. On a tablet it shows the page's background itself: an image of the
// main view's size, drawn so that it lines up with the main view, of which the frame shows the
// part at its own place (the two frames share one image per page). On a phone it has no image
// (the main view shows the background).
#pragma once

#include "app/MainView.h"

namespace orvo::app {

class EditView : public MainView {
public:
    EditView() = default;
    explicit EditView(const ui::Rect& frame) : MainView(frame) {}

    // A new place shows another part of the image.
    void setFrame(const ui::Rect& frame) override;
    void draw(ui::DrawContext& ctx, const ui::Rect& dirty) override;
};

}  // namespace orvo::app
