// The performance page.
#include "app/PerformViewController.h"

#include <cmath>

#include "app/MainSettings.h"
#include "app/MainViewController.h"
#include "app/OrvoControl.h"
#include "host/midi/OrvoMidiHandler.h"
#include "host/rack/AudioRack.h"
#include "platform/base/OrvoLog.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/Idiom.h"

namespace orvo::app {

namespace {

constexpr int32_t kVoiceGroup = 0;

bool isMidiController(int64_t cc) { return cc >= 0 && cc <= 127; }

UserDefaults* settings() { return UserDefaults::shared(); }

}  // namespace

void PerformViewController::declareConnections(ui::InterfaceConnections& c) {
    ElementViewController::declareConnections(c);
    c.outlet("pitchWheel", pitchWheel_);
    c.outlet("modWheel", modWheel_);
}

MainViewController* PerformViewController::main() const { return dynamic_cast<MainViewController*>(mainViewController()); }

int32_t PerformViewController::currentInstrument() const {
    const MainViewController* m = main();
    return m != nullptr ? m->currentInstrument() : 0;
}

void PerformViewController::viewDidLoad() {
    ElementViewController::viewDidLoad();
    if (pitchWheel_) {
        pitchWheel_->setValue(0.5f);
        pitchWheel_->setTarget(this);
    }
    if (modWheel_) {
        modWheel_->setValue(0.0f);
        modWheel_->setTarget(this);
    }
    if (refreshesOnLoad()) updateController();
}

void PerformViewController::setValue(float value, OrvoControl* sender) {
    if (rack() == nullptr || sender == nullptr) return;
    AudioRack& r = *rack();
    const int32_t inst = currentInstrument();
    if (sender == pitchWheel_.get()) {
        r.setParamMidiPitchBend({kPitchParam, kVoiceGroup, inst}, value, true, KeySource::Screen);
        return;
    }
    if (sender == modWheel_.get()) {
        if (wheelParam_ != kUnbound)
            r.setParamMidiCC({wheelParam_, wheelGroup_, inst}, value, kModController, KeySource::Screen);
        return;
    }
    const int32_t slot = findSlot(sender);
    if (slot < 0 || slot >= kTabletKnobs) return;
    const AudioParamAddress a{paramIdx_[static_cast<size_t>(slot)], paramGroupIdx[static_cast<size_t>(slot)], getInstrument(slot)};
    const int64_t cc = slot < kMidiKnobs && settings() != nullptr ? settings()->getInt(kPerformanceControllerKeys[static_cast<size_t>(slot)]) : -1;
    if (slot < kMidiKnobs && isMidiController(cc))
        r.setParamMidiCC(a, value, static_cast<int32_t>(cc), KeySource::Screen);
    else
        r.setParam(a, value);  // knobs 5..8, and a controller number outside MIDI's, send nothing
}

void PerformViewController::updateController() {
    ElementViewController::updateController();
    const int32_t knobs = ui::isTablet() ? kTabletKnobs : kPhoneKnobs;
    if (const UserDefaults* d = settings()) {
        for (int32_t i = 0; i < knobs; ++i) {
            if (control(i) == nullptr) continue;
            const auto n = static_cast<size_t>(i);
            setControlIdx(i, d->getInt(kPerformanceParameterKeys[n]), d->getInt(kPerformanceGroupKeys[n]), kCurrentInstrument);
        }
    }
    // The modulation wheel's target, from the coded reference in voice parameter 67.
    wheelParam_ = kUnbound;
    wheelGroup_ = 0;
    if (rack() != nullptr) {
        const float reference = rack()->getParam({kWheelParam, kVoiceGroup, currentInstrument()});
        int32_t param = kUnbound;
        int32_t group = 0;
        if (std::isfinite(reference)) OrvoMidiHandler::decodeParamReference(reference, param, group);
        if (param >= 0 && rack()->getName({param, group, currentInstrument()}) != nullptr) {
            wheelParam_ = param;
            wheelGroup_ = group;
        } else {
            OrvoLog("PerformViewController: the wheel's target %g names no parameter; the wheel is unbound",
                    static_cast<double>(reference));
        }
    }
}

void PerformViewController::updateGuiFromParams() {
    ElementViewController::updateGuiFromParams();
    updateWheels();
}

void PerformViewController::updateWheels() {
    if (rack() == nullptr) return;
    const int32_t inst = currentInstrument();
    if (modWheel_ && wheelParam_ != kUnbound) modWheel_->setValue(rack()->getParam({wheelParam_, wheelGroup_, inst}));
    if (pitchWheel_) pitchWheel_->setValue(rack()->getParam({kPitchParam, kVoiceGroup, inst}));
}

}  // namespace orvo::app
