// The arpeggiator's parameters (group 2 of a synthesizer program, "OVArpeggioParamGroup"): the one
// table of keys, starting values, steps and display functions, the index constants generated
// from it, the one mapping of each value to what the arpeggiator plays, and the two switches.
//
// Every mapping takes any float (values come from programs unchecked): a value that is not
// finite counts as the parameter's default, and each result is limited to its range or table,
// so the arpeggiator, the display texts and the screens always agree on what a value means.
#pragma once

#include <cstdint>

#include "engine/core/AudioParam.h"

namespace orvo {

// The table, one row per parameter in index order (see ORVO_PARAM_INDEX):
//   X(index constant, key, label, starting value, default value, steps, display function)
// Key and label are the same string; every parameter is discrete and defaults to 0; the starting
// value is what a new program holds.
// clang-format off
#define OV_ARPEGGIO_PARAM_TABLE(X) \
    X(kArpParamOn,        "ArpOn",        "ArpOn",        0.0f,       0.0f, 2,   ArpOnOffDisplayFunction)     /*  0 */ \
    X(kArpParamAlgo,      "ArpAlgo",      "ArpAlgo",      0.0f,       0.0f, 10,  ArpAlgoDisplayFunction)      /*  1 */ \
    X(kArpParamBpm,       "ArpBpm",       "ArpBpm",       0.2857143f, 0.0f, 281, ArpBpmDisplayFunction)       /*  2: 120 per minute */ \
    X(kArpParamBeat,      "ArpBeat",      "ArpBeat",      0.0f,       0.0f, 5,   ArpBeatDisplayFunction)      /*  3 */ \
    X(kArpParamOct,       "ArpOct",       "ArpOct",       0.0f,       0.0f, 6,   ArpOctDisplayFunction)       /*  4 */ \
    X(kArpParamRelLength, "ArpRelLength", "ArpRelLength", 0.5555556f, 0.0f, 10,  ArpRelLengthDisplayFunction) /*  5: factor 0.55 */ \
    X(kArpParamSwing,     "ArpSwing",     "ArpSwing",     0.0f,       0.0f, 10,  ArpSwingDisplayFunction)     /*  6 */ \
    X(kArpParamPattern,   "ArpPattern",   "ArpPattern",   0.0f,       0.0f, 10,  ArpPatternDisplayFunction)   /*  7 */ \
    X(kArpParamHumanize,  "ArpHumanize",  "ArpHumanize",  0.0f,       0.0f, 6,   ArpHumanizeDisplayFunction)  /*  8 */ \
    X(kArpParamRepeat,    "ArpRepeat",    "ArpRepeat",    0.0f,       0.0f, 4,   ArpRepeatDisplayFunction)    /*  9 */ \
    X(kArpParamTranspose, "ArpTranspose", "ArpTranspose", 0.0f,       0.0f, 3,   ArpTransDisplayFunction)     /* 10 */
// clang-format on

enum OVArpeggioParam : int32_t { OV_ARPEGGIO_PARAM_TABLE(ORVO_PARAM_INDEX) kArpParamCount };
static_assert(kArpParamCount == 11, "the arpeggiator group has 11 parameters");

constexpr const char* kArpeggioGroupName = "OVArpeggioParamGroup";
// "ArpOn" carries the arpeggiator's held keys: one bit per key, 128 keys, as KeyMap writes them.
constexpr int32_t kArpHeldKeyBlobBytes = 16;

// The two switches: when the arpeggiator and the transposer count as on. One predicate for each,
// used by the arpeggiator, the synthesizer instrument's auto-play answer, the keyboards and the
// screens alike, so that they never disagree about a value near 0.5. A value of 0.5 or more is
// on; anything else, NaN included, is off.
//
// "ArpOn" value: the arpeggiator plays the held keys.
constexpr bool arpeggiatorIsOn(float arpOnValue) { return arpOnValue >= 0.5f; }
// "ArpTranspose" value: a transposition mode (chromatic or diatonic) is chosen, and the second
// keyboard transposes the arpeggio.
constexpr bool transposerIsOn(float arpTransposeValue) { return arpTransposeValue >= 0.5f; }
// The same questions asked of a group: a group that is too small to hold the switch is off.
inline bool arpeggiatorIsOn(const AudioParamGroup& arpGroup) {
    return arpGroup.getNumParams() > kArpParamOn && arpeggiatorIsOn(arpGroup.param(kArpParamOn).getValue());
}
inline bool transposerIsOn(const AudioParamGroup& arpGroup) {
    return arpGroup.getNumParams() > kArpParamTranspose &&
           transposerIsOn(arpGroup.param(kArpParamTranspose).getValue());
}

// The display functions of the table ("\n" is a line break).
void ArpOnOffDisplayFunction(float value, char* buffer);      // "Arp\nOn", "Arp\nOff"
void ArpAlgoDisplayFunction(float value, char* buffer);       // "Algo\nUp" ... "Algo\nChrd"
void ArpBpmDisplayFunction(float value, char* buffer);        // "120/m\n(Tap)"
void ArpBeatDisplayFunction(float value, char* buffer);       // "1/8", "1/16", "1/32", "1/8T", "1/4"
void ArpOctDisplayFunction(float value, char* buffer);        // "Oct\n0" ... "Oct\n+/-1"
void ArpRelLengthDisplayFunction(float value, char* buffer);  // "Len\n55%"
void ArpSwingDisplayFunction(float value, char* buffer);      // "Swng\n50%"
void ArpPatternDisplayFunction(float value, char* buffer);    // "Rthm\n0"
void ArpHumanizeDisplayFunction(float value, char* buffer);   // "Hum\n0"
void ArpRepeatDisplayFunction(float value, char* buffer);     // "Rept\n1"
void ArpTransDisplayFunction(float value, char* buffer);      // "Trans\nOff", "Trans\nChrm", "Trans\nDiat"

// The row of parameter idx (0 .. kArpParamCount - 1), as the group definer takes it.
const AudioParamSpec& ovArpeggioParamSpec(int32_t idx);

// Defines group as "OVArpeggioParamGroup" with the table's 11 parameters and the 16-byte blob of
// "ArpOn", unless it is already defined (then it is left as it is).
void defineOVArpeggioParamGroup(AudioParamGroup& group);
// True when group has the arpeggiator's layout (at least its 11 parameters).
bool isArpeggioParamGroup(const AudioParamGroup& group);

// Note orders ("ArpAlgo").
enum ArpAlgorithm : int32_t {
    kArpAlgoUp = 0,
    kArpAlgoDown = 1,
    kArpAlgoUpDown = 2,
    kArpAlgoUp2 = 3,
    kArpAlgoDown2 = 4,
    kArpAlgoOrganUp = 5,
    kArpAlgoOrganDown = 6,
    kArpAlgoRandom = 7,
    kArpAlgoOrganRandom = 8,
    kArpAlgoChord = 9,
    kArpAlgoCount = 10,
};
// Octave modes ("ArpOct"): none, up one, up two, up three, down one, one down and one up.
constexpr int32_t kArpOctaveModeCount = 6;
// Transposition modes ("ArpTranspose").
enum ArpTransposeMode : int32_t { kArpTransposeOff = 0, kArpTransposeChromatic = 1, kArpTransposeDiatonic = 2 };
constexpr int32_t kArpTransposeModeCount = 3;
constexpr int32_t kArpPatternCount = 10;
constexpr int32_t kArpMaxRepeat = 4;
constexpr float kArpMinSwing = 0.5f;   // straight
constexpr float kArpMaxSwing = 0.95f;

// The beat divisions ("ArpBeat"): half a step is the note value the division names.
struct ArpBeatDivision {
    const char* text;
    float stepsPerBeat;
};
constexpr int32_t kArpBeatDivisionCount = 5;
constexpr ArpBeatDivision kArpBeatDivisions[kArpBeatDivisionCount] = {
    {"1/8", 1.0f}, {"1/16", 2.0f}, {"1/32", 4.0f}, {"1/8T", 1.5f}, {"1/4", 0.5f},
};
// Steps per beat of a division index, limited to the table.
float arpStepsPerBeat(int32_t division);

// What each value means (see the file comment: any float is taken).
int32_t arpAlgorithm(float x);      // (int)(9x + 0.001): 0 .. 9
float arpTempo(float x);            // 280x + 40 beats per minute: 40 .. 320
int32_t arpBeatDivision(float x);   // (int)(4x + 0.001): 0 .. 4
int32_t arpOctaveMode(float x);     // (int)(5x + 0.001): 0 .. 5
float arpReleaseFactor(float x);    // 0.9x + 0.05: 0.05 .. 0.95
float arpSwing(float x);            // 0.45x + 0.5: 0.5 .. 0.95
int32_t arpPattern(float x);        // (int)(9x + 0.5): 0 .. 9
float arpHumanize(float x);         // x: 0 .. 1
int32_t arpRepeat(float x);         // (int)(3x + 0.5) + 1: 1 .. 4
int32_t arpTransposeMode(float x);  // off unless transposerIsOn(x), else (int)(2x + 0.001), at least 1

}  // namespace orvo
