// The voice parameter table: every parameter's key, label, values, steps and display texts; the
// group's definition and defaults; the unison answers; and the bank migration on the real table.
#include "engine/mod/OVSynthParams.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/mod/ADSR.h"
#include "engine/core/AudioBank.h"
#include "engine/mod/LFO.h"
#include "engine/synth/OVMigrate.h"
#include "engine/synth/ProgramLayout.h"
#include "engine/dsp/VCF.h"
#include "engine/dsp/VCO.h"

using namespace orvo;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Runs a parameter's display function on a value that need not be the one stored, and checks the
// text's end on the way. The buffer is filled with 'x' first, because leftover zero bytes could
// hide a missing terminator.
std::string displayed(const AudioParam& p, float v) {
    char buf[kDisplayBufferSize];
    std::memset(buf, 'x', sizeof buf);
    p.getDisplayFunction()(v, buf);
    EXPECT_NE(std::memchr(buf, '\0', sizeof buf), nullptr) << p.getKey() << " at " << v << ": text not terminated";
    // The length is bounded by the buffer, so even a text without terminator is returned without
    // reading past the end, after the failure has been recorded.
    return std::string(buf, strnlen(buf, sizeof buf));
}

// One expected parameter. The texts belong to the values 0, def and 1, not to the starting value:
// the cutoff starts at 0.75 but its middle text is the "1.00" of its default.
struct Row {
    int32_t idx;
    const char* key;
    const char* label;
    float start;  // the value of a new instrument's first program
    float def;    // the value a reset restores
    // 0 marks a continuous parameter. Otherwise the count includes both ends, so a pitch of -24 to
    // 24 has 49 steps.
    int32_t steps;
    const char* at0;
    const char* atDefault;
    const char* at1;
};

