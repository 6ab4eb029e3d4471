// The voice parameters of a synthesizer program (its group 0, "OVSynthParamGroup"): the one table
// of keys, labels, starting and default values, steps and display functions, the index constants
// generated from it, and the answers that the instrument and the voice read from the group.
#pragma once

#include <cstdint>

#include "engine/core/AudioParam.h"

// The table, one row per parameter in index order:
//   X(key, label, starting value, default value, steps (0: continuous), display function)
// The key is the parameter's name in program files; kVoiceParam<key> is its index. The starting
// value is what the first program of a new instrument holds, the default what a reset restores.
// Display: Default AudioParamDefaultDisplayFunction, Pitch, Detune, PlusMinus (VcfPlusMinus),
// FilterMode, PitchBend, OnOff (the general ones), VcoWave, VcfType, LfoWave, Slope (the modules').
// clang-format off
#define OV_SYNTH_PARAM_TABLE(X) \
    X(Osc1Volume,        "Volume",              0.75f,       0.75f,       0,  Default)    /*   0 */ \
    X(Osc1Pitch,         "Pitch",               0.5f,        0.5f,        49, Pitch)      /*   1 */ \
    X(Osc1Detune,        "Detune",              0.5f,        0.5f,        0,  Detune)     /*   2 */ \
    X(Osc1Wave,          "Wave",                0.0f,        0.0f,        20, VcoWave)    /*   3 */ \
    X(Osc1PW,            "PW",                  0.5f,        0.5f,        0,  Default)    /*   4 */ \
    X(Osc1FMdummy,       "FM",                  0.0f,        0.0f,        0,  Default)    /*   5 */ \
    X(Osc2Volume,        "Volume",              0.75f,       0.75f,       0,  Default)    /*   6 */ \
    X(Osc2Pitch,         "Pitch",               0.5f,        0.5f,        49, Pitch)      /*   7 */ \
    X(Osc2Detune,        "Detune",              0.51f,       0.5f,        0,  Detune)     /*   8 */ \
    X(Osc2Wave,          "Wave",                0.0f,        0.0f,        20, VcoWave)    /*   9 */ \
    X(Osc2PWdummy,       "PW",                  0.5f,        0.5f,        0,  Default)    /*  10 */ \
    X(OscFM,             "FM",                  0.0f,        0.0f,        0,  Default)    /*  11 */ \
    X(OscMix,            "Osc Mix",             0.5f,        0.5f,        0,  Default)    /*  12 */ \
    X(OscRing,           "Ring",                0.0f,        0.0f,        0,  Default)    /*  13 */ \
    X(NoiseVol,          "Noise",               0.0f,        0.0f,        0,  Default)    /*  14 */ \
    X(VcfCutOff,         "Cutoff",              0.75f,       1.0f,        0,  Default)    /*  15 */ \
    X(VcfResonance,      "Resonance",           0.0f,        0.0f,        0,  Default)    /*  16 */ \
    X(VcfEnvelope,       "-> Cutoff",           0.5f,        0.5f,        0,  PlusMinus)  /*  17 */ \
    X(VcfType,           "Type",                0.0f,        0.0f,        8,  VcfType)    /*  18 */ \
    X(VcfKeytrack,       "Keytrack",            0.0f,        0.0f,        0,  Default)    /*  19 */ \
    X(VcfVelocity,       "Velocity",            0.0f,        0.0f,        0,  Default)    /*  20 */ \
    X(Env2Attack,        "Attack",              0.01f,       0.01f,       0,  Default)    /*  21 */ \
    X(Env2Decay,         "Decay",               0.5f,        0.5f,        0,  Default)    /*  22 */ \
    X(Env2Sustain,       "Sustain",             0.2f,        0.2f,        0,  Default)    /*  23 */ \
    X(Env2Release,       "Release",             0.5f,        0.5f,        0,  Default)    /*  24 */ \
    X(Lfo1Frequence,     "Freq",                0.1f,        0.1f,        0,  Default)    /*  25 */ \
    X(Lfo1Wave,          "Wave",                0.0f,        0.0f,        5,  LfoWave)    /*  26 */ \
    X(Lfo1Delay,         "Delay",               0.0f,        0.0f,        0,  Default)    /*  27 */ \
    X(Lfo1Sync,          "Sync",                0.0f,        0.0f,        2,  OnOff)      /*  28 */ \
    X(Lfo1Osc1Mod,       "Osc1",                0.0f,        0.0f,        0,  Default)    /*  29 */ \
    X(Lfo1Osc2Mod,       "Osc2",                0.0f,        0.0f,        0,  Default)    /*  30 */ \
    X(Lfo1PW1Mod,        "PW1",                 0.0f,        0.0f,        0,  Default)    /*  31 */ \
    X(Lfo1CutOffMod,     "CutOff",              0.0f,        0.0f,        0,  Default)    /*  32 */ \
    X(Lfo1AmpMod,        "Amp",                 0.0f,        0.0f,        0,  Default)    /*  33 */ \
    X(Lfo1PanMod,        "Pan",                 0.0f,        0.0f,        0,  Default)    /*  34 */ \
    X(Lfo2Frequence,     "Freq",                0.1f,        0.1f,        0,  Default)    /*  35 */ \
    X(Lfo2Wave,          "Wave",                0.0f,        0.0f,        5,  LfoWave)    /*  36 */ \
    X(Lfo2Delay,         "Delay",               0.0f,        0.0f,        0,  Default)    /*  37 */ \
    X(Lfo2Keymod,        "Keymod",              0.0f,        0.0f,        2,  OnOff)      /*  38 */ \
    X(Lfo2Osc12Mod,      "Osc 1-4",             0.0f,        0.0f,        0,  Default)    /*  39 */ \
    X(Lfo2FMMod,         "FM",                  0.0f,        0.0f,        0,  Default)    /*  40 */ \
    X(Lfo2RingMod,       "Ring",                0.0f,        0.0f,        0,  Default)    /*  41 */ \
    X(Lfo2OscMixMod,     "Osc Mix",             0.0f,        0.0f,        0,  Default)    /*  42 */ \
    X(Lfo2NoiseMod,      "Noise",               0.0f,        0.0f,        0,  Default)    /*  43 */ \
    X(Lfo2CutOffMod,     "CutOff",              0.0f,        0.0f,        0,  Default)    /*  44 */ \
    X(Env3Attack,        "Attack",              0.01f,       0.01f,       0,  Default)    /*  45 */ \
    X(Env3Decay,         "Decay",               0.5f,        0.5f,        0,  Default)    /*  46 */ \
    X(Env3Sustain,       "Sustain",             0.2f,        0.2f,        0,  Default)    /*  47 */ \
    X(Env3Release,       "Release",             0.5f,        0.5f,        0,  Default)    /*  48 */ \
    X(Env3VeloAttack,    "Velo->A",             0.0f,        0.0f,        0,  Default)    /*  49 */ \
    X(Env3Osc1Mod,       "Osc1",                0.0f,        0.0f,        0,  Default)    /*  50 */ \
    X(Env3Osc2Mod,       "Osc2",                0.0f,        0.0f,        0,  Default)    /*  51 */ \
    X(Env3NoiseMod,      "Noise",               0.0f,        0.0f,        0,  Default)    /*  52 */ \
    X(Env3FMMod,         "FM",                  0.0f,        0.0f,        0,  Default)    /*  53 */ \
    X(Env3RingMod,       "Ring",                0.0f,        0.0f,        0,  Default)    /*  54 */ \
    X(Env1Attack,        "Attack",              0.01f,       0.01f,       0,  Default)    /*  55 */ \
    X(Env1Decay,         "Decay",               0.5f,        0.5f,        0,  Default)    /*  56 */ \
    X(Env1Sustain,       "Sustain",             0.2f,        0.2f,        0,  Default)    /*  57 */ \
    X(Env1Release,       "Release",             0.5f,        0.5f,        0,  Default)    /*  58 */ \
    X(Env1VeloAttack,    "Velo->A",             0.0f,        0.0f,        0,  Default)    /*  59 */ \
    X(Glide,             "Glide",               0.0f,        0.0f,        0,  Default)    /*  60 */ \
    X(Unisono,           "Unisono",             0.0f,        0.0f,        0,  Default)    /*  61 */ \
    X(UnisonoDetune,     "Unisono Detune",      0.7f,        0.7f,        0,  Default)    /*  62 */ \
    X(UnisonoDelay,      "Unisono Delay",       0.4f,        0.4f,        0,  Default)    /*  63 */ \
    X(UnisonoPan,        "Unisono Pan",         0.8f,        0.8f,        0,  Default)    /*  64 */ \
    X(Expression,        "Expression",          0.0f,        0.0f,        0,  Default)    /*  65 */ \
    X(Pitch,             "Pitch",               0.5f,        0.5f,        0,  Default)    /*  66 */ \
    X(WheelParam,        "Wheel Param",         0.015f,      0.015f,      0,  Default)    /*  67 */ \
    X(XParam,            "X Param",             0.001f,      0.001f,      0,  Default)    /*  68 */ \
    X(YParam,            "Y Param",             0.007f,      0.007f,      0,  Default)    /*  69 */ \
    X(PitchBendInterval, "Pitch Bend Interval", 1.0f,        1.0f,        12, PitchBend)  /*  70 */ \
    X(Osc3OnOff,         "Osc 3",               0.0f,        0.0f,        2,  OnOff)      /*  71 */ \
    X(Osc3Volume,        "Vol",                 0.0f,        0.0f,        0,  Default)    /*  72 */ \
    X(Osc3Pitch,         "Pitch",               0.5f,        0.5f,        49, Pitch)      /*  73 */ \
    X(Osc3Detune,        "Detune",              0.5f,        0.5f,        0,  Detune)     /*  74 */ \
    X(Osc3Wave,          "Wave",                0.0f,        0.0f,        20, VcoWave)    /*  75 */ \
    X(Osc3PWdummy,       "PW",                  0.5f,        0.5f,        0,  Default)    /*  76 */ \
    X(Osc3FMdummy,       "FM",                  0.0f,        0.0f,        0,  Default)    /*  77 */ \
    X(Osc4OnOff,         "Osc 4",               0.0f,        0.0f,        2,  OnOff)      /*  78 */ \
    X(Osc4Volume,        "Vol",                 0.0f,        0.0f,        0,  Default)    /*  79 */ \
    X(Osc4Pitch,         "Pitch",               0.5f,        0.5f,        49, Pitch)      /*  80 */ \
    X(Osc4Detune,        "Detune",              0.5f,        0.5f,        0,  Detune)     /*  81 */ \
    X(Osc4Wave,          "Wave",                0.0f,        0.0f,        20, VcoWave)    /*  82 */ \
    X(Osc4PWdummy,       "PW",                  0.5f,        0.5f,        0,  Default)    /*  83 */ \
    X(Osc4FMdummy,       "FM",                  0.0f,        0.0f,        0,  Default)    /*  84 */ \
    X(Vcf2CutOff,        "Cutoff",              0.75f,       1.0f,        0,  Default)    /*  85 */ \
    X(Vcf2Resonance,     "Resonance",           0.0f,        0.0f,        0,  Default)    /*  86 */ \
    X(Vcf2Envelope,      "Env2->C",             0.5f,        0.5f,        0,  PlusMinus)  /*  87 */ \
    X(Vcf2Type,          "Type",                0.0f,        0.0f,        8,  VcfType)    /*  88 */ \
    X(Vcf2Keytrack,      "Keytrack",            0.0f,        0.0f,        0,  Default)    /*  89 */ \
    X(Vcf2Velocity,      "Velocity",            0.0f,        0.0f,        0,  Default)    /*  90 */ \
    X(Vcf2Envelope3,     "Env3->C",             0.5f,        0.5f,        0,  PlusMinus)  /*  91 */ \
    X(FilterMode,        "Mode",                0.0f,        0.0f,        3,  FilterMode) /*  92 */ \
    X(FilterPan,         "FiltPan",             0.0f,        0.0f,        0,  Default)    /*  93 */ \
    X(CutoffSync,        "Cf Sync",             0.0f,        0.0f,        2,  OnOff)      /*  94 */ \
    X(CutoffDelta,       "Cf Delta",            0.5f,        0.5f,        0,  PlusMinus)  /*  95 */ \
    X(Lfo3Frequence,     "Freq",                0.1f,        0.1f,        0,  Default)    /*  96 */ \
    X(Lfo3Wave,          "Wave",                0.0f,        0.0f,        5,  LfoWave)    /*  97 */ \
    X(Lfo3Delay,         "Delay",               0.0f,        0.0f,        0,  Default)    /*  98 */ \
    X(Lfo3Sync,          "Sync",                0.0f,        0.0f,        2,  OnOff)      /*  99 */ \
    X(Lfo4Frequence,     "Freq",                0.1f,        0.1f,        0,  Default)    /* 100 */ \
    X(Lfo4Wave,          "Wave",                0.0f,        0.0f,        5,  LfoWave)    /* 101 */ \
    X(Lfo4Delay,         "Delay",               0.0f,        0.0f,        0,  Default)    /* 102 */ \
    X(Lfo4Sync,          "Sync",                0.0f,        0.0f,        2,  OnOff)      /* 103 */ \
    X(Env4Attack,        "Attack",              0.01f,       0.01f,       0,  Default)    /* 104 */ \
    X(Env4Decay,         "Decay",               0.5f,        0.5f,        0,  Default)    /* 105 */ \
    X(Env4Sustain,       "Sustain",             0.2f,        0.2f,        0,  Default)    /* 106 */ \
    X(Env4Release,       "Release",             0.5f,        0.5f,        0,  Default)    /* 107 */ \
    X(Mat1Src,           "Mat1Src",             0.02f,       0.02f,       0,  Default)    /* 108 */ \
    X(Mat1Dst1,          "Mat1Dst1",            0.0f,        0.0f,        0,  Default)    /* 109 */ \
    X(Mat1Dst2,          "Mat1Dst2",            0.0f,        0.0f,        0,  Default)    /* 110 */ \
    X(Mat1Dst3,          "Mat1Dst3",            0.0f,        0.0f,        0,  Default)    /* 111 */ \
    X(Mat1Amount1,       "Amount",              0.75f,       0.5f,        0,  Default)    /* 112 */ \
    X(Mat1Amount2,       "Amount",              0.75f,       0.5f,        0,  Default)    /* 113 */ \
    X(Mat1Amount3,       "Amount",              0.75f,       0.5f,        0,  Default)    /* 114 */ \
    X(Mat2Src,           "Mat2Src",             0.02f,       0.02f,       0,  Default)    /* 115 */ \
    X(Mat2Dst1,          "Mat2Dst1",            0.0f,        0.0f,        0,  Default)    /* 116 */ \
    X(Mat2Dst2,          "Mat2Dst2",            0.0f,        0.0f,        0,  Default)    /* 117 */ \
    X(Mat2Dst3,          "Mat2Dst3",            0.0f,        0.0f,        0,  Default)    /* 118 */ \
    X(Mat2Amount1,       "Amount",              0.75f,       0.5f,        0,  Default)    /* 119 */ \
    X(Mat2Amount2,       "Amount",              0.75f,       0.5f,        0,  Default)    /* 120 */ \
    X(Mat2Amount3,       "Amount",              0.75f,       0.5f,        0,  Default)    /* 121 */ \
    X(Mat3Src,           "Mat3Src",             0.02f,       0.02f,       0,  Default)    /* 122 */ \
    X(Mat3Dst1,          "Mat3Dst1",            0.0f,        0.0f,        0,  Default)    /* 123 */ \
    X(Mat3Dst2,          "Mat3Dst2",            0.0f,        0.0f,        0,  Default)    /* 124 */ \
    X(Mat3Dst3,          "Mat3Dst3",            0.0f,        0.0f,        0,  Default)    /* 125 */ \
    X(Mat3Amount1,       "Amount",              0.75f,       0.5f,        0,  Default)    /* 126 */ \
    X(Mat3Amount2,       "Amount",              0.75f,       0.5f,        0,  Default)    /* 127 */ \
    X(Mat3Amount3,       "Amount",              0.75f,       0.5f,        0,  Default)    /* 128 */ \
    X(Mat4Src,           "Mat4Src",             0.02f,       0.02f,       0,  Default)    /* 129 */ \
    X(Mat4Dst1,          "Mat4Dst1",            0.0f,        0.0f,        0,  Default)    /* 130 */ \
    X(Mat4Dst2,          "Mat4Dst2",            0.0f,        0.0f,        0,  Default)    /* 131 */ \
    X(Mat4Dst3,          "Mat4Dst3",            0.0f,        0.0f,        0,  Default)    /* 132 */ \
    X(Mat4Amount1,       "Amount",              0.75f,       0.5f,        0,  Default)    /* 133 */ \
    X(Mat4Amount2,       "Amount",              0.75f,       0.5f,        0,  Default)    /* 134 */ \
    X(Mat4Amount3,       "Amount",              0.75f,       0.5f,        0,  Default)    /* 135 */ \
    X(Env1Slope,         "Env1Slope",           0.33333334f, 0.33333334f, 4,  Slope)      /* 136 */ \
    X(Env2Slope,         "Env2Slope",           0.33333334f, 0.33333334f, 4,  Slope)      /* 137 */ \
    X(Env3Slope,         "Env3Slope",           0.33333334f, 0.33333334f, 4,  Slope)      /* 138 */ \
    X(Env4Slope,         "Env4Slope",           0.33333334f, 0.33333334f, 4,  Slope)      /* 139 */ \
    X(SynthVolume,       "Volume",              0.75f,       0.75f,       0,  Default)    /* 140 */ \
    X(SynthPan,          "Pan",                 0.5f,        0.5f,        0,  Default)    /* 141 */
