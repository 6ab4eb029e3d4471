// The voice parameter table, its group definer and the unison answers.
#include "engine/mod/OVSynthParams.h"

#include <algorithm>
#include <iterator>

#include "engine/mod/ADSR.h"
#include "engine/mod/LFO.h"
#include "engine/core/SaturatingIndex.h"
#include "engine/dsp/VCF.h"
#include "engine/dsp/VCO.h"

namespace orvo {

namespace {

// The display column of the table.
constexpr AudioParamDisplayFunction kDisplayDefault = AudioParamDefaultDisplayFunction;
constexpr AudioParamDisplayFunction kDisplayPitch = PitchDisplayFunction;
constexpr AudioParamDisplayFunction kDisplayDetune = DetuneDisplayFunction;
constexpr AudioParamDisplayFunction kDisplayPlusMinus = VcfPlusMinusDisplayFunction;
constexpr AudioParamDisplayFunction kDisplayFilterMode = FilterModeDisplayFunction;
constexpr AudioParamDisplayFunction kDisplayPitchBend = PitchBendDisplayFunction;
constexpr AudioParamDisplayFunction kDisplayOnOff = OnOffDisplayFunction;
constexpr AudioParamDisplayFunction kDisplayVcoWave = VCOWaveDisplayFunction;
constexpr AudioParamDisplayFunction kDisplayVcfType = VCFTypeDisplayFunction;
constexpr AudioParamDisplayFunction kDisplayLfoWave = LFOWaveDisplayFunction;
constexpr AudioParamDisplayFunction kDisplaySlope = ADSRSlopeTypeDisplayFunction;

// Rows are expanded at compile time, so the display constants they use must be declared above this
// line, and the check below can stop the build.
constexpr AudioParamSpec kTable[] = {OV_SYNTH_PARAM_TABLE(ORVO_PARAM_ROW)};
static_assert(std::size(kTable) == kVoiceParamCount && isWellFormedParamTable(kTable),
              "every row of the voice table sits at its own index under its own key");

// The value of a parameter times ten, truncated in float and limited to 0..10.
int32_t tenths(const AudioParamGroup& voice, int32_t idx) {
    // Cuts down to the lower tenth without rounding, so 0.58 gives 5; the clamp turns a stored 1.2
    // into 10 and a negative value into 0.
    return std::clamp(truncToInt(voice.param(idx).getValue() * 10.0f), 0, 10);
}

}  // namespace

const AudioParamSpec& synthParamSpec(int32_t idx) {
    ORVO_ASSERT(idx >= 0 && idx < kVoiceParamCount);
    return kTable[idx];
}

void defineOVSynthParamGroup(AudioParamGroup& group) {
    defineParamGroup(group, "OVSynthParamGroup", kTable, kVoiceParamCount);
}

int32_t ovUnisono(const AudioParamGroup& voice) {
    // Thirds select the count: 0 gives 1, 0.3333333 gives 2 and 1 gives 4. The extra 0.01 keeps a
    // product just under a whole number from losing one.
    return std::clamp(truncToInt(voice.param(kVoiceParamUnisono).getValue() * 3.0f + 1.01f), 1, 4);
}

// Moves in steps of 100 from 0 to 1000; 0.37 gives 3 tenths and so 300.
int32_t ovUnisonoDelay(const AudioParamGroup& voice) { return tenths(voice, kVoiceParamUnisonoDelay) * 100; }

float ovUnisonoPan(const AudioParamGroup& voice) {
    // Returns the value snapped down to its tenth, so 0.76 gives 0.7.
    return static_cast<float>(tenths(voice, kVoiceParamUnisonoPan)) * 0.1f;
}

float ovUnisonoDetune(const AudioParamGroup& voice) {
    // Scales tenths to a range of 0 to 0.01; a stored 0.5 gives 0.005.
    return static_cast<float>(tenths(voice, kVoiceParamUnisonoDetune)) * 0.001f;
}

}  // namespace orvo
