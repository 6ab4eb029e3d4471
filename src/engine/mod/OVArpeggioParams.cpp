// The arpeggiator's parameter table, its group definer, display texts and value mappings.
#include "engine/mod/OVArpeggioParams.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "engine/core/SaturatingIndex.h"
#include "engine/mod/AutoPlayTempo.h"

namespace orvo {

namespace {

// Converts stored arpeggiator values into the settings that are played and the texts that are
// shown. The table supplies defaults and step counts to the helpers below it, where usable first
// replaces a value that is not finite and stepOf or linear then maps it into range. Display
// functions go through the same public mappings, so a changed formula changes the text with it. No
// mutable state is kept here; the group definer writes only to the group it is given.
constexpr AudioParamSpec kTable[] = {OV_ARPEGGIO_PARAM_TABLE(ORVO_PARAM_ROW)};
static_assert(std::size(kTable) == kArpParamCount && isWellFormedParamTable(kTable),
              "every row of the arpeggiator table sits at its own index under its own key");

// Entries must follow the order of ArpAlgorithm, because the result of arpAlgorithm is the index.
// A dropped entry would still compile and leave a null pointer at the end.
constexpr const char* kAlgoTexts[kArpAlgoCount] = {
    "Algo\nUp",   "Algo\nDwn",  "Algo\nUpDo", "Algo\nUp2",  "Algo\nDwn2",
    "Algo\nOrgU", "Algo\nOrgD", "Algo\nRand", "Algo\nOrgR", "Algo\nChrd",
};
constexpr const char* kOctTexts[kArpOctaveModeCount] = {"Oct\n0",  "Oct\n+1", "Oct\n+2",
                                                        "Oct\n+3", "Oct\n-1", "Oct\n+/-1"};
constexpr const char* kTransTexts[kArpTransposeModeCount] = {"Trans\nOff", "Trans\nChrm", "Trans\nDiat"};

// A value as the mappings take it: not finite counts as the parameter's default.
float usable(float x, int32_t idx) { return std::isfinite(x) ? x : kTable[idx].defaultValue; }

// The position of a discrete value on its step grid, as AudioParam::getStepFromValue takes it.
int32_t stepOf(float x, int32_t idx) {
    const int32_t steps = kTable[idx].steps;
    // With 10 steps, 0.3333333 gives about 3.001 and so step 3; without the offset, a product
    // slightly below 3 would land on step 2.
    return toIndex(static_cast<float>(steps - 1) * usable(x, idx) + 0.001f, steps);
}

// a x + b of a usable value, limited to lo .. hi.
float linear(float x, int32_t idx, float a, float b, float lo, float hi) {
    const float v = a * usable(x, idx) + b;
    // An overflowed result gives lo, even a positive one that the clamp would have sent to hi.
    return std::isfinite(v) ? std::clamp(v, lo, hi) : lo;
}

// The percentage a factor shows: (int)(f x 100 + 0.5).
int32_t percent(float f) { return truncToInt(f * 100.0f + 0.5f); }

// Passing s as an argument keeps a percent sign in it from being read as a format; longer texts
// are cut to the buffer size and still terminated.
void text(char* buffer, const char* s) { std::snprintf(buffer, kDisplayBufferSize, "%s", s); }

}  // namespace

const AudioParamSpec& ovArpeggioParamSpec(int32_t idx) {
    ORVO_ASSERT(idx >= 0 && idx < kArpParamCount);
    return kTable[idx];
}

void defineOVArpeggioParamGroup(AudioParamGroup& group) {
    // Returning here also skips defineData, so the held-key data of a group in use is not set up
    // twice.
    if (group.isInitialized()) return;
    defineParamGroup(group, kArpeggioGroupName, kTable, kArpParamCount);
    group.param(kArpParamOn).defineData(kArpHeldKeyBlobBytes);
}

// Tests only the parameter count, not the group name or keys, so a larger group passes too.
bool isArpeggioParamGroup(const AudioParamGroup& group) { return group.getNumParams() >= kArpParamCount; }

float arpStepsPerBeat(int32_t division) {
    return kArpBeatDivisions[clampIndex(division, kArpBeatDivisionCount)].stepsPerBeat;
}

int32_t arpAlgorithm(float x) { return stepOf(x, kArpParamAlgo); }
// The fallback is the table's default of 0, which means 40 per minute, not the 120 a new program
// starts with.
float arpTempo(float x) { return autoPlayTempo(x, kTable[kArpParamBpm].defaultValue); }
int32_t arpBeatDivision(float x) { return stepOf(x, kArpParamBeat); }
int32_t arpOctaveMode(float x) { return stepOf(x, kArpParamOct); }
float arpReleaseFactor(float x) { return linear(x, kArpParamRelLength, 0.9f, 0.05f, 0.05f, 0.95f); }
float arpSwing(float x) { return linear(x, kArpParamSwing, 0.45f, kArpMinSwing, kArpMinSwing, kArpMaxSwing); }
// Adding 0.5 rounds to the nearest pattern, unlike stepOf: 0.3 gives 3.2 and pattern 3, where
// stepOf would give 2.
int32_t arpPattern(float x) { return toIndex(9.0f * usable(x, kArpParamPattern) + 0.5f, kArpPatternCount); }
float arpHumanize(float x) { return linear(x, kArpParamHumanize, 1.0f, 0.0f, 0.0f, 1.0f); }
int32_t arpRepeat(float x) { return toIndex(3.0f * usable(x, kArpParamRepeat) + 0.5f, kArpMaxRepeat) + 1; }
int32_t arpTransposeMode(float x) {
    // Exactly when the switch is on, a mode is chosen (an infinite value counts as chromatic).
    if (!transposerIsOn(x)) return kArpTransposeOff;
    // A finite value of 0.5 or more already reaches step 1. The maximum matters for positive
    // infinity, which passes the switch but becomes the default 0 inside stepOf.
    return std::max(stepOf(x, kArpParamTranspose), static_cast<int32_t>(kArpTransposeChromatic));
}

void ArpOnOffDisplayFunction(float value, char* buffer) { text(buffer, arpeggiatorIsOn(value) ? "Arp\nOn" : "Arp\nOff"); }
void ArpAlgoDisplayFunction(float value, char* buffer) { text(buffer, kAlgoTexts[arpAlgorithm(value)]); }
void ArpBpmDisplayFunction(float value, char* buffer) {
    autoPlayTempoDisplay(value, kTable[kArpParamBpm].defaultValue, buffer);
}
void ArpBeatDisplayFunction(float value, char* buffer) { text(buffer, kArpBeatDivisions[arpBeatDivision(value)].text); }
void ArpOctDisplayFunction(float value, char* buffer) { text(buffer, kOctTexts[arpOctaveMode(value)]); }
void ArpRelLengthDisplayFunction(float value, char* buffer) {
    std::snprintf(buffer, kDisplayBufferSize, "Len\n%d%%", percent(arpReleaseFactor(value)));
}
void ArpSwingDisplayFunction(float value, char* buffer) {
    std::snprintf(buffer, kDisplayBufferSize, "Swng\n%d%%", percent(arpSwing(value)));
}
void ArpPatternDisplayFunction(float value, char* buffer) {
    std::snprintf(buffer, kDisplayBufferSize, "Rthm\n%d", arpPattern(value));
}
void ArpHumanizeDisplayFunction(float value, char* buffer) {
    // Shows the amount in fifths, matching the parameter's 6 steps: 0.4 gives 2.5, shown as 2.
    std::snprintf(buffer, kDisplayBufferSize, "Hum\n%d", truncToInt(5.0f * arpHumanize(value) + 0.5f));
}
void ArpRepeatDisplayFunction(float value, char* buffer) {
    std::snprintf(buffer, kDisplayBufferSize, "Rept\n%d", arpRepeat(value));
}
void ArpTransDisplayFunction(float value, char* buffer) { text(buffer, kTransTexts[arpTransposeMode(value)]); }

}  // namespace orvo
