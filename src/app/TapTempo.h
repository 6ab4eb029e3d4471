// Tap tempo: beats per minute measured from the time between two taps on a tempo control.
//
// How it works: each tap closer than one beat at kMinTapBpm to the one before moves the
// estimate half way to the tapped tempo, limited to kMinBpm..kMaxBpm; the caller then stores
// it. The first tap, a longer pause or a clock that went back starts again from the tempo in
// use. Two taps with one time stamp are as fast as taps can count: the fastest tempo. The
// tempo parameters this serves are the auto-players' (engine/mod/AutoPlayTempo.h).
#pragma once

#include "engine/mod/AutoPlayTempo.h"

namespace orvo {
class AudioRack;
struct AudioParamAddress;
}

namespace orvo::app {

class TapTempo {
public:
    static constexpr float kMinBpm = kAutoPlayMinTempo;
    static constexpr float kMaxBpm = kAutoPlayMaxTempo;
    static constexpr float kBpmRange = kAutoPlayTempoSpan;
    static constexpr float kStartBpm = 120.0f;  // when the stored tempo is not a number
    static constexpr float kMinTapBpm = 28.0f;  // slower taps start a new measurement
    static constexpr double kNoTap = -1.0;

    // A tap at time seconds (a touch's up-time stamp); storedBpm is the tempo in use. True when
    // the estimate changed and the caller should store valueForBpm(bpm()).
    bool tap(double time, float storedBpm);
    // A tap on the control of the tempo parameter at address: the tempo in use is read from the
    // rack and a changed estimate stored there. True when it changed. A null rack counts taps
    // from kStartBpm and stores nothing.
    bool tapParam(double time, AudioRack* rack, const AudioParamAddress& address);
    // Forgets the last tap.
    void reset() { lastTap_ = kNoTap; }

    double lastTap() const { return lastTap_; }
    float bpm() const { return bpm_; }

    // The tempo of a parameter value, limited to the tap range (not a number: kStartBpm).
    static float bpmForValue(float value) { return autoPlayTempo(value, valueForBpm(kStartBpm)); }
    // The parameter value of a tempo.
    static float valueForBpm(float bpm) { return (bpm - kMinBpm) / kBpmRange; }

private:
    double lastTap_ = kNoTap;
    float bpm_ = kStartBpm;
};

}  // namespace orvo::app