// clang-format off
const Row kRows[] = {
    {0, "Osc1Volume", "Volume", 0.75f, 0.75f, 0, "0.00", "0.75", "1.00"},
    {1, "Osc1Pitch", "Pitch", 0.5f, 0.5f, 49, "-24 ht", "0 ht", "24 ht"},
    {2, "Osc1Detune", "Detune", 0.5f, 0.5f, 0, "-50 c", "0 c", "50 c"},
    {3, "Osc1Wave", "Wave", 0.0f, 0.0f, 20, "saw", "saw", "off"},
    {4, "Osc1PW", "PW", 0.5f, 0.5f, 0, "0.00", "0.50", "1.00"},
    {5, "Osc1FMdummy", "FM", 0.0f, 0.0f, 0, "0.00", "0.00", "1.00"},
    {6, "Osc2Volume", "Volume", 0.75f, 0.75f, 0, "0.00", "0.75", "1.00"},
    {7, "Osc2Pitch", "Pitch", 0.5f, 0.5f, 49, "-24 ht", "0 ht", "24 ht"},
    {8, "Osc2Detune", "Detune", 0.51f, 0.5f, 0, "-50 c", "0 c", "50 c"},
    {9, "Osc2Wave", "Wave", 0.0f, 0.0f, 20, "saw", "saw", "off"},
    {10, "Osc2PWdummy", "PW", 0.5f, 0.5f, 0, "0.00", "0.50", "1.00"},
    {11, "OscFM", "FM", 0.0f, 0.0f, 0, "0.00", "0.00", "1.00"},
    {12, "OscMix", "Osc Mix", 0.5f, 0.5f, 0, "0.00", "0.50", "1.00"},
    {13, "OscRing", "Ring", 0.0f, 0.0f, 0, "0.00", "0.00", "1.00"},
    {14, "NoiseVol", "Noise", 0.0f, 0.0f, 0, "0.00", "0.00", "1.00"},
    {15, "VcfCutOff", "Cutoff", 0.75f, 1.0f, 0, "0.00", "1.00", "1.00"},
    {16, "VcfResonance", "Resonance", 0.0f, 0.0f, 0, "0.00", "0.00", "1.00"},
    {17, "VcfEnvelope", "-> Cutoff", 0.5f, 0.5f, 0, "-1.00", "0.00", "1.00"},
    {18, "VcfType", "Type", 0.0f, 0.0f, 8, "LP4", "LP4", "OFF"},
    {19, "VcfKeytrack", "Keytrack", 0.0f, 0.0f, 0, "0.00", "0.00", "1.00"},
    {20, "VcfVelocity", "Velocity", 0.0f, 0.0f, 0, "0.00", "0.00", "1.00"},
    {21, "Env2Attack", "Attack", 0.01f, 0.01f, 0, "0.00", "0.01", "1.00"},
    {22, "Env2Decay", "Decay", 0.5f, 0.5f, 0, "0.00", "0.50", "1.00"},
    {23, "Env2Sustain", "Sustain", 0.2f, 0.2f, 0, "0.00", "0.20", "1.00"},
    {24, "Env2Release", "Release", 0.5f, 0.5f, 0, "0.00", "0.50", "1.00"},
    {25, "Lfo1Frequence", "Freq", 0.1f, 0.1f, 0, "0.00", "0.10", "1.00"},
    {26, "Lfo1Wave", "Wave", 0.0f, 0.0f, 5, "sin", "sin", "rand"},
    {27, "Lfo1Delay", "Delay", 0.0f, 0.0f, 0, "0.00", "0.00", "1.00"},
    {28, "Lfo1Sync", "Sync", 0.0f, 0.0f, 2, "off", "off", "on"},
    {29, "Lfo1Osc1Mod", "Osc1", 0.0f, 0.0f, 0, "0.00", "0.00", "1.00"},
    {30, "Lfo1Osc2Mod", "Osc2", 0.0f, 0.0f, 0, "0.00", "0.00", "1.00"},
    {31, "Lfo1PW1Mod", "PW1", 0.0f, 0.0f, 0, "0.00", "0.00", "1.00"},
    {32, "Lfo1CutOffMod", "CutOff", 0.0f, 0.0f, 0, "0.00", "0.00", "1.00"},
    {33, "Lfo1AmpMod", "Amp", 0.0f, 0.0f, 0, "0.00", "0.00", "1.00"},
    {34, "Lfo1PanMod", "Pan", 0.0f, 0.0f, 0, "0.00", "0.00", "1.00"},
    {35, "Lfo2Frequence", "Freq", 0.1f, 0.1f, 0, "0.00", "0.10", "1.00"},
    {36, "Lfo2Wave", "Wave", 0.0f, 0.0f, 5, "sin", "sin", "rand"},
    {37, "Lfo2Delay", "Delay", 0.0f, 0.0f, 0, "0.00", "0.00", "1.00"},
    {38, "Lfo2Keymod", "Keymod", 0.0f, 0.0f, 2, "off", "off", "on"},
    {39, "Lfo2Osc12Mod", "Osc 1-4", 0.0f, 0.0f, 0, "0.00", "0.00", "1.00"},
    {40, "Lfo2FMMod", "FM", 0.0f, 0.0f, 0, "0.00", "0.00", "1.00"},
    {41, "Lfo2RingMod", "Ring", 0.0f, 0.0f, 0, "0.00", "0.00", "1.00"},
    {42, "Lfo2OscMixMod", "Osc Mix", 0.0f, 0.0f, 0, "0.00", "0.00", "1.00"},
    {43, "Lfo2NoiseMod", "Noise", 0.0f, 0.0f, 0, "0.00", "0.00", "1.00"},
    {44, "Lfo2CutOffMod", "CutOff", 0.0f, 0.0f, 0, "0.00", "0.00", "1.00"},
    {45, "Env3Attack", "Attack", 0.01f, 0.01f, 0, "0.00", "0.01", "1.00"},
    {46, "Env3Decay", "Decay", 0.5f, 0.5f, 0, "0.00", "0.50", "1.00"},
    {47, "Env3Sustain", "Sustain", 0.2f, 0.2f, 0, "0.00", "0.20", "1.00"},
    {48, "Env3Release", "Release", 0.5f, 0.5f, 0, "0.00", "0.50", "1.00"},
    {49, "Env3VeloAttack", "Velo->A", 0.0f, 0.0f, 0, "0.00", "0.00", "1.00"},
    {50, "Env3Osc1Mod", "Osc1", 0.0f, 0.0f, 0, "0.00", "0.00", "1.00"},
    {51, "Env3Osc2Mod", "Osc2", 0.0f, 0.0f, 0, "0.00", "0.00", "1.00"},
    {52, "Env3NoiseMod", "Noise", 0.0f, 0.0f, 0, "0.00", "0.00", "1.00"},
    {53, "Env3FMMod", "FM", 0.0f, 0.0f, 0, "0.00", "0.00", "1.00"},
    {54, "Env3RingMod", "Ring", 0.0f, 0.0f, 0, "0.00", "0.00", "1.00"},
    {55, "Env1Attack", "Attack", 0.01f, 0.01f, 0, "0.00", "0.01", "1.00"},
    {56, "Env1Decay", "Decay", 0.5f, 0.5f, 0, "0.00", "0.50", "1.00"},
    {57, "Env1Sustain", "Sustain", 0.2f, 0.2f, 0, "0.00", "0.20", "1.00"},
    {58, "Env1Release", "Release", 0.5f, 0.5f, 0, "0.00", "0.50", "1.00"},
    {59, "Env1VeloAttack", "Velo->A", 0.0f, 0.0f, 0, "0.00", "0.00", "1.00"},
    {60, "Glide", "Glide", 0.0f, 0.0f, 0, "0.00", "0.00", "1.00"},
    {61, "Unisono", "Unisono", 0.0f, 0.0f, 0, "0.00", "0.00", "1.00"},
    {62, "UnisonoDetune", "Unisono Detune", 0.7f, 0.7f, 0, "0.00", "0.70", "1.00"},
    {63, "UnisonoDelay", "Unisono Delay", 0.4f, 0.4f, 0, "0.00", "0.40", "1.00"},
    {64, "UnisonoPan", "Unisono Pan", 0.8f, 0.8f, 0, "0.00", "0.80", "1.00"},
    {65, "Expression", "Expression", 0.0f, 0.0f, 0, "0.00", "0.00", "1.00"},
    {66, "Pitch", "Pitch", 0.5f, 0.5f, 0, "0.00", "0.50", "1.00"},
    {67, "WheelParam", "Wheel Param", 0.015f, 0.015f, 0, "0.00", "0.01", "1.00"},
    {68, "XParam", "X Param", 0.001f, 0.001f, 0, "0.00", "0.00", "1.00"},
    {69, "YParam", "Y Param", 0.007f, 0.007f, 0, "0.00", "0.01", "1.00"},
    {70, "PitchBendInterval", "Pitch Bend Interval", 1.0f, 1.0f, 12, "Pitch Bend Interval 1", "Pitch Bend Interval 12", "Pitch Bend Interval 12"},
    {71, "Osc3OnOff", "Osc 3", 0.0f, 0.0f, 2, "off", "off", "on"},
    {72, "Osc3Volume", "Vol", 0.0f, 0.0f, 0, "0.00", "0.00", "1.00"},
    {73, "Osc3Pitch", "Pitch", 0.5f, 0.5f, 49, "-24 ht", "0 ht", "24 ht"},
    {74, "Osc3Detune", "Detune", 0.5f, 0.5f, 0, "-50 c", "0 c", "50 c"},
    {75, "Osc3Wave", "Wave", 0.0f, 0.0f, 20, "saw", "saw", "off"},
    {76, "Osc3PWdummy", "PW", 0.5f, 0.5f, 0, "0.00", "0.50", "1.00"},
    {77, "Osc3FMdummy", "FM", 0.0f, 0.0f, 0, "0.00", "0.00", "1.00"},
    {78, "Osc4OnOff", "Osc 4", 0.0f, 0.0f, 2, "off", "off", "on"},
    {79, "Osc4Volume", "Vol", 0.0f, 0.0f, 0, "0.00", "0.00", "1.00"},
    {80, "Osc4Pitch", "Pitch", 0.5f, 0.5f, 49, "-24 ht", "0 ht", "24 ht"},
    {81, "Osc4Detune", "Detune", 0.5f, 0.5f, 0, "-50 c", "0 c", "50 c"},
    {82, "Osc4Wave", "Wave", 0.0f, 0.0f, 20, "saw", "saw", "off"},
    {83, "Osc4PWdummy", "PW", 0.5f, 0.5f, 0, "0.00", "0.50", "1.00"},
    {84, "Osc4FMdummy", "FM", 0.0f, 0.0f, 0, "0.00", "0.00", "1.00"},
    {85, "Vcf2CutOff", "Cutoff", 0.75f, 1.0f, 0, "0.00", "1.00", "1.00"},
    {86, "Vcf2Resonance", "Resonance", 0.0f, 0.0f, 0, "0.00", "0.00", "1.00"},
    {87, "Vcf2Envelope", "Env2->C", 0.5f, 0.5f, 0, "-1.00", "0.00", "1.00"},
    {88, "Vcf2Type", "Type", 0.0f, 0.0f, 8, "LP4", "LP4", "OFF"},
    {89, "Vcf2Keytrack", "Keytrack", 0.0f, 0.0f, 0, "0.00", "0.00", "1.00"},
    {90, "Vcf2Velocity", "Velocity", 0.0f, 0.0f, 0, "0.00", "0.00", "1.00"},
    {91, "Vcf2Envelope3", "Env3->C", 0.5f, 0.5f, 0, "-1.00", "0.00", "1.00"},
    {92, "FilterMode", "Mode", 0.0f, 0.0f, 3, "ser", "ser", "splt"},
    {93, "FilterPan", "FiltPan", 0.0f, 0.0f, 0, "0.00", "0.00", "1.00"},
    {94, "CutoffSync", "Cf Sync", 0.0f, 0.0f, 2, "off", "off", "on"},
    {95, "CutoffDelta", "Cf Delta", 0.5f, 0.5f, 0, "-1.00", "0.00", "1.00"},
    {96, "Lfo3Frequence", "Freq", 0.1f, 0.1f, 0, "0.00", "0.10", "1.00"},
    {97, "Lfo3Wave", "Wave", 0.0f, 0.0f, 5, "sin", "sin", "rand"},
    {98, "Lfo3Delay", "Delay", 0.0f, 0.0f, 0, "0.00", "0.00", "1.00"},
    {99, "Lfo3Sync", "Sync", 0.0f, 0.0f, 2, "off", "off", "on"},
    {100, "Lfo4Frequence", "Freq", 0.1f, 0.1f, 0, "0.00", "0.10", "1.00"},
    {101, "Lfo4Wave", "Wave", 0.0f, 0.0f, 5, "sin", "sin", "rand"},
    {102, "Lfo4Delay", "Delay", 0.0f, 0.0f, 0, "0.00", "0.00", "1.00"},
    {103, "Lfo4Sync", "Sync", 0.0f, 0.0f, 2, "off", "off", "on"},
    {104, "Env4Attack", "Attack", 0.01f, 0.01f, 0, "0.00", "0.01", "1.00"},
    {105, "Env4Decay", "Decay", 0.5f, 0.5f, 0, "0.00", "0.50", "1.00"},
    {106, "Env4Sustain", "Sustain", 0.2f, 0.2f, 0, "0.00", "0.20", "1.00"},
    {107, "Env4Release", "Release", 0.5f, 0.5f, 0, "0.00", "0.50", "1.00"},
    {108, "Mat1Src", "Mat1Src", 0.02f, 0.02f, 0, "0.00", "0.02", "1.00"},
    {109, "Mat1Dst1", "Mat1Dst1", 0.0f, 0.0f, 0, "0.00", "0.00", "1.00"},
    {110, "Mat1Dst2", "Mat1Dst2", 0.0f, 0.0f, 0, "0.00", "0.00", "1.00"},
    {111, "Mat1Dst3", "Mat1Dst3", 0.0f, 0.0f, 0, "0.00", "0.00", "1.00"},
    {112, "Mat1Amount1", "Amount", 0.75f, 0.5f, 0, "0.00", "0.50", "1.00"},
    {113, "Mat1Amount2", "Amount", 0.75f, 0.5f, 0, "0.00", "0.50", "1.00"},
    {114, "Mat1Amount3", "Amount", 0.75f, 0.5f, 0, "0.00", "0.50", "1.00"},
    {115, "Mat2Src", "Mat2Src", 0.02f, 0.02f, 0, "0.00", "0.02", "1.00"},
    {116, "Mat2Dst1", "Mat2Dst1", 0.0f, 0.0f, 0, "0.00", "0.00", "1.00"},
    {117, "Mat2Dst2", "Mat2Dst2", 0.0f, 0.0f, 0, "0.00", "0.00", "1.00"},
    {118, "Mat2Dst3", "Mat2Dst3", 0.0f, 0.0f, 0, "0.00", "0.00", "1.00"},
    {119, "Mat2Amount1", "Amount", 0.75f, 0.5f, 0, "0.00", "0.50", "1.00"},
    {120, "Mat2Amount2", "Amount", 0.75f, 0.5f, 0, "0.00", "0.50", "1.00"},
    {121, "Mat2Amount3", "Amount", 0.75f, 0.5f, 0, "0.00", "0.50", "1.00"},
    {122, "Mat3Src", "Mat3Src", 0.02f, 0.02f, 0, "0.00", "0.02", "1.00"},
    {123, "Mat3Dst1", "Mat3Dst1", 0.0f, 0.0f, 0, "0.00", "0.00", "1.00"},
    {124, "Mat3Dst2", "Mat3Dst2", 0.0f, 0.0f, 0, "0.00", "0.00", "1.00"},
    {125, "Mat3Dst3", "Mat3Dst3", 0.0f, 0.0f, 0, "0.00", "0.00", "1.00"},
    {126, "Mat3Amount1", "Amount", 0.75f, 0.5f, 0, "0.00", "0.50", "1.00"},
    {127, "Mat3Amount2", "Amount", 0.75f, 0.5f, 0, "0.00", "0.50", "1.00"},
    {128, "Mat3Amount3", "Amount", 0.75f, 0.5f, 0, "0.00", "0.50", "1.00"},
    {129, "Mat4Src", "Mat4Src", 0.02f, 0.02f, 0, "0.00", "0.02", "1.00"},
    {130, "Mat4Dst1", "Mat4Dst1", 0.0f, 0.0f, 0, "0.00", "0.00", "1.00"},
    {131, "Mat4Dst2", "Mat4Dst2", 0.0f, 0.0f, 0, "0.00", "0.00", "1.00"},
    {132, "Mat4Dst3", "Mat4Dst3", 0.0f, 0.0f, 0, "0.00", "0.00", "1.00"},
    {133, "Mat4Amount1", "Amount", 0.75f, 0.5f, 0, "0.00", "0.50", "1.00"},
    {134, "Mat4Amount2", "Amount", 0.75f, 0.5f, 0, "0.00", "0.50", "1.00"},
    {135, "Mat4Amount3", "Amount", 0.75f, 0.5f, 0, "0.00", "0.50", "1.00"},
    {136, "Env1Slope", "Env1Slope", 0.33333334f, 0.33333334f, 4, "flat", "normal", "steep"},
    {137, "Env2Slope", "Env2Slope", 0.33333334f, 0.33333334f, 4, "flat", "normal", "steep"},
    {138, "Env3Slope", "Env3Slope", 0.33333334f, 0.33333334f, 4, "flat", "normal", "steep"},
    {139, "Env4Slope", "Env4Slope", 0.33333334f, 0.33333334f, 4, "flat", "normal", "steep"},
    {140, "SynthVolume", "Volume", 0.75f, 0.75f, 0, "0.00", "0.75", "1.00"},
    {141, "SynthPan", "Pan", 0.5f, 0.5f, 0, "0.00", "0.50", "1.00"},
};
// clang-format on

