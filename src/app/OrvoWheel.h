// The pitch and modulation wheel: a vertical wheel dragged up and down, with a position marker.
//
// How it works: a drag moves the value by the finger's vertical distance over the marker's
// travel (up raises it), limited to 0..1. Moves closer than kMoveInterval on the touch clock
// are skipped without losing distance: lastY only follows processed moves, so the next one
// takes it up. Every processed move flips between two surface images, so the wheel seems to
// turn, and reports to the target. On release a spring-back wheel (the pitch wheel) returns
// to 0.5 and reports that; the other keeps the value at the release point.
#pragma once

#include <array>
#include <memory>

#include "app/OrvoControl.h"
#include "platform/ui/Image.h"
#include "platform/ui/Layer.h"

namespace orvo::app {

class OrvoWheel : public OrvoControl {
public:
    static constexpr double kMoveInterval = 0.05;  // seconds between processed moves
    static constexpr float kSpringValue = 0.5f;    // the pitch wheel's rest (no bend)
    // The marker's travel (its top edge, points from the top: value 1 at minY, 0 at maxY),
    // size and left inset, on a tablet and on a phone.
    static constexpr float kTabletMinY = 3.0f;
    static constexpr float kTabletMaxY = 132.0f;
    static constexpr float kPhoneMinY = 2.0f;
    static constexpr float kPhoneMaxY = 85.0f;
    static constexpr ui::Size kTabletMarker{29.0f, 22.0f};
    static constexpr ui::Size kPhoneMarker{21.0f, 14.0f};
    static constexpr float kTabletMarkerX = 8.0f;
    static constexpr float kPhoneMarkerX = 6.0f;

    OrvoWheel() : OrvoWheel(ui::Rect{}) {}
    explicit OrvoWheel(const ui::Rect& frame) : OrvoControl(frame) {}

    // The base wake-up, the images, the travel and marker by device, value 0.5.
    void awakeFromNib() override;

    bool springBack() const { return springBack_; }
    void setSpringBack(bool springBack) { springBack_ = springBack; }
    // Stores the value and moves the marker (a value outside 0..1 or NaN puts it at a limit);
    // no text, no report.
    void setValue(float value) override;

    // One processed touch at y (own coordinates): the value follows the distance from lastY.
    void updateFromTouches(float y);
    // Shows surface imgIdx and puts the marker at the value.
    void updateLayer();

    int imgIdx() const { return imgIdx_; }
    float minY() const { return minY_; }
    float maxY() const { return maxY_; }
    const std::shared_ptr<ui::Layer>& indexLayer() const { return indexLayer_; }
    const std::shared_ptr<ui::Layer>& wheelLayer(int i) const { return wheelLayer_[i == 0 ? 0 : 1]; }

    void touchesBegan(const ui::TouchList& touches, const ui::TouchEvent& event) override;
    void touchesMoved(const ui::TouchList& touches, const ui::TouchEvent& event) override;
    void touchesEnded(const ui::TouchList& touches, const ui::TouchEvent& event) override;
    void touchesCancelled(const ui::TouchList& touches, const ui::TouchEvent& event) override;

private:
    void release(const ui::TouchList& touches);
    void report();

    std::array<ui::ImagePtr, 2> wheelImg_;  // "wheel_base.png", "wheel_base2.png"
    ui::ImagePtr indexImg_;                 // "wheel_index.png"
    int imgIdx_ = 0;
    float minY_ = kTabletMinY;
    float maxY_ = kTabletMaxY;
    std::array<std::shared_ptr<ui::Layer>, 2> wheelLayer_;
    std::shared_ptr<ui::Layer> indexLayer_;
    ui::Size markerSize_ = kTabletMarker;
    float markerX_ = kTabletMarkerX;
    bool springBack_ = false;
    float lastY_ = 0.0f;
    double lastTouchTime_ = 0.0;
};

}  // namespace orvo::app
