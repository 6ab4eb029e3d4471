// The two switches of the arpeggiator's group: when the arpeggiator and the transposer count as on.
//
// One predicate for each, used by the arpeggiator, the synthesizer instrument's auto-play answer,
// the keyboards and the screens alike, so that they never disagree about a value near 0.5. A
// value of 0.5 or more is on; anything else, NaN included, is off. Header-only and free of
// dependencies, so that any layer may include it.
#pragma once

#include <cstdint>

// Indices of the two switches in the arpeggiator's group (group 2 of a synthesizer program);
// the same as kArpParamOn and kArpParamTranspose of OVArpeggioParams.h.
constexpr int32_t kArpSwitchOnParam = 0;          // "ArpOn"
constexpr int32_t kArpSwitchTransposeParam = 10;  // "ArpTranspose"

// "ArpOn" value: the arpeggiator plays the held keys.
constexpr bool arpeggiatorIsOn(float arpOnValue) { return arpOnValue >= 0.5f; }
// "ArpTranspose" value: a transposition mode (chromatic or diatonic) is chosen, and the second
// keyboard transposes the arpeggio.
constexpr bool transposerIsOn(float arpTransposeValue) { return arpTransposeValue >= 0.5f; }

// The same questions asked of a group: a group that is too small to hold the switch is off.
template <typename Group>
bool arpeggiatorIsOn(const Group& arpGroup) {
    return arpGroup.getNumParams() > kArpSwitchOnParam &&
           arpeggiatorIsOn(arpGroup.param(kArpSwitchOnParam).getValue());
}
template <typename Group>
bool transposerIsOn(const Group& arpGroup) {
    return arpGroup.getNumParams() > kArpSwitchTransposeParam &&
           transposerIsOn(arpGroup.param(kArpSwitchTransposeParam).getValue());
}