// clang-format on

// Index constants of the voice parameters, named after their keys.
enum OVSynthParam : int32_t {
#define OV_SYNTH_PARAM_INDEX(key, label, initial, defaultValue, steps, display) kVoiceParam##key,
    OV_SYNTH_PARAM_TABLE(OV_SYNTH_PARAM_INDEX)
#undef OV_SYNTH_PARAM_INDEX
    kVoiceParamCount
};
static_assert(kVoiceParamCount == 142, "the voice group has 142 parameters");
static_assert(kVoiceParamSynthVolume == 140 && kVoiceParamSynthPan == 141, "stored programs rely on these");

// One row of the voice table.
struct OVSynthParamSpec {
    OVSynthParam index;
    const char* key;
    const char* label;
    float initial;       // the value at construction
    float defaultValue;  // the value a reset to default restores
    int32_t steps;       // 0 for a continuous parameter
    AudioParamDisplayFunction display;
};

// The row of voice parameter idx (0 .. kVoiceParamCount - 1).
const OVSynthParamSpec& synthParamSpec(int32_t idx);

// Defines group as "OVSynthParamGroup" with the table's 142 parameters, unless it is already
// defined (then it is left as it is: the first voice of an instrument defines the shared group).
void defineOVSynthParamGroup(AudioParamGroup& group);

