// The start-up progress display.
#include "app/PrepareView.h"

#include <cmath>

#include "platform/ui/DrawContext.h"
#include "platform/ui/Idiom.h"

namespace orvo::app {

namespace {
// Where the bar sits on the launch image, in points.
constexpr ui::Rect kTabletBar{322.0f, 502.0f, 380.0f, 24.0f};
constexpr ui::Rect kPhoneBar{105.0f, 240.0f, 140.0f, 17.0f};
}  // namespace

PrepareView::PrepareView(const ui::Rect& frame) : KVTView(frame) {
    prepareImage_ = ui::Image::named("Default-Landscape.png");
    fgColor_ = ui::Color{1.0f, 1.0f, 1.0f, 1.0f};
    prepRect_ = ui::isTablet() ? kTabletBar : kPhoneBar;
    prepLayer_ = ui::Layer::make();
    prepLayer_->setFrame(prepRect_);
    const int barHeight = static_cast<int>(std::ceil(prepRect_.size.height));
    prepLayer_->setContents(ui::Image::solid(kBarBitmapWidth, barHeight, fgColor_.withAlpha(kBarAlpha)));
}

void PrepareView::setProgress(float pct) {
    if (!(pct > 0.0f)) pct = 0.0f;  // also NaN
    pct_ = pct < 1.0f ? pct : 1.0f;
}

void PrepareView::draw(ui::DrawContext& ctx, const ui::Rect& dirty) {
    if (prepareImage_) ctx.drawImage(*prepareImage_, bounds());
    ctx.save();
    ctx.setStrokeColor(fgColor_);
    ctx.setLineWidth(kOutlineWidth);
    ctx.strokeRect(prepRect_);
    ctx.restore();
    // The bar grows to the right from the outline's left edge.
    prepLayer_->setFrame(ui::Rect{prepRect_.origin, ui::Size{prepRect_.size.width * pct_, prepRect_.size.height}});
    if (!layer().hasSublayer(prepLayer_.get())) layer().addSublayer(prepLayer_);
}

}  // namespace orvo::app
