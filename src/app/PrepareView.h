// The start-up progress display: the launch image with a bar in an outline.
//
// How it works: the outline is drawn with the view; the bar is a layer (prepLayer) whose content
// is a narrow bitmap of the bar colour, stretched to prepRect's width times the progress at
// each redraw. The owner sets the progress and redraws.
#pragma once

#include <memory>

#include "app/KVTView.h"
#include "platform/ui/Image.h"
#include "platform/ui/Layer.h"

namespace orvo::app {

class PrepareView : public KVTView {
public:
    static constexpr float kBarAlpha = 0.65f;
    static constexpr int kBarBitmapWidth = 8;  // pixels of the bar's content bitmap
    static constexpr float kOutlineWidth = 1.5f;

    // Loads the image and makes the bar for the current idiom (tablet or phone).
    explicit PrepareView(const ui::Rect& frame);

    // 0..1 (limited; NaN gives 0); stored only, the owner redraws.
    void setProgress(float pct);
    float progress() const { return pct_; }
    const ui::Rect& prepRect() const { return prepRect_; }
    const std::shared_ptr<ui::Layer>& prepLayer() const { return prepLayer_; }

    void draw(ui::DrawContext& ctx, const ui::Rect& dirty) override;

private:
    ui::ImagePtr prepareImage_;
    std::shared_ptr<ui::Layer> prepLayer_;
    ui::Rect prepRect_;
    ui::Color fgColor_;
    float pct_ = 0.0f;
};

}  // namespace orvo::app
