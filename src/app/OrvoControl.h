// The base of every control that edits a sound parameter: a normalised value, its text and a
// caption, and a receiver of the user's changes.
//
// How it works: the control knows nothing about parameters. setValue stores the value as given
// (values read from programs may lie outside 0..1 or be NaN: the subclasses draw with
// displayValue(), which is always inside 0..1) and, when a display function is set, formats it
// into valueStr. User actions of the subclasses go to target(); a page binds the control to a
// parameter by setting title, default, display function and steps. Made from an interface file,
// awakeFromNib() (run on wake-up) sets the defaults.
#pragma once

#include <cstdint>

#include "app/KVTView.h"
#include "app/OrvoTarget.h"
#include "engine/core/AudioParam.h"
#include "platform/ui/controls/InterfaceFile.h"
#include "platform/ui/Image.h"

namespace orvo::app {

class OrvoControl : public KVTView, public ui::InterfaceAwake {
public:
    static constexpr int32_t kValueStrSize = 256;  // bytes of valueStr, with the terminating zero
    static constexpr int32_t kDefaultSteps = 5;
    static constexpr float kTitleBaselineInset = 8.0f;  // points from the bottom edge to the title's baseline

    OrvoControl() : OrvoControl(ui::Rect{}) {}
    explicit OrvoControl(const ui::Rect& frame);

    // Stores value as given (no clamping, the target is not told), formats it when a display
    // function is set, and redraws. Subclasses extend it.
    virtual void setValue(float value);
    float value() const { return value_; }
    // value limited to 0..1 (NaN gives 0), for drawing and for positions.
    float displayValue() const;

    // title: not owned, must outlive the control (parameter labels do); null unbinds the caption.
    void setTitle(const char* title);
    const char* title() const { return title_; }
    void setDefaultValue(float value) { defaultValue_ = value; }
    float defaultValue() const { return defaultValue_; }
    void setTarget(OrvoTarget* target) { target_ = target; }
    OrvoTarget* target() const { return target_; }
    void setDisplayFunction(AudioParamDisplayFunction function) { displayFunction_ = function; }
    AudioParamDisplayFunction displayFunction() const { return displayFunction_; }
    // Switches discrete mode on with n steps (at least 2).
    virtual void setDiscreteSteps(int32_t n);
    // Switches discrete mode off (the wake-up step count comes back), for a control rebound to a
    // continuous parameter.
    virtual void setContinuous();
    bool discreteSteps() const { return discreteSteps_; }
    int32_t numSteps() const { return numSteps_; }
    // The formatted value text, always zero-terminated.
    const char* valueStr() const { return valueStr_; }
    int32_t fontSize() const { return fontSize_; }
    void setFontSize(int32_t size);
    const ui::ImagePtr& valueBack() const { return valueBack_; }
    float titleX() const { return titleX_; }
    bool needsRecalcTitleLength() const { return needsRecalcTitleLength_; }

    // Draws the caption centred near the bottom in white "Arial Bold"; nothing without a title.
    void drawTitle(ui::DrawContext& ctx, const ui::Rect& rect);

    // The wake-up defaults: "value_back.png", no title, no display function, discrete off,
    // 5 steps, font size from the height, empty text, transparent background.
    virtual void awakeFromNib();
    void awakeFromInterface() override { awakeFromNib(); }

protected:
    ui::ImagePtr valueBack_;
    OrvoTarget* target_ = nullptr;
    float value_ = 0.0f;
    float defaultValue_ = 0.0f;
    bool discreteSteps_ = false;
    int32_t numSteps_ = kDefaultSteps;
    const char* title_ = nullptr;
    AudioParamDisplayFunction displayFunction_ = nullptr;
    char valueStr_[kValueStrSize] = {};
    float titleX_ = 0.0f;
    bool needsRecalcTitleLength_ = true;
    int32_t fontSize_ = 14;
};

}  // namespace orvo::app