class VoiceGroup : public ::testing::Test {
protected:
    // googletest builds a new fixture for each test, so changes to the group do not reach the next
    // test.
    VoiceGroup() { defineOVSynthParamGroup(voice); }
    AudioParamGroup voice;
};

TEST_F(VoiceGroup, EveryParameterAsTheTableDefinesIt) {
    // Together with the row indexes this makes an added parameter fail until it has a row. It is
    // an assertion because the comparisons below make no sense on a table of another size.
    ASSERT_EQ(std::size(kRows), static_cast<size_t>(kVoiceParamCount));
    EXPECT_STREQ(voice.getName(), "OVSynthParamGroup");
    ASSERT_EQ(voice.getNumParams(), 142);
    for (const Row& r : kRows) {
        const AudioParam& p = voice.param(r.idx);
        SCOPED_TRACE(r.key);
        EXPECT_STREQ(p.getKey(), r.key);
        EXPECT_STREQ(p.getLabel(), r.label);
        EXPECT_EQ(p.getValue(), r.start);
        // The second value begins equal to the first, so it follows the starting value and not the
        // default.
        EXPECT_EQ(p.getSecondValue(), r.start);
        EXPECT_EQ(p.getDefaultValue(), r.def);
        EXPECT_EQ(p.getSteps(), r.steps);
        EXPECT_EQ(p.isDiscrete(), r.steps > 0);
        // A newly defined parameter counts as changed, so code that loads changed parameters takes
        // up the starting values as well.
        EXPECT_TRUE(p.isChanged());
        EXPECT_EQ(displayed(p, 0.0f), r.at0);
        // Two decimals can hide part of a value. The wheel parameter's 0.015 shows as "0.01",
        // since the nearest float lies just below 0.015, and 0.007 rounds up to "0.01".
        EXPECT_EQ(displayed(p, r.def), r.atDefault);
        EXPECT_EQ(displayed(p, 1.0f), r.at1);
        // The specification table is addressed by position, so an entry's own index must equal its
        // place; an entry inserted without renumbering fails here.
        EXPECT_EQ(synthParamSpec(r.idx).index, r.idx);
        EXPECT_STREQ(synthParamSpec(r.idx).key, r.key);
    }
    // Pins some named constants to their positions. The neighbours of a wrongly inserted constant
    // would shift, and code using the names would then reach other parameters.
    EXPECT_EQ(kVoiceParamSynthVolume, 140);
    EXPECT_EQ(kVoiceParamSynthPan, 141);
    EXPECT_EQ(kVoiceParamMat1Src, 108);
    EXPECT_EQ(kVoiceParamEnv4Slope, 139);
}

