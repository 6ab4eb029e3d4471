// The main screen's background view: draws its image, if any, at the origin in its own size.
#pragma once

#include "app/KVTView.h"
#include "platform/ui/Image.h"

namespace orvo::app {

class MainView : public KVTView {
public:
    MainView() = default;
    explicit MainView(const ui::Rect& frame) : KVTView(frame) {}

    const ui::ImagePtr& backImage() const { return backImage_; }
    // A different image redraws the view.
    void setBackImage(ui::ImagePtr image);

    void draw(ui::DrawContext& ctx, const ui::Rect& dirty) override;

private:
    ui::ImagePtr backImage_;
};

}  // namespace orvo::app
