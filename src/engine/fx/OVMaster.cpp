// The master section of a synthesizer instrument.
#include "engine/fx/OVMaster.h"

#include "engine/core/DenormalGuard.h"
#include "engine/core/SaturatingIndex.h"

namespace orvo {

namespace {
// A bypass switch is off from this value on; 0.5 itself is off.
constexpr float kSwitchOff = 0.5f;
}  // namespace

// The table pointer and length are read from the store once, here, so the wave must already be
// selected when the section is built.
OVMaster::OVMaster(float rate, int16_t numChannels, uint32_t maxFrames, AudioParamGroup* group,
                   const AudioTime* clock, WaveTable* modulationWave)
    : OVMaster(rate, numChannels, maxFrames, group, clock, modulationWaveOf(modulationWave)) {}

// The stages are built before the body defines the group, so a stage constructor may keep the
// group pointer and its indices but must not count on parameter values being there yet.
OVMaster::OVMaster(float rate, int16_t numChannels, uint32_t /*maxFrames*/, AudioParamGroup* group,
                   const AudioTime* clock, ModulationWave wave)
    : distortion(rate, numChannels, group, kMasterParamDistortionDrive, kMasterParamDistortionDryWet),
      chorus(rate, numChannels, group, kMasterParamChorusDepth, kMasterParamChorusSpeed, wave),
      delay(rate, numChannels, group, kMasterParamDelayLeft, kMasterParamDelayRight, kMasterParamDelayFeedback,
            kMasterParamDelayXFeedback, kMasterParamDelayHiCut, kMasterParamDelayMix, kMasterParamDelaySync,
            kMasterParamDelayLeftSync, kMasterParamDelayRightSync, kMasterParamDelayDecouple, clock),
      clip(rate, numChannels, group),
      eq(rate, numChannels, group, kMasterParamLowShelfFreq, kMasterParamLowShelfGain, kMasterParamHighShelfFreq,
         kMasterParamHighShelfGain, kMasterParamPeak1Freq, kMasterParamPeak1Gain, kMasterParamPeak1Q,
         kMasterParamPeak2Freq, kMasterParamPeak2Gain, kMasterParamPeak2Q),
      reverb(rate, numChannels, group, kMasterParamReverbSize, kMasterParamReverbDamp, kMasterParamReverbDry,
             kMasterParamReverbWet, kMasterParamReverbWidth, kMasterParamReverbMode),
      phaser(rate, numChannels, group, kMasterParamPhaserSpeed, kMasterParamPhaserFeedback, kMasterParamPhaserQ,
             kMasterParamPhaserPhase, kMasterParamPhaserDepth, kMasterParamPhaserDryWet, wave),
      flanger(rate, numChannels, group, kMasterParamFlangerSpeed, kMasterParamFlangerDepth,
              kMasterParamFlangerCenter, kMasterParamFlangerFeedback, kMasterParamFlangerDryWet,
              kMasterParamFlangerPhase, wave) {
    sampleRate = rate;
    channels = numChannels;
    paramGroup = group;
    ORVO_ASSERT(group != nullptr);
    defineOVMasterParamGroup(*group);
    // A group that was already defined is left as it is, so this catches one with a different
    // number of parameters, on which the stages' fixed indices would miss.
    ORVO_ASSERT(group->getNumParams() == kMasterParamCount);
}

// The 0.01 keeps a stored value that lies a hair under a step from truncating to the mode below:
// 0.5 gives 1.01 and the flanger, 1.0 gives 2.01 and the chorus, while 0.49 gives 0.99 and still
// the phaser.
OVMaster::ModulationMode OVMaster::modulationMode(float pfcMode) {
    return static_cast<ModulationMode>(toIndex(unitValue(pfcMode) * 2.0f + 0.01f, 3));
}

bool OVMaster::isBypassed(float bypass) { return unitValue(bypass) >= kSwitchOff; }

bool OVMaster::isOff(int32_t idx) const { return isBypassed(paramGroup->param(idx).getValue()); }

void OVMaster::calc(float* buffer, uint32_t frames, int32_t quality) {
    // Must stay a named local ahead of the stages, since its scope covers them all; decaying
    // feedback tails would otherwise sink into denormals, which are slow to compute.
    const ScopedFlushDenormals flushDenormals;
    if (!isOff(kMasterParamShaperBypass)) distortion.calc(buffer, frames, quality);
    if (!isOff(kMasterParamPFCBypass)) {
        // Only the selected stage advances; the other two keep their phases and line contents and
        // resume from them when selected again.
        switch (modulationMode(paramGroup->param(kMasterParamPFCMode).getValue())) {
            case ModulationMode::kPhaser: phaser.calc(buffer, frames, quality); break;
            case ModulationMode::kFlanger: flanger.calc(buffer, frames, quality); break;
            case ModulationMode::kChorus: chorus.calc(buffer, frames, quality); break;
        }
    }
    // The same clip object runs twice per chunk, so any state added to it would be shared by both
    // places in the chain.
    clip.calc(buffer, frames, quality);
    delay.calc(buffer, frames, quality);
    if (!isOff(kMasterParamEQBypass))
        eq.calc(buffer, frames, quality);
    else
        eq.forceDesign();  // designs what changed meanwhile once it runs again
    // Bypassing cuts the tail at once and passes the signal unscaled instead of through the
    // reverb's dry gain; what the filters still hold sounds on when the stage returns.
    if (!isOff(kMasterParamReverbBypass)) reverb.calc(buffer, frames, quality);
    // The equaliser's boosts and the sum of dry and wet reverb can raise the level again after the
    // first clip.
    clip.calc(buffer, frames, quality);
}

}  // namespace orvo
