// The wheels' road to the rack.
#include "app/PerformWheels.h"

#include "app/OrvoWheel.h"
#include "engine/synth/ProgramLayout.h"
#include "host/midi/OrvoMidiHandler.h"
#include "host/rack/AudioRack.h"
#include "host/rack/ParamReference.h"
#include "platform/base/OrvoLog.h"

namespace orvo::app {

// Links the two wheels to rack parameters in both directions. The modulation wheel is unbound
// until updateTarget has decoded a reference. That reference is kept without its instrument, so
// updateTarget must run again when the instrument or its parameter 67 changes. The wheels are held
// as raw pointers and must outlive their use here.
void PerformWheels::attach(OrvoWheel* pitch, OrvoWheel* mod, OrvoTarget* target) {
    pitch_ = pitch;
    mod_ = mod;
    if (pitch_ != nullptr) {
        pitch_->setValue(OrvoWheel::kSpringValue);
        pitch_->setSpringBack(true);
        pitch_->setTarget(target);
    }
    if (mod_ != nullptr) {
        mod_->setValue(0.0f);
        mod_->setSpringBack(false);
        mod_->setTarget(target);
    }
}

void PerformWheels::updateTarget(const AudioRack& rack, int32_t instrument) {
    const float reference = rack.getParam({OrvoMidiHandler::kWheelParamIdx, kVoiceGroup, instrument});
    modTarget_ = decodeValidParamRef(reference);
    if (modTarget_) {
        // Arms the log again: two bad references in a row log once, but bad, good, bad logs twice.
        loggedBadTarget_ = false;
    } else if (!loggedBadTarget_) {
        OrvoLog("PerformWheels: WheelParam %g names no parameter; the modulation wheel is unbound",
                static_cast<double>(reference));
        loggedBadTarget_ = true;
    }
}

bool PerformWheels::setValue(AudioRack& rack, int32_t instrument, float value, const OrvoControl* sender) const {
    // The null test comes first because a null sender would otherwise match a missing wheel.
    if (sender == nullptr || (sender != pitch_ && sender != mod_)) return false;
    if (instrument < 0 || instrument >= kMaxInstruments) return true;  // no such instrument: nothing to move
    if (sender == pitch_) {
        rack.setParamMidiPitchBend({kPitchParamIdx, kVoiceGroup, instrument}, value, true, KeySource::Screen);
        return true;
    }
    // An unbound wheel's move is dropped, yet still counts as handled.
    if (modTarget_)
        rack.setParamMidiCC({modTarget_->index, modTarget_->group, instrument}, value,
                            OrvoMidiHandler::kWheelController, KeySource::Screen);
    return true;
}

void PerformWheels::updateWheels(const AudioRack& rack, int32_t instrument) const {
    // OrvoWheel::setValue does not report, so showing a value cannot send it back to the rack.
    if (pitch_ != nullptr) pitch_->setValue(rack.getParam({kPitchParamIdx, kVoiceGroup, instrument}));
    if (mod_ != nullptr && modTarget_)
        mod_->setValue(rack.getParam({modTarget_->index, modTarget_->group, instrument}));
}

}  // namespace orvo::app
