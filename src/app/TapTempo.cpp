// Tap tempo.
#include "app/TapTempo.h"

#include <algorithm>
#include <cmath>

#include "host/rack/AudioRack.h"

namespace orvo::app {

namespace {

// An estimate inside the tap range; not a number gives the start tempo.
float limitBpm(float bpm) {
    return std::isnan(bpm) ? TapTempo::kStartBpm : std::clamp(bpm, TapTempo::kMinBpm, TapTempo::kMaxBpm);
}

}  // namespace

bool TapTempo::tap(double t, float storedBpm) {
    if (lastTap_ != kNoTap && std::isfinite(t) && t >= lastTap_) {
        const double dt = t - lastTap_;
        const double beats = dt > 0.0 ? 60.0 / dt : 0.0;
        if (dt <= 0.0 || beats >= kMinTapBpm) {
            bpm_ = dt > 0.0 ? limitBpm(static_cast<float>(0.5 * std::min(beats, 1e6) + 0.5 * limitBpm(bpm_))) : kMaxBpm;
            lastTap_ = t;
            return true;
        }
    }
    // The first tap, a long pause or a clock that went back: measure again from the stored tempo.
    lastTap_ = std::isfinite(t) ? t : kNoTap;
    bpm_ = limitBpm(storedBpm);
    return false;
}

bool TapTempo::tapParam(double time, AudioRack* rack, const AudioParamAddress& address) {
    const float stored = rack != nullptr ? bpmForValue(rack->getParam(address)) : kStartBpm;
    if (!tap(time, stored)) return false;
    if (rack != nullptr) rack->setParam(address, valueForBpm(bpm_));
    return true;
}

}  // namespace orvo::app