TEST_F(VoiceGroup, KeysAreUniqueSoEveryFileLineFindsItsParameter) {
    // Compares addresses, not texts. If two parameters had the same key, a lookup could return
    // just one of them and the other index would fail.
    for (int32_t i = 0; i < kVoiceParamCount; ++i) EXPECT_EQ(voice.findParam(voice.param(i).getKey()), &voice.param(i)) << i;
}

// Uses a program instead of the fixture's group because the reset under test, copyDefault, belongs
// to the program.
TEST_F(VoiceGroup, StartingValuesDifferFromDefaultsUntilAReset) {
    AudioProgram prg(1);
    defineOVSynthParamGroup(prg.group(0));
    AudioParamGroup& g = prg.group(0);
    // The detune covers -50 to 50 cents over 0..1, so 0.51 is (0.51 - 0.5) * 100 = 1 cent, a
    // slight offset against the first oscillator that a reset removes.
    EXPECT_EQ(g.param(kVoiceParamOsc2Detune).getValue(), 0.51f);
    char buf[kDisplayBufferSize];
    g.param(kVoiceParamOsc2Detune).display(buf);
    EXPECT_STREQ(buf, "1 c");
    EXPECT_EQ(g.param(kVoiceParamVcfCutOff).getValue(), 0.75f);
    EXPECT_EQ(g.param(kVoiceParamVcf2CutOff).getValue(), 0.75f);
    // 0.75 is a matrix amount of 0.5; after the reset below, 0.5 is amount 0.
    for (int32_t s = 0; s < 4; ++s)
        for (int32_t d = 0; d < 3; ++d) EXPECT_EQ(g.param(ovMatAmountParam(s, d)).getValue(), 0.75f);

    prg.copyDefault();
    EXPECT_EQ(g.param(kVoiceParamOsc2Detune).getValue(), 0.5f);
    EXPECT_EQ(g.param(kVoiceParamVcfCutOff).getValue(), 1.0f);
    EXPECT_EQ(g.param(kVoiceParamVcf2CutOff).getValue(), 1.0f);
    for (int32_t s = 0; s < 4; ++s)
        for (int32_t d = 0; d < 3; ++d) EXPECT_EQ(g.param(ovMatAmountParam(s, d)).getValue(), 0.5f);
    // The named checks above cover the parameters whose two values differ; this one makes sure
    // that the reset leaves out no other.
    for (int32_t i = 0; i < kVoiceParamCount; ++i) EXPECT_EQ(g.param(i).getValue(), g.param(i).getDefaultValue()) << i;
}

