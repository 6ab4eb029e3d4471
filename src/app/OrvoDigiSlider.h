// A parameter control made of one bar slider: the slider's moves become the control's reports.
#pragma once

#include <memory>

#include "app/DigiSlider.h"
#include "app/OrvoControl.h"

namespace orvo::app {

class OrvoDigiSlider : public OrvoControl, public DigiSliderTarget {
public:
    static constexpr float kInitialValue = 0.75f;

    OrvoDigiSlider() : OrvoDigiSlider(ui::Rect{}) {}
    explicit OrvoDigiSlider(const ui::Rect& frame);

    void awakeFromNib() override;
    // Stores the value and shows it on the slider; no text is formatted.
    void setValue(float value) override;
    // From the control's own slider: stores the value and reports it; other senders are ignored.
    void setValue(float value, DigiSlider* sender) override;
    void setVertical(bool vertical);
    void setCentered(bool centered);

    const std::shared_ptr<DigiSlider>& slider() const { return slider_; }

private:
    std::shared_ptr<DigiSlider> slider_;
};

}  // namespace orvo::app
