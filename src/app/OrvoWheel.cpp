// The pitch and modulation wheel.
#include "app/OrvoWheel.h"

#include "platform/base/RunLoopClock.h"
#include "platform/ui/Idiom.h"
#include "platform/ui/Touch.h"

namespace orvo::app {

// Turns vertical drags into a value and shows it with two alternating surface layers under a
// marker layer. Waking comes first, because it builds the layers and picks the travel for the
// device. A processed move or a release changes value_ and imgIdx_ without drawing, then report
// hands the value to the target, and updateLayer draws last. If the target calls setValue in
// reply, that final drawing therefore shows the replied value.
void OrvoWheel::awakeFromNib() {
    OrvoControl::awakeFromNib();
    wheelImg_[0] = ui::Image::named("wheel_base.png");
    wheelImg_[1] = ui::Image::named("wheel_base2.png");
    indexImg_ = ui::Image::named("wheel_index.png");
    const bool tablet = ui::isTablet();
    minY_ = tablet ? kTabletMinY : kPhoneMinY;
    maxY_ = tablet ? kTabletMaxY : kPhoneMaxY;
    markerSize_ = tablet ? kTabletMarker : kPhoneMarker;
    markerX_ = tablet ? kTabletMarkerX : kPhoneMarkerX;
    for (size_t i = 0; i < wheelLayer_.size(); ++i) {
        // A second wake would otherwise leave the old layers in place beneath the new ones.
        if (wheelLayer_[i]) wheelLayer_[i]->removeFromSuperlayer();
        wheelLayer_[i] = ui::Layer::make();
        wheelLayer_[i]->setFrame(bounds());
        wheelLayer_[i]->setContents(wheelImg_[i]);
    }
    if (indexLayer_) indexLayer_->removeFromSuperlayer();
    indexLayer_ = ui::Layer::make();
    indexLayer_->setContents(indexImg_);
    lastTouchTime_ = upTime();
    imgIdx_ = 0;
    // Only surface 0 goes in at first, and the marker after it so that it lies on top.
    layer().addSublayer(wheelLayer_[0]);
    layer().addSublayer(indexLayer_);
    setValue(kSpringValue);
}

void OrvoWheel::setValue(float value) {
    value_ = value;
    updateLayer();
}

void OrvoWheel::updateFromTouches(float y) {
    // On a tablet the travel is 129 points, so a finger going from y 100 to 67.75 raises 0.5 to
    // 0.75.
    float v = value_ - (y - lastY_) / (maxY_ - minY_);
    if (!(v > 0.0f)) v = 0.0f;  // also NaN, from a damaged value the wheel showed
    if (v > 1.0f) v = 1.0f;
    value_ = v;
    // Stored even when the value was limited, so after an overshoot the wheel answers as soon as
    // the finger turns back.
    lastY_ = y;
    imgIdx_ = (imgIdx_ + 1) % 2;
}

void OrvoWheel::updateLayer() {
    if (!indexLayer_) return;  // not awake yet
    const std::shared_ptr<ui::Layer>& shown = wheelLayer_[static_cast<size_t>(imgIdx_)];
    const std::shared_ptr<ui::Layer>& other = wheelLayer_[static_cast<size_t>(1 - imgIdx_)];
    if (!layer().hasSublayer(shown.get())) {
        // Replacing keeps the surface's place under the marker; inserting at 0 does the same when
        // neither surface is showing.
        if (layer().hasSublayer(other.get()))
            layer().replaceSublayer(other.get(), shown);
        else
            layer().insertSublayer(shown, 0);
    }
    const ui::Rect b = bounds();
    indexLayer_->setFrame(ui::Rect{
        ui::Point{b.origin.x + markerX_, b.origin.y + minY_ + (maxY_ - minY_) * (1.0f - displayValue())}, markerSize_});
}

void OrvoWheel::report() {
    if (target_ != nullptr) target_->setValue(value_, this);
}

void OrvoWheel::touchesBegan(const ui::TouchList& touches, const ui::TouchEvent& event) {
    if (touches.empty()) return;
    // Only the start point is kept, so a touch alone neither moves the wheel nor reports.
    lastY_ = touches.front()->location(this).y;
}

void OrvoWheel::touchesMoved(const ui::TouchList& touches, const ui::TouchEvent& event) {
    if (touches.empty()) return;
    if (event.timestamp() - lastTouchTime_ < kMoveInterval) return;
    lastTouchTime_ = event.timestamp();
    updateFromTouches(touches.front()->location(this).y);
    report();
    updateLayer();
}

// There is no interval check here, so distance left over from a skipped move still counts in the
// final value.
void OrvoWheel::release(const ui::TouchList& touches) {
    if (touches.empty()) return;
    if (springBack_) {
        value_ = kSpringValue;
        imgIdx_ = (imgIdx_ + 1) % 2;
    } else {
        updateFromTouches(touches.front()->location(this).y);
    }
    report();
    updateLayer();
}

void OrvoWheel::touchesEnded(const ui::TouchList& touches, const ui::TouchEvent& event) { release(touches); }

void OrvoWheel::touchesCancelled(const ui::TouchList& touches, const ui::TouchEvent& event) { release(touches); }

}  // namespace orvo::app