TEST_F(VoiceGroup, ADefinedGroupIsLeftAsItIs) {
    voice.param(kVoiceParamGlide).setValue(0.9f);
    // The address is kept to show that the second call does not build the parameters anew, so
    // pointers into the group stay valid.
    const AudioParam* first = &voice.param(0);
    defineOVSynthParamGroup(voice);  // the next voice of the instrument
    EXPECT_EQ(&voice.param(0), first);
    EXPECT_EQ(voice.param(kVoiceParamGlide).getValue(), 0.9f);
}

// The text a discrete parameter's display function must show at step s.
std::string stepText(AudioParamDisplayFunction f, int32_t s) {
    // The position in each list is the step, so the order matters as much as the names: a swapped
    // pair would make stored programs play another wave.
    static const char* const vco[] = {"saw", "sqr", "tri", "sin", "raz", "org1", "org2", "mod5", "fly", "stk",
                                      "mod4", "fiz", "fuz", "zir", "qra", "nui", "p&p", "1qq", "uil", "off"};
    static const char* const vcf[] = {"LP4", "LP2", "HP4", "HP2", "BP4", "BP2", "LPv1", "OFF"};
    static const char* const lfo[] = {"sin", "saw", "sqr", "tri", "rand"};
    static const char* const slope[] = {"flat", "normal", "square", "steep"};
    static const char* const mode[] = {"ser", "par", "splt"};
    if (f == VCOWaveDisplayFunction) return vco[s];
    if (f == VCFTypeDisplayFunction) return vcf[s];
    if (f == LFOWaveDisplayFunction) return lfo[s];
    if (f == ADSRSlopeTypeDisplayFunction) return slope[s];
    if (f == FilterModeDisplayFunction) return mode[s];
    if (f == OnOffDisplayFunction) return s ? "on" : "off";
    // Step 0 is -24 semitones, step 24 the unshifted pitch and step 48 is +24.
    if (f == PitchDisplayFunction) return std::to_string(s - 24) + " ht";
    // The interval counts from 1, so the 12 steps show 1 to 12.
    if (f == PitchBendDisplayFunction) return "Pitch Bend Interval " + std::to_string(s + 1);
    // A discrete parameter with a display function not listed above gets this text, which matches
    // none of the real ones, so the test fails until the function is added.
    return "?";
}