// The matrix slots' parameters: slot s (0..3) has its source at Mat<s+1>Src, its destinations
// d (0..2) at Mat<s+1>Dst<d+1> and its amounts at Mat<s+1>Amount<d+1>.
constexpr int32_t kVoiceParamsPerMatSlot = 7;
constexpr int32_t ovMatSrcParam(int32_t slot) { return kVoiceParamMat1Src + kVoiceParamsPerMatSlot * slot; }
constexpr int32_t ovMatDstParam(int32_t slot, int32_t d) {
    return kVoiceParamMat1Dst1 + kVoiceParamsPerMatSlot * slot + d;
}
constexpr int32_t ovMatAmountParam(int32_t slot, int32_t d) {
    return kVoiceParamMat1Amount1 + kVoiceParamsPerMatSlot * slot + d;
}
static_assert(ovMatSrcParam(3) == kVoiceParamMat4Src && ovMatDstParam(3, 2) == kVoiceParamMat4Dst3 &&
                  ovMatAmountParam(3, 2) == kVoiceParamMat4Amount3,
              "the matrix slots are laid out in blocks of 7");

// The instrument's unison answers from its voice group. Each is computed in float as the value
// is stored (int(0.7f * 10) is 7; in double it would be 6) and limited to its range for any value.
int32_t ovUnisono(const AudioParamGroup& voice);        // copies per key, 1..4: int(p * 3 + 1.01)
int32_t ovUnisonoDelay(const AudioParamGroup& voice);   // samples between copies, int(p * 10) * 100: 0..1000
float ovUnisonoPan(const AudioParamGroup& voice);       // pan spread, int(p * 10) * 0.1: 0..1
float ovUnisonoDetune(const AudioParamGroup& voice);    // pitch factor step, int(p * 10) * 0.001: 0..0.01
