// The bar slider of the digital look, vertical or horizontal, filled from an end or the middle.
//
// How it works: a drag moves the value by the finger's movement over the track's length (not
// to the finger's position), limited to 0..1, and reports every move. The bar is a layer laid
// out from the value; the track is the bounds less 10 points at the right and the bottom.
#pragma once

#include <memory>

#include "app/KVTView.h"
#include "platform/ui/controls/InterfaceFile.h"
#include "platform/ui/Layer.h"

namespace orvo::app {

class DigiSlider;

class DigiSliderTarget {
public:
    virtual ~DigiSliderTarget() = default;
    virtual void setValue(float value, DigiSlider* sender) = 0;
};

class DigiSlider : public KVTView, public ui::InterfaceAwake {
public:
    DigiSlider() : DigiSlider(ui::Rect{}) {}
    explicit DigiSlider(const ui::Rect& frame);

    // Value 0.75, vertical, not centred; the bar laid out.
    void setup();
    void awakeFromInterface() override { setup(); }

    // Stores v limited to 0..1 (NaN gives 0) and lays the bar out.
    void setValue(float v);
    float value() const { return value_; }
    void setIsVertical(bool vertical);
    bool isVertical() const { return isVertical_; }
    void setIsCentered(bool centered);
    bool isCentered() const { return isCentered_; }
    void setTarget(DigiSliderTarget* target) { target_ = target; }
    DigiSliderTarget* target() const { return target_; }

    // The track: bounds less the shadow room.
    ui::Rect track() const;
    // The bar's frame for the current value (own coordinates).
    ui::Rect barFrame() const;
    const std::shared_ptr<ui::Layer>& valLayer() const { return valLayer_; }

    void draw(ui::DrawContext& ctx, const ui::Rect& dirty) override;
    void touchesBegan(const ui::TouchList& touches, const ui::TouchEvent& event) override;
    void touchesMoved(const ui::TouchList& touches, const ui::TouchEvent& event) override;
    void touchesEnded(const ui::TouchList&, const ui::TouchEvent&) override {}
    void touchesCancelled(const ui::TouchList&, const ui::TouchEvent&) override {}
    void didResize() override { layoutBar(); }

private:
    void layoutBar();

    bool isVertical_ = true;
    bool isCentered_ = false;
    float value_ = 0.75f;
    std::shared_ptr<ui::Layer> valLayer_;
    float lastX_ = 0.0f;
    float lastY_ = 0.0f;
    DigiSliderTarget* target_ = nullptr;
};

}  // namespace orvo::app