TEST_F(VoiceGroup, EveryStepOfADiscreteParameterShowsItsOwnText) {
    for (int32_t i = 0; i < kVoiceParamCount; ++i) {
        AudioParam& p = voice.param(i);
        if (!p.isDiscrete()) continue;
        for (int32_t s = 0; s < p.getSteps(); ++s) {
            // The grid divides by steps - 1 so that the last step is exactly 1. For the pitch,
            // step 36 is 36 / 48 = 0.75 and shows "12 ht".
            p.setValue(static_cast<float>(s) / static_cast<float>(p.getSteps() - 1));
            EXPECT_EQ(p.getStepFromValue(), s) << p.getKey();
            // The step number and the text are worked out from the value by different functions.
            // If they rounded differently, the page would name one choice while the voice used its
            // neighbour.
            EXPECT_EQ(displayed(p, p.getValue()), stepText(p.getDisplayFunction(), s)) << p.getKey() << " step " << s;
        }
        // Stepping walks the same grid from one end to the other.
        p.setValue(0.0f);
        // Takes steps - 1 single steps from 0 up to the top. Rounding errors that add up along the
        // way, over 48 steps for a pitch, must stay too small to end on another step.
        for (int32_t s = 1; s < p.getSteps(); ++s) p.stepUp();
        EXPECT_EQ(p.getStepFromValue(), p.getSteps() - 1) << p.getKey();
        EXPECT_EQ(displayed(p, p.getValue()), stepText(p.getDisplayFunction(), p.getSteps() - 1)) << p.getKey();
    }
    // The defaults the settings pages rely on.
    voice.param(kVoiceParamPitchBendInterval).resetToDefault();
    // The default 1.0 is step 11, a bend of 12 semitones.
    EXPECT_EQ(voice.param(kVoiceParamPitchBendInterval).getStepFromValue(), 11);
    voice.param(kVoiceParamEnv1Slope).resetToDefault();
    // 0.33333334 * 3 gives step 1, "normal"; the default is not the first entry, so a fallback to
    // 0 would select "flat".
    EXPECT_EQ(voice.param(kVoiceParamEnv1Slope).getStepFromValue(), 1);
}

TEST_F(VoiceGroup, DisplayTextsStayInTheirTablesForAnyValue) {
    // The display functions with a fixed list of texts, and the length of each list. Functions
    // that print a number are absent, and for them the test asks merely for some text that fits.
    const std::map<AudioParamDisplayFunction, int32_t> tables = {
        {VCOWaveDisplayFunction, 20}, {VCFTypeDisplayFunction, 8}, {LFOWaveDisplayFunction, 5},
        {ADSRSlopeTypeDisplayFunction, 4}, {FilterModeDisplayFunction, 3}, {OnOffDisplayFunction, 2},
    };
    // Besides NaN, the infinities and huge values, the list holds the close neighbours of the
    // valid range: the next float above 1, which could give an index one past the table, the last
    // one below 1, and tiny values on both sides of 0.
    const float hostile[] = {kNaN, -kNaN, kInf, -kInf, FLT_MAX, -FLT_MAX, 1e30f, -1e30f, 2.0f, -1.0f,
                             1.0000001f, -1e-30f, FLT_TRUE_MIN, 0.99999994f};
    for (int32_t i = 0; i < kVoiceParamCount; ++i) {
        const AudioParam& p = voice.param(i);
        const auto table = tables.find(p.getDisplayFunction());
        // Holds the permitted texts for this parameter; it stays empty if the function has no
        // table.
        std::set<std::string> texts;
        if (table != tables.end())
            for (int32_t s = 0; s < table->second; ++s) texts.insert(stepText(table->first, s));
        for (float v : hostile) {
            const std::string text = displayed(p, v);
            // The largest float has 39 digits before the point, so a number has to be limited or
            // cut to fit. A text without terminator comes back at full buffer length and fails
            // here as well.
            EXPECT_LT(text.size(), static_cast<size_t>(kDisplayBufferSize)) << p.getKey() << " at " << v;
            if (table == tables.end()) {
                EXPECT_FALSE(text.empty()) << p.getKey() << " at " << v;
            } else if (!(p.getDisplayFunction() == LFOWaveDisplayFunction && text.empty())) {
                // Any entry will do, since the aim is to stay inside the table rather than to pick
                // a certain one. An empty LFO wave text is let through and checked separately
                // below.
                EXPECT_TRUE(texts.count(text)) << p.getKey() << " at " << v << " shows \"" << text << "\"";
            }
        }
    }
    // The LFO wave shows nothing for a negative value, a negative index selecting no wave.
    EXPECT_EQ(displayed(voice.param(kVoiceParamLfo1Wave), -0.1f), "");
}

