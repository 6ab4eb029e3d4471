// The voice parameters of a synthesizer program (its group 0, "OVSynthParamGroup"): the one table
// of keys, labels, starting and default values, steps and display functions, the index constants
// generated from it, and the answers that the instrument and the voice read from the group.
#pragma once

#include <cstdint>

#include "engine/core/AudioParam.h"

namespace orvo {

// The table, one row per parameter in index order (see ORVO_PARAM_INDEX):
//   X(index constant, key, label, starting value, default value, steps (0: continuous), display)
// The key is the parameter's name in program files; kVoiceParam<key> is its index. The starting
// value is what the first program of a new instrument holds, the default what a reset restores.
// Display: kDisplayDefault AudioParamDefaultDisplayFunction, kDisplayPitch, kDisplayDetune,
// kDisplayPlusMinus (VcfPlusMinus), kDisplayFilterMode, kDisplayPitchBend, kDisplayOnOff (the
// general ones), kDisplayVcoWave, kDisplayVcfType, kDisplayLfoWave, kDisplaySlope (the modules').
// clang-format off
#define OV_SYNTH_PARAM_TABLE(X) \
    X(kVoiceParamOsc1Volume,        "Osc1Volume",        "Volume",              0.75f,       0.75f,       0,  kDisplayDefault)    /*   0 */ \
    X(kVoiceParamOsc1Pitch,         "Osc1Pitch",         "Pitch",               0.5f,        0.5f,        49, kDisplayPitch)      /*   1 */ \
    X(kVoiceParamOsc1Detune,        "Osc1Detune",        "Detune",              0.5f,        0.5f,        0,  kDisplayDetune)     /*   2 */ \
    X(kVoiceParamOsc1Wave,          "Osc1Wave",          "Wave",                0.0f,        0.0f,        20, kDisplayVcoWave)    /*   3 */ \
    X(kVoiceParamOsc1PW,            "Osc1PW",            "PW",                  0.5f,        0.5f,        0,  kDisplayDefault)    /*   4 */ \
    X(kVoiceParamOsc1FMdummy,       "Osc1FMdummy",       "FM",                  0.0f,        0.0f,        0,  kDisplayDefault)    /*   5 */ \
    X(kVoiceParamOsc2Volume,        "Osc2Volume",        "Volume",              0.75f,       0.75f,       0,  kDisplayDefault)    /*   6 */ \
    X(kVoiceParamOsc2Pitch,         "Osc2Pitch",         "Pitch",               0.5f,        0.5f,        49, kDisplayPitch)      /*   7 */ \
    X(kVoiceParamOsc2Detune,        "Osc2Detune",        "Detune",              0.51f,       0.5f,        0,  kDisplayDetune)     /*   8 */ \
    X(kVoiceParamOsc2Wave,          "Osc2Wave",          "Wave",                0.0f,        0.0f,        20, kDisplayVcoWave)    /*   9 */ \
    X(kVoiceParamOsc2PWdummy,       "Osc2PWdummy",       "PW",                  0.5f,        0.5f,        0,  kDisplayDefault)    /*  10 */ \
    X(kVoiceParamOscFM,             "OscFM",             "FM",                  0.0f,        0.0f,        0,  kDisplayDefault)    /*  11 */ \
    X(kVoiceParamOscMix,            "OscMix",            "Osc Mix",             0.5f,        0.5f,        0,  kDisplayDefault)    /*  12 */ \
    X(kVoiceParamOscRing,           "OscRing",           "Ring",                0.0f,        0.0f,        0,  kDisplayDefault)    /*  13 */ \
    X(kVoiceParamNoiseVol,          "NoiseVol",          "Noise",               0.0f,        0.0f,        0,  kDisplayDefault)    /*  14 */ \
    X(kVoiceParamVcfCutOff,         "VcfCutOff",         "Cutoff",              0.75f,       1.0f,        0,  kDisplayDefault)    /*  15 */ \
    X(kVoiceParamVcfResonance,      "VcfResonance",      "Resonance",           0.0f,        0.0f,        0,  kDisplayDefault)    /*  16 */ \
    X(kVoiceParamVcfEnvelope,       "VcfEnvelope",       "-> Cutoff",           0.5f,        0.5f,        0,  kDisplayPlusMinus)  /*  17 */ \
    X(kVoiceParamVcfType,           "VcfType",           "Type",                0.0f,        0.0f,        8,  kDisplayVcfType)    /*  18 */ \
    X(kVoiceParamVcfKeytrack,       "VcfKeytrack",       "Keytrack",            0.0f,        0.0f,        0,  kDisplayDefault)    /*  19 */ \
    X(kVoiceParamVcfVelocity,       "VcfVelocity",       "Velocity",            0.0f,        0.0f,        0,  kDisplayDefault)    /*  20 */ \
    X(kVoiceParamEnv2Attack,        "Env2Attack",        "Attack",              0.01f,       0.01f,       0,  kDisplayDefault)    /*  21 */ \
    X(kVoiceParamEnv2Decay,         "Env2Decay",         "Decay",               0.5f,        0.5f,        0,  kDisplayDefault)    /*  22 */ \
    X(kVoiceParamEnv2Sustain,       "Env2Sustain",       "Sustain",             0.2f,        0.2f,        0,  kDisplayDefault)    /*  23 */ \
    X(kVoiceParamEnv2Release,       "Env2Release",       "Release",             0.5f,        0.5f,        0,  kDisplayDefault)    /*  24 */ \
    X(kVoiceParamLfo1Frequence,     "Lfo1Frequence",     "Freq",                0.1f,        0.1f,        0,  kDisplayDefault)    /*  25 */ \
    X(kVoiceParamLfo1Wave,          "Lfo1Wave",          "Wave",                0.0f,        0.0f,        5,  kDisplayLfoWave)    /*  26 */ \
    X(kVoiceParamLfo1Delay,         "Lfo1Delay",         "Delay",               0.0f,        0.0f,        0,  kDisplayDefault)    /*  27 */ \
    X(kVoiceParamLfo1Sync,          "Lfo1Sync",          "Sync",                0.0f,        0.0f,        2,  kDisplayOnOff)      /*  28 */ \
    X(kVoiceParamLfo1Osc1Mod,       "Lfo1Osc1Mod",       "Osc1",                0.0f,        0.0f,        0,  kDisplayDefault)    /*  29 */ \
    X(kVoiceParamLfo1Osc2Mod,       "Lfo1Osc2Mod",       "Osc2",                0.0f,        0.0f,        0,  kDisplayDefault)    /*  30 */ \
    X(kVoiceParamLfo1PW1Mod,        "Lfo1PW1Mod",        "PW1",                 0.0f,        0.0f,        0,  kDisplayDefault)    /*  31 */ \
    X(kVoiceParamLfo1CutOffMod,     "Lfo1CutOffMod",     "CutOff",              0.0f,        0.0f,        0,  kDisplayDefault)    /*  32 */ \
    X(kVoiceParamLfo1AmpMod,        "Lfo1AmpMod",        "Amp",                 0.0f,        0.0f,        0,  kDisplayDefault)    /*  33 */ \
    X(kVoiceParamLfo1PanMod,        "Lfo1PanMod",        "Pan",                 0.0f,        0.0f,        0,  kDisplayDefault)    /*  34 */ \
    X(kVoiceParamLfo2Frequence,     "Lfo2Frequence",     "Freq",                0.1f,        0.1f,        0,  kDisplayDefault)    /*  35 */ \
    X(kVoiceParamLfo2Wave,          "Lfo2Wave",          "Wave",                0.0f,        0.0f,        5,  kDisplayLfoWave)    /*  36 */ \
    X(kVoiceParamLfo2Delay,         "Lfo2Delay",         "Delay",               0.0f,        0.0f,        0,  kDisplayDefault)    /*  37 */ \
    X(kVoiceParamLfo2Keymod,        "Lfo2Keymod",        "Keymod",              0.0f,        0.0f,        2,  kDisplayOnOff)      /*  38 */ \
    X(kVoiceParamLfo2Osc12Mod,      "Lfo2Osc12Mod",      "Osc 1-4",             0.0f,        0.0f,        0,  kDisplayDefault)    /*  39 */ \
    X(kVoiceParamLfo2FMMod,         "Lfo2FMMod",         "FM",                  0.0f,        0.0f,        0,  kDisplayDefault)    /*  40 */ \
    X(kVoiceParamLfo2RingMod,       "Lfo2RingMod",       "Ring",                0.0f,        0.0f,        0,  kDisplayDefault)    /*  41 */ \
    X(kVoiceParamLfo2OscMixMod,     "Lfo2OscMixMod",     "Osc Mix",             0.0f,        0.0f,        0,  kDisplayDefault)    /*  42 */ \
    X(kVoiceParamLfo2NoiseMod,      "Lfo2NoiseMod",      "Noise",               0.0f,        0.0f,        0,  kDisplayDefault)    /*  43 */ \
    X(kVoiceParamLfo2CutOffMod,     "Lfo2CutOffMod",     "CutOff",              0.0f,        0.0f,        0,  kDisplayDefault)    /*  44 */ \
    X(kVoiceParamEnv3Attack,        "Env3Attack",        "Attack",              0.01f,       0.01f,       0,  kDisplayDefault)    /*  45 */ \
    X(kVoiceParamEnv3Decay,         "Env3Decay",         "Decay",               0.5f,        0.5f,        0,  kDisplayDefault)    /*  46 */ \
    X(kVoiceParamEnv3Sustain,       "Env3Sustain",       "Sustain",             0.2f,        0.2f,        0,  kDisplayDefault)    /*  47 */ \
    X(kVoiceParamEnv3Release,       "Env3Release",       "Release",             0.5f,        0.5f,        0,  kDisplayDefault)    /*  48 */ \
    X(kVoiceParamEnv3VeloAttack,    "Env3VeloAttack",    "Velo->A",             0.0f,        0.0f,        0,  kDisplayDefault)    /*  49 */ \
    X(kVoiceParamEnv3Osc1Mod,       "Env3Osc1Mod",       "Osc1",                0.0f,        0.0f,        0,  kDisplayDefault)    /*  50 */ \
    X(kVoiceParamEnv3Osc2Mod,       "Env3Osc2Mod",       "Osc2",                0.0f,        0.0f,        0,  kDisplayDefault)    /*  51 */ \
    X(kVoiceParamEnv3NoiseMod,      "Env3NoiseMod",      "Noise",               0.0f,        0.0f,        0,  kDisplayDefault)    /*  52 */ \
    X(kVoiceParamEnv3FMMod,         "Env3FMMod",         "FM",                  0.0f,        0.0f,        0,  kDisplayDefault)    /*  53 */ \
    X(kVoiceParamEnv3RingMod,       "Env3RingMod",       "Ring",                0.0f,        0.0f,        0,  kDisplayDefault)    /*  54 */ \
    X(kVoiceParamEnv1Attack,        "Env1Attack",        "Attack",              0.01f,       0.01f,       0,  kDisplayDefault)    /*  55 */ \
    X(kVoiceParamEnv1Decay,         "Env1Decay",         "Decay",               0.5f,        0.5f,        0,  kDisplayDefault)    /*  56 */ \
    X(kVoiceParamEnv1Sustain,       "Env1Sustain",       "Sustain",             0.2f,        0.2f,        0,  kDisplayDefault)    /*  57 */ \
    X(kVoiceParamEnv1Release,       "Env1Release",       "Release",             0.5f,        0.5f,        0,  kDisplayDefault)    /*  58 */ \
    X(kVoiceParamEnv1VeloAttack,    "Env1VeloAttack",    "Velo->A",             0.0f,        0.0f,        0,  kDisplayDefault)    /*  59 */ \
    X(kVoiceParamGlide,             "Glide",             "Glide",               0.0f,        0.0f,        0,  kDisplayDefault)    /*  60 */ \
    X(kVoiceParamUnisono,           "Unisono",           "Unisono",             0.0f,        0.0f,        0,  kDisplayDefault)    /*  61 */ \
    X(kVoiceParamUnisonoDetune,     "UnisonoDetune",     "Unisono Detune",      0.7f,        0.7f,        0,  kDisplayDefault)    /*  62 */ \
    X(kVoiceParamUnisonoDelay,      "UnisonoDelay",      "Unisono Delay",       0.4f,        0.4f,        0,  kDisplayDefault)    /*  63 */ \
    X(kVoiceParamUnisonoPan,        "UnisonoPan",        "Unisono Pan",         0.8f,        0.8f,        0,  kDisplayDefault)    /*  64 */ \
    X(kVoiceParamExpression,        "Expression",        "Expression",          0.0f,        0.0f,        0,  kDisplayDefault)    /*  65 */ \
    X(kVoiceParamPitch,             "Pitch",             "Pitch",               0.5f,        0.5f,        0,  kDisplayDefault)    /*  66 */ \
    X(kVoiceParamWheelParam,        "WheelParam",        "Wheel Param",         0.015f,      0.015f,      0,  kDisplayDefault)    /*  67 */ \
    X(kVoiceParamXParam,            "XParam",            "X Param",             0.001f,      0.001f,      0,  kDisplayDefault)    /*  68 */ \
    X(kVoiceParamYParam,            "YParam",            "Y Param",             0.007f,      0.007f,      0,  kDisplayDefault)    /*  69 */ \
    X(kVoiceParamPitchBendInterval, "PitchBendInterval", "Pitch Bend Interval", 1.0f,        1.0f,        12, kDisplayPitchBend)  /*  70 */ \
    X(kVoiceParamOsc3OnOff,         "Osc3OnOff",         "Osc 3",               0.0f,        0.0f,        2,  kDisplayOnOff)      /*  71 */ \
    X(kVoiceParamOsc3Volume,        "Osc3Volume",        "Vol",                 0.0f,        0.0f,        0,  kDisplayDefault)    /*  72 */ \
    X(kVoiceParamOsc3Pitch,         "Osc3Pitch",         "Pitch",               0.5f,        0.5f,        49, kDisplayPitch)      /*  73 */ \
    X(kVoiceParamOsc3Detune,        "Osc3Detune",        "Detune",              0.5f,        0.5f,        0,  kDisplayDetune)     /*  74 */ \
    X(kVoiceParamOsc3Wave,          "Osc3Wave",          "Wave",                0.0f,        0.0f,        20, kDisplayVcoWave)    /*  75 */ \
    X(kVoiceParamOsc3PWdummy,       "Osc3PWdummy",       "PW",                  0.5f,        0.5f,        0,  kDisplayDefault)    /*  76 */ \
    X(kVoiceParamOsc3FMdummy,       "Osc3FMdummy",       "FM",                  0.0f,        0.0f,        0,  kDisplayDefault)    /*  77 */ \
    X(kVoiceParamOsc4OnOff,         "Osc4OnOff",         "Osc 4",               0.0f,        0.0f,        2,  kDisplayOnOff)      /*  78 */ \
    X(kVoiceParamOsc4Volume,        "Osc4Volume",        "Vol",                 0.0f,        0.0f,        0,  kDisplayDefault)    /*  79 */ \
    X(kVoiceParamOsc4Pitch,         "Osc4Pitch",         "Pitch",               0.5f,        0.5f,        49, kDisplayPitch)      /*  80 */ \
    X(kVoiceParamOsc4Detune,        "Osc4Detune",        "Detune",              0.5f,        0.5f,        0,  kDisplayDetune)     /*  81 */ \
    X(kVoiceParamOsc4Wave,          "Osc4Wave",          "Wave",                0.0f,        0.0f,        20, kDisplayVcoWave)    /*  82 */ \
    X(kVoiceParamOsc4PWdummy,       "Osc4PWdummy",       "PW",                  0.5f,        0.5f,        0,  kDisplayDefault)    /*  83 */ \
    X(kVoiceParamOsc4FMdummy,       "Osc4FMdummy",       "FM",                  0.0f,        0.0f,        0,  kDisplayDefault)    /*  84 */ \
    X(kVoiceParamVcf2CutOff,        "Vcf2CutOff",        "Cutoff",              0.75f,       1.0f,        0,  kDisplayDefault)    /*  85 */ \
    X(kVoiceParamVcf2Resonance,     "Vcf2Resonance",     "Resonance",           0.0f,        0.0f,        0,  kDisplayDefault)    /*  86 */ \
    X(kVoiceParamVcf2Envelope,      "Vcf2Envelope",      "Env2->C",             0.5f,        0.5f,        0,  kDisplayPlusMinus)  /*  87 */ \
    X(kVoiceParamVcf2Type,          "Vcf2Type",          "Type",                0.0f,        0.0f,        8,  kDisplayVcfType)    /*  88 */ \
    X(kVoiceParamVcf2Keytrack,      "Vcf2Keytrack",      "Keytrack",            0.0f,        0.0f,        0,  kDisplayDefault)    /*  89 */ \
    X(kVoiceParamVcf2Velocity,      "Vcf2Velocity",      "Velocity",            0.0f,        0.0f,        0,  kDisplayDefault)    /*  90 */ \
    X(kVoiceParamVcf2Envelope3,     "Vcf2Envelope3",     "Env3->C",             0.5f,        0.5f,        0,  kDisplayPlusMinus)  /*  91 */ \
    X(kVoiceParamFilterMode,        "FilterMode",        "Mode",                0.0f,        0.0f,        3,  kDisplayFilterMode) /*  92 */ \
    X(kVoiceParamFilterPan,         "FilterPan",         "FiltPan",             0.0f,        0.0f,        0,  kDisplayDefault)    /*  93 */ \
    X(kVoiceParamCutoffSync,        "CutoffSync",        "Cf Sync",             0.0f,        0.0f,        2,  kDisplayOnOff)      /*  94 */ \
    X(kVoiceParamCutoffDelta,       "CutoffDelta",       "Cf Delta",            0.5f,        0.5f,        0,  kDisplayPlusMinus)  /*  95 */ \
    X(kVoiceParamLfo3Frequence,     "Lfo3Frequence",     "Freq",                0.1f,        0.1f,        0,  kDisplayDefault)    /*  96 */ \
    X(kVoiceParamLfo3Wave,          "Lfo3Wave",          "Wave",                0.0f,        0.0f,        5,  kDisplayLfoWave)    /*  97 */ \
    X(kVoiceParamLfo3Delay,         "Lfo3Delay",         "Delay",               0.0f,        0.0f,        0,  kDisplayDefault)    /*  98 */ \
    X(kVoiceParamLfo3Sync,          "Lfo3Sync",          "Sync",                0.0f,        0.0f,        2,  kDisplayOnOff)      /*  99 */ \
    X(kVoiceParamLfo4Frequence,     "Lfo4Frequence",     "Freq",                0.1f,        0.1f,        0,  kDisplayDefault)    /* 100 */ \
    X(kVoiceParamLfo4Wave,          "Lfo4Wave",          "Wave",                0.0f,        0.0f,        5,  kDisplayLfoWave)    /* 101 */ \
    X(kVoiceParamLfo4Delay,         "Lfo4Delay",         "Delay",               0.0f,        0.0f,        0,  kDisplayDefault)    /* 102 */ \
    X(kVoiceParamLfo4Sync,          "Lfo4Sync",          "Sync",                0.0f,        0.0f,        2,  kDisplayOnOff)      /* 103 */ \
    X(kVoiceParamEnv4Attack,        "Env4Attack",        "Attack",              0.01f,       0.01f,       0,  kDisplayDefault)    /* 104 */ \
    X(kVoiceParamEnv4Decay,         "Env4Decay",         "Decay",               0.5f,        0.5f,        0,  kDisplayDefault)    /* 105 */ \
    X(kVoiceParamEnv4Sustain,       "Env4Sustain",       "Sustain",             0.2f,        0.2f,        0,  kDisplayDefault)    /* 106 */ \
    X(kVoiceParamEnv4Release,       "Env4Release",       "Release",             0.5f,        0.5f,        0,  kDisplayDefault)    /* 107 */ \
    X(kVoiceParamMat1Src,           "Mat1Src",           "Mat1Src",             0.02f,       0.02f,       0,  kDisplayDefault)    /* 108 */ \
    X(kVoiceParamMat1Dst1,          "Mat1Dst1",          "Mat1Dst1",            0.0f,        0.0f,        0,  kDisplayDefault)    /* 109 */ \
    X(kVoiceParamMat1Dst2,          "Mat1Dst2",          "Mat1Dst2",            0.0f,        0.0f,        0,  kDisplayDefault)    /* 110 */ \
    X(kVoiceParamMat1Dst3,          "Mat1Dst3",          "Mat1Dst3",            0.0f,        0.0f,        0,  kDisplayDefault)    /* 111 */ \
    X(kVoiceParamMat1Amount1,       "Mat1Amount1",       "Amount",              0.75f,       0.5f,        0,  kDisplayDefault)    /* 112 */ \
    X(kVoiceParamMat1Amount2,       "Mat1Amount2",       "Amount",              0.75f,       0.5f,        0,  kDisplayDefault)    /* 113 */ \
    X(kVoiceParamMat1Amount3,       "Mat1Amount3",       "Amount",              0.75f,       0.5f,        0,  kDisplayDefault)    /* 114 */ \
    X(kVoiceParamMat2Src,           "Mat2Src",           "Mat2Src",             0.02f,       0.02f,       0,  kDisplayDefault)    /* 115 */ \
    X(kVoiceParamMat2Dst1,          "Mat2Dst1",          "Mat2Dst1",            0.0f,        0.0f,        0,  kDisplayDefault)    /* 116 */ \
    X(kVoiceParamMat2Dst2,          "Mat2Dst2",          "Mat2Dst2",            0.0f,        0.0f,        0,  kDisplayDefault)    /* 117 */ \
    X(kVoiceParamMat2Dst3,          "Mat2Dst3",          "Mat2Dst3",            0.0f,        0.0f,        0,  kDisplayDefault)    /* 118 */ \
    X(kVoiceParamMat2Amount1,       "Mat2Amount1",       "Amount",              0.75f,       0.5f,        0,  kDisplayDefault)    /* 119 */ \
    X(kVoiceParamMat2Amount2,       "Mat2Amount2",       "Amount",              0.75f,       0.5f,        0,  kDisplayDefault)    /* 120 */ \
    X(kVoiceParamMat2Amount3,       "Mat2Amount3",       "Amount",              0.75f,       0.5f,        0,  kDisplayDefault)    /* 121 */ \
    X(kVoiceParamMat3Src,           "Mat3Src",           "Mat3Src",             0.02f,       0.02f,       0,  kDisplayDefault)    /* 122 */ \
    X(kVoiceParamMat3Dst1,          "Mat3Dst1",          "Mat3Dst1",            0.0f,        0.0f,        0,  kDisplayDefault)    /* 123 */ \
    X(kVoiceParamMat3Dst2,          "Mat3Dst2",          "Mat3Dst2",            0.0f,        0.0f,        0,  kDisplayDefault)    /* 124 */ \
    X(kVoiceParamMat3Dst3,          "Mat3Dst3",          "Mat3Dst3",            0.0f,        0.0f,        0,  kDisplayDefault)    /* 125 */ \
    X(kVoiceParamMat3Amount1,       "Mat3Amount1",       "Amount",              0.75f,       0.5f,        0,  kDisplayDefault)    /* 126 */ \
    X(kVoiceParamMat3Amount2,       "Mat3Amount2",       "Amount",              0.75f,       0.5f,        0,  kDisplayDefault)    /* 127 */ \
    X(kVoiceParamMat3Amount3,       "Mat3Amount3",       "Amount",              0.75f,       0.5f,        0,  kDisplayDefault)    /* 128 */ \
    X(kVoiceParamMat4Src,           "Mat4Src",           "Mat4Src",             0.02f,       0.02f,       0,  kDisplayDefault)    /* 129 */ \
    X(kVoiceParamMat4Dst1,          "Mat4Dst1",          "Mat4Dst1",            0.0f,        0.0f,        0,  kDisplayDefault)    /* 130 */ \
    X(kVoiceParamMat4Dst2,          "Mat4Dst2",          "Mat4Dst2",            0.0f,        0.0f,        0,  kDisplayDefault)    /* 131 */ \
    X(kVoiceParamMat4Dst3,          "Mat4Dst3",          "Mat4Dst3",            0.0f,        0.0f,        0,  kDisplayDefault)    /* 132 */ \
    X(kVoiceParamMat4Amount1,       "Mat4Amount1",       "Amount",              0.75f,       0.5f,        0,  kDisplayDefault)    /* 133 */ \
    X(kVoiceParamMat4Amount2,       "Mat4Amount2",       "Amount",              0.75f,       0.5f,        0,  kDisplayDefault)    /* 134 */ \
    X(kVoiceParamMat4Amount3,       "Mat4Amount3",       "Amount",              0.75f,       0.5f,        0,  kDisplayDefault)    /* 135 */ \
    X(kVoiceParamEnv1Slope,         "Env1Slope",         "Env1Slope",           0.33333334f, 0.33333334f, 4,  kDisplaySlope)      /* 136 */ \
    X(kVoiceParamEnv2Slope,         "Env2Slope",         "Env2Slope",           0.33333334f, 0.33333334f, 4,  kDisplaySlope)      /* 137 */ \
    X(kVoiceParamEnv3Slope,         "Env3Slope",         "Env3Slope",           0.33333334f, 0.33333334f, 4,  kDisplaySlope)      /* 138 */ \
    X(kVoiceParamEnv4Slope,         "Env4Slope",         "Env4Slope",           0.33333334f, 0.33333334f, 4,  kDisplaySlope)      /* 139 */ \
    X(kVoiceParamSynthVolume,       "SynthVolume",       "Volume",              0.75f,       0.75f,       0,  kDisplayDefault)    /* 140 */ \
    X(kVoiceParamSynthPan,          "SynthPan",          "Pan",                 0.5f,        0.5f,        0,  kDisplayDefault)    /* 141 */
// clang-format on

// Index constants of the voice parameters, named after their keys.
enum OVSynthParam : int32_t { OV_SYNTH_PARAM_TABLE(ORVO_PARAM_INDEX) kVoiceParamCount };
// The count is the enumerator that follows the last row's constant, so it equals the number of
// rows in the table and rises or falls by one with each row added or removed. A row that is added
// or lost by accident stops the build here, and a deliberate change has to alter this number too.
// The check sees only the total: two rows that change places, or one row put in for another, still
// give 142. The hand-written numbers at the ends of the rows are plain comments that nothing
// compares with the constants, so they must be kept in step by hand.
static_assert(kVoiceParamCount == 142, "the voice group has 142 parameters");
// These are the last two rows, so pinning them also guards the rows before them against a shift.
// If a row were inserted at index 100 and the count above raised to 143, SynthVolume would move to
// 141 and SynthPan to 142, and this line would still stop the build. A new row placed after
// SynthPan leaves both numbers as they are and needs only the new count. Rows that swap places
// below 140 pass both checks, although each of their constants then names a different index, so
// the order of existing rows has to be kept by whoever edits the table.
static_assert(kVoiceParamSynthVolume == 140 && kVoiceParamSynthPan == 141, "stored programs rely on these");

// The row of voice parameter idx (0 .. kVoiceParamCount - 1).
const AudioParamSpec& synthParamSpec(int32_t idx);

// Defines group as "OVSynthParamGroup" with the table's 142 parameters, unless it is already
// defined (then it is left as it is: the first voice of an instrument defines the shared group).
void defineOVSynthParamGroup(AudioParamGroup& group);

// The matrix slots' parameters: slot s (0..3) has its source at Mat<s+1>Src, its destinations
// d (0..2) at Mat<s+1>Dst<d+1> and its amounts at Mat<s+1>Amount<d+1>.
constexpr int32_t kVoiceParamsPerMatSlot = 7;
// The source is the first row of a slot's block, so stepping by the block size from slot 0's
// source reaches the others: slots 0, 1, 2 and 3 give 108, 115, 122 and 129. The slot is not
// checked, and a wrong one still gives a plausible index. Slot 4 gives 136, which is Env1Slope,
// and slot -1 gives 101, which is Lfo4Wave, so a caller must stay within 0..3. The result is a
// plain int32_t, not an OVSynthParam, because it is computed and not one of the named constants.
constexpr int32_t ovMatSrcParam(int32_t slot) { return kVoiceParamMat1Src + kVoiceParamsPerMatSlot * slot; }
// Within a block the source is at offset 0, the three destinations at offsets 1 to 3 and the three
// amounts at offsets 4 to 6. The sum therefore relies on the Dst rows of a slot standing next to
// each other in the table, in the order of d. A d of 3 would not fail: it runs on into the
// amounts, so slot 0 with d 3 gives 112, Mat1Amount1. Both arguments count from 0 while the names
// in the table count from 1, so slot 0 with d 0 means Mat1Dst1.
constexpr int32_t ovMatDstParam(int32_t slot, int32_t d) {
    // The base is slot 0's first destination, index 109; the slot moves it by whole blocks and d
    // by single rows. For slot 2 and d 1 this is 109 + 7 * 2 + 1 = 124, which is Mat3Dst2.
    // Starting from the named constant and not from a literal lets the whole matrix section move
    // in the table without a change here, as long as the inner layout of the blocks stays the
    // same.
    return kVoiceParamMat1Dst1 + kVoiceParamsPerMatSlot * slot + d;
}
// The same slot and d that select a destination select the amount belonging to it, always three
// rows further on: slot 0 with d 0 has its destination at 109 and its amount at 112. Code that
// walks a slot can thus use one loop over d for both. The amounts close the block, so a d of 3
// leaves the slot altogether: for slot 0 it gives 115, the source of slot 1, and for slot 3 it
// gives 136, Env1Slope. As with the destinations, keeping d within 0..2 is up to the caller.
constexpr int32_t ovMatAmountParam(int32_t slot, int32_t d) {
    // For slot 1 and d 2 this is 112 + 7 * 1 + 2 = 121, which is Mat2Amount3. The amount rows
    // differ from the source and destination rows in that their starting value, 0.75, is not their
    // default, 0.5, so an index that is off by a row or more can also pick up different values on
    // a reset.
    return kVoiceParamMat1Amount1 + kVoiceParamsPerMatSlot * slot + d;
}
// The last slot with the last d is the farthest each formula reaches, so an error in the block
// size shows most strongly there: the sums are 108 + 21 = 129, 109 + 21 + 2 = 132 and 112 + 21 + 2
// = 135. A block size of 6 would give 126 for the source and stop the build. The functions have to
// be constexpr to be called here. Slots 1 and 2 are not compared, so two rows exchanged inside one
// of them, such as Mat2Dst1 and Mat2Dst2, would pass unnoticed; an extra row in either would move
// slot 3 and be caught.
static_assert(ovMatSrcParam(3) == kVoiceParamMat4Src && ovMatDstParam(3, 2) == kVoiceParamMat4Dst3 &&
                  ovMatAmountParam(3, 2) == kVoiceParamMat4Amount3,
              "the matrix slots are laid out in blocks of 7");

// Whether filter 2's cutoff follows filter 1's at the offset "CutoffDelta", for a value of
// "CutoffSync": the voice's reading of the switch, which the editor's cutoff knob follows too.
constexpr bool ovCutoffSyncOn(float cutoffSync) { return cutoffSync > 0.01f; }

// The instrument's unison answers from its voice group. Each is computed in float as the value
// is stored (int(0.7f * 10) is 7; in double it would be 6) and limited to its range for any value.
int32_t ovUnisono(const AudioParamGroup& voice);        // copies per key, 1..4: int(p * 3 + 1.01)
// The cast comes before the multiplication by 100, so the delay moves in steps of 100 samples: the
// default 0.4 gives 4 and then 400, and 0.45 gives 400 as well. The performer multiplies the delay
// by the copy's number, so four copies at 400 start at 0, 400, 800 and 1200 samples after the key.
// It asks again for the on, update and off events of a key, so a value changed while the key is
// held applies to the events queued afterwards. For a single copy it does not ask and uses 0. The
// delay is never negative, so copy times never run backwards.
int32_t ovUnisonoDelay(const AudioParamGroup& voice);   // samples between copies, int(p * 10) * 100: 0..1000
float ovUnisonoPan(const AudioParamGroup& voice);       // pan spread, int(p * 10) * 0.1: 0..1
// The step is added once per copy number to a factor of 1, so the first copy keeps the key's own
// pitch and the others lie above it, none below. The default 0.7 gives 7 and then 0.007, and four
// copies get the factors 1, 1.007, 1.014 and 1.021; with the product taken in double the step
// would be 0.006. At the limit of 0.01 the fourth copy reaches 1.03. The steps add up and are not
// multiplied together. Values below 0.1 are cut to 0, so the copies then share one pitch and
// differ only by their delay and pan.
float ovUnisonoDetune(const AudioParamGroup& voice);    // pitch factor step, int(p * 10) * 0.001: 0..0.01

}  // namespace orvo
