// The road of a performance page's two wheels to the rack: the pitch wheel bends (voice
// parameter 66, echoed as pitch bend), the modulation wheel moves the parameter that voice
// parameter 67 names (echoed as controller 1).
#pragma once

#include <cstdint>
#include <optional>

#include "engine/core/AudioParam.h"

namespace orvo {
class AudioRack;
}

namespace orvo::app {

class OrvoControl;
class OrvoTarget;
class OrvoWheel;

class PerformWheels {
public:
    static constexpr int32_t kPitchParamIdx = 66;  // "Pitch" of the voice group; 0.5 is no bend

    // Either wheel may be null. Both get target; the pitch wheel 0.5 and spring-back, the
    // modulation wheel 0 without.
    void attach(OrvoWheel* pitch, OrvoWheel* mod, OrvoTarget* target);
    // Decodes the modulation wheel's target from voice parameter 67 of instrument; a reference
    // that names no parameter leaves the wheel unbound (logged once until a valid one comes).
    void updateTarget(const AudioRack& rack, int32_t instrument);
    std::optional<CodedParamRef> modTarget() const { return modTarget_; }

    // A wheel's move to the rack; false when sender is neither wheel.
    bool setValue(AudioRack& rack, int32_t instrument, float value, const OrvoControl* sender) const;
    // Both wheels show their parameters of instrument.
    void updateWheels(const AudioRack& rack, int32_t instrument) const;

private:
    OrvoWheel* pitch_ = nullptr;
    OrvoWheel* mod_ = nullptr;
    std::optional<CodedParamRef> modTarget_;
    bool loggedBadTarget_ = false;
};

}  // namespace orvo::app