TEST_F(VoiceGroup, UnisonAnswersAreComputedInFloatAndLimited) {
    struct Case {
        float value;
        int32_t copies;
        int32_t delay;
        float pan;
        float detune;
    };
    // Delay, pan and detune count whole tenths: 0.67 gives 6 of them, so 600, 0.6 and 0.006, and
    // 0.09 gives none. The copies are 1 plus the whole thirds, as 3 * 0.34 = 1.02 makes 2. In
    // double, 0.7f * 10 would be about 6.9999999 and be cut to 6, which is why the calculation has
    // to stay in float.
    const Case cases[] = {
        {0.0f, 1, 0, 0.0f, 0.0f},
        {0.34f, 2, 300, 0.3f, 0.003f},
        {0.67f, 3, 600, 0.6f, 0.006f},
        {0.7f, 3, 700, 0.7f, 0.007f},  // int(0.7f * 10) is 7 in float
        {1.0f, 4, 1000, 1.0f, 0.01f},
        {0.09f, 1, 0, 0.0f, 0.0f},
        {kNaN, 1, 0, 0.0f, 0.0f},
        {-5.0f, 1, 0, 0.0f, 0.0f},
        {1e30f, 4, 1000, 1.0f, 0.01f},
        {kInf, 4, 1000, 1.0f, 0.01f},
        {-kInf, 1, 0, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        // The four parameters get the same value, so one row covers the four answers. The answers
        // are calculated from the group at each call.
        for (int32_t idx : {kVoiceParamUnisono, kVoiceParamUnisonoDetune, kVoiceParamUnisonoDelay, kVoiceParamUnisonoPan})
            voice.param(idx).setValue(c.value);
        EXPECT_EQ(ovUnisono(voice), c.copies) << c.value;
        EXPECT_EQ(ovUnisonoDelay(voice), c.delay) << c.value;
        EXPECT_FLOAT_EQ(ovUnisonoPan(voice), c.pan) << c.value;
        EXPECT_FLOAT_EQ(ovUnisonoDetune(voice), c.detune) << c.value;
    }
    // The defaults: one copy; detune 0.7 gives 7 steps of 0.001, delay 0.4 four of 100, pan 0.8.
    AudioParamGroup fresh;
    // A separate group is needed because the loop has overwritten the fixture's unison parameters.
    defineOVSynthParamGroup(fresh);
    EXPECT_EQ(ovUnisono(fresh), 1);
    EXPECT_FLOAT_EQ(ovUnisonoDetune(fresh), 0.007f);
    EXPECT_EQ(ovUnisonoDelay(fresh), 400);
    EXPECT_FLOAT_EQ(ovUnisonoPan(fresh), 0.8f);
}

// ---- The bank migration on the real voice table ----

// A one-program bank with the real voice group and a master group with the keys the migration
// writes; groups are matched by name, so the arpeggiator group may stay small.
class VoiceMigration : public ::testing::Test {
protected:
    // Prepares a bank that can load a text: the groups need their names and keys before loading,
    // since the lines are matched to them, and the hook has to be in place before the first load.
    // The voice group is the real one because its steps and display functions are part of what is
    // tested.
    VoiceMigration() {
        AudioProgram& prg = bank.program(0);
        defineOVSynthParamGroup(prg.group(kVoiceGroup));
        AudioParamGroup& master = prg.group(kMasterGroup);
        master.allocate(50, "OVMasterParamGroup");
        // Static, so that the texts behind the c_str() pointers outlive this constructor and the
        // groups defined with them. The contents are the same for each test.
        static std::string keys[50];
        for (int32_t i = 0; i < 50; ++i) {
            // The migration finds the master parameters by these four keys. The rest get numbered
            // names, which keeps the keys unique. The tests read the two bypass switches back by
            // their positions, 26 and 33.
            keys[i] = i == 0 ? "MasterVolume" : i == 1 ? "MasterPan" : i == 26 ? "EQBypass" : i == 33 ? "ReverbBypass"
                                                                     : "Master" + std::to_string(i);
            // The two bypass parameters are switches with two steps, the others are continuous.
            master.param(i).define(0.0f, keys[i].c_str(), keys[i].c_str(), i == 26 || i == 33 ? 2 : 0);
        }
        master.setInitialized();
        prg.group(kAutoPlayGroup).allocate(1, "OVArpeggioParamGroup");
        prg.group(kAutoPlayGroup).param(0).define(0.0f, "ArpOn", "On", 2, OnOffDisplayFunction);
        prg.group(kAutoPlayGroup).setInitialized();
        bank.setMigrationHook(OVMigrateKV);
    }

    // Loads a program of the given version whose voice lines hold the table's defaults except for
    // the given ones, followed by the master lines given.
    int32_t load(const char* version, const std::map<std::string, std::string>& voiceValues,
                 const std::vector<std::pair<std::string, std::string>>& masterLines = {}) {
        // The header announces the number of lines for each group in the order in which the groups
        // follow: 142 for the voice, as many master lines as were given, none for the arpeggiator.
        // Names and values are separated by tabs.
        std::string text = std::string("OrvoSynth\t") + version + "\nNumPrograms\t1\nNumParamGroups\t3\nParamCount\t142\n" +
                           "ParamCount\t" + std::to_string(masterLines.size()) + "\nParamCount\t0\n" +
                           "ProgramName\tOld\nParamGroupName\tOVSynthParamGroup\n";
        // A line is written for each voice parameter, so a load replaces the whole voice and
        // nothing from an earlier case can show through.
        for (int32_t i = 0; i < kVoiceParamCount; ++i) {
            const std::string key = synthParamSpec(i).key;
            const auto v = voiceValues.find(key);
            // std::to_string writes six decimals, the precision of the stored values in the cases
            // below; the slope default 0.33333334 becomes 0.333333.
            text += key + "\t" + (v == voiceValues.end() ? std::to_string(synthParamSpec(i).defaultValue) : v->second) + "\n";
        }
        text += "ParamGroupName\tOVMasterParamGroup\n";
        // The master lines stand after the voice lines, so when they are read the voice's own
        // volume and pan have already been set.
        for (const auto& [k, v] : masterLines) text += k + "\t" + v + "\n";
        text += "ParamGroupName\tOVArpeggioParamGroup\n";
        // Loads into position 0. The callers expect 1, the number of programs in the text.
        return bank.loadText(text, 0);
    }
    AudioParam& voiceParam(int32_t idx) { return bank.program(0).group(kVoiceGroup).param(idx); }

    AudioBank bank{1, kSynthParamGroups};
};

TEST_F(VoiceMigration, OldValuesLandOnTheRightEntriesOfTheTable) {
    struct Case {
        const char* version;
        const char* key;
        const char* stored;  // as an old file holds it (six digits)
        float value;
        const char* text;
    };
    // In 1.0 the pitch covered one octave each way, so 0..1 shrinks to 0.25..0.75, and the
    // oscillator mix ran the other way: 0.2 becomes 0.8. A wave keeps its place in a longer list:
    // 0.333333 * 3 is wave 1 of four, 0.888889 * 9 wave 8 of ten, stored as 1/20 and 8/20. The
    // filter types of 1.0 and 1.2 end on "LPv1", step 6 of 0 to 7. The 3.4 rows and the two of 2.3
    // stay untouched.
    const Case cases[] = {
        {"1.0", "Osc1Pitch", "1", 0.75f, "12 ht"},
        {"1.0", "Osc2Pitch", "0", 0.25f, "-12 ht"},
        {"1.0", "Osc1Pitch", "0.5", 0.5f, "0 ht"},
        {"1.0", "Osc1Wave", "0", 0.0f, "saw"},
        {"1.0", "Osc1Wave", "0.333333", 0.05f, "sqr"},
        {"1.0", "Osc2Wave", "0.666667", 0.1f, "tri"},
        {"1.0", "Osc2Wave", "1", 0.15f, "sin"},
        {"1.0", "Lfo1Wave", "0.333333", 0.25f, "saw"},
        {"1.0", "Lfo2Wave", "0.666667", 0.5f, "sqr"},
        {"1.0", "Lfo1Wave", "1", 0.75f, "tri"},
        {"1.0", "Lfo3Wave", "1", 1.0f, "rand"},        // only the two LFOs of 1.0 move
        {"1.0", "OscMix", "0.2", 0.8f, "0.80"},
        {"1.0", "VcfEnvelope", "1", 0.75f, "0.50"},
        {"1.0", "VcfType", "0.5", 6.0f / 7.0f, "LPv1"},
        {"1.1", "Osc1Wave", "0.111111", 0.05f, "sqr"},
        {"1.1", "Osc2Wave", "0.888889", 0.4f, "fly"},
        {"1.2", "Osc1Wave", "0.95", 1.0f, "off"},
        {"1.2", "VcfType", "0", 6.0f / 7.0f, "LPv1"},
        {"2.3", "VcfType", "0.5", 0.5f, "BP4"},
        {"2.3", "OscMix", "0.2", 0.2f, "0.20"},
        {"3.4", "Osc1Pitch", "1", 1.0f, "24 ht"},
        {"3.4", "Osc1Wave", "0.333333", 0.333333f, "org2"},
    };
    for (const Case& c : cases) {
        // The program is loaded anew for each case. A failed load ends the test, since the values
        // would then belong to the previous case.
        ASSERT_EQ(load(c.version, {{c.key, c.stored}}), 1) << c.version << " " << c.key;
        AudioParam& p = *bank.program(0).group(kVoiceGroup).findParam(c.key);
        // The tolerance covers the six stored digits. They also force the migration to round:
        // 0.111111 * 9 is 0.999999, which would become wave 0 if it were cut off.
        EXPECT_NEAR(p.getValue(), c.value, 1e-6f) << c.version << " " << c.key << " " << c.stored;
        // The new wave values lie on twentieths, not on the grid of nineteenths, so the value
        // alone does not prove the choice. 0.4 is a little below 8/19 and must still show the
        // ninth wave, "fly".
        EXPECT_EQ(displayed(p, p.getValue()), c.text) << c.version << " " << c.key << " " << c.stored;
    }
}

TEST_F(VoiceMigration, OldMasterVolumeAndPanMoveIntoTheVoice) {
    struct Case {
        const char* version;
        bool moves;
    };
    // The three versions lie on both sides of the change: 1.2 and 2.3 still need it, 3.4 must be
    // left alone.
    for (const Case& c : {Case{"1.2", true}, Case{"2.3", true}, Case{"3.4", false}}) {
        ASSERT_EQ(load(c.version, {}, {{"MasterVolume", "0.6"}, {"MasterPan", "0.3"}}), 1) << c.version;
        // The text itself gives the voice a volume of 0.75 and a pan of 0.5. For old versions the
        // master's values have to win over these lines; for 3.4 the lines stand.
        EXPECT_FLOAT_EQ(voiceParam(kVoiceParamSynthVolume).getValue(), c.moves ? 0.6f : 0.75f) << c.version;
        EXPECT_FLOAT_EQ(voiceParam(kVoiceParamSynthPan).getValue(), c.moves ? 0.3f : 0.5f) << c.version;
        const AudioParamGroup& master = bank.program(0).group(kMasterGroup);
        // Old programs come in with the equalizer and the reverb bypassed, so effects that the
        // file does not mention do not alter their sound.
        EXPECT_EQ(master.param(26).getValue(), c.moves ? 1.0f : 0.0f) << c.version;
        EXPECT_EQ(master.param(33).getValue(), c.moves ? 1.0f : 0.0f) << c.version;
        // The master volume is copied, not moved away: it keeps 0.6 for old versions too.
        EXPECT_FLOAT_EQ(master.param(0).getValue(), 0.6f) << c.version;
        // The text has no lines for the two bypass switches. Without this reset, the 1.0 set for
        // an old version could remain and be found by the 3.4 case, which expects 0.
        bank.program(0).copyDefault();
    }
}

TEST_F(VoiceMigration, CurrentProgramsRoundTripThroughTheirCoding) {
    AudioParamGroup& voice = bank.program(0).group(kVoiceGroup);
    // Cycles through the eleven values 0, 0.1 to 1. Neighbours differ, so a value that slipped by
    // one parameter would be noticed. Some values lie off the grid of their parameter, such as 0.6
    // on the two-step "Lfo1Sync", and must come back as they were, not snapped to a step.
    for (int32_t i = 0; i < kVoiceParamCount; ++i) voice.param(i).setValue(static_cast<float>(i % 11) / 10.0f);
    const std::string coding = bank.programCoding(bank.program(0));
    // Overwrites the values after the coding was taken, so that what is compared below must come
    // from the text and not from the group's earlier state.
    bank.program(0).copyDefault();
    // 0 means success here, unlike load(), where the result is a count. The migration hook is
    // installed, and a program in the current coding must pass through it unchanged.
    ASSERT_EQ(bank.readProgramCoding(coding, bank.program(0)), 0);
    for (int32_t i = 0; i < kVoiceParamCount; ++i)
        EXPECT_FLOAT_EQ(voice.param(i).getValue(), static_cast<float>(i % 11) / 10.0f) << voice.param(i).getKey();
}

}  // namespace
