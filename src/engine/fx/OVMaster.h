// The master section of a synthesizer instrument: its effect stages in their fixed order.
//
// How it works: once per render chunk, after the instrument's voices, calc runs on the
// instrument's buffer in place: distortion, one of phaser, flanger or chorus, the soft clip,
// the delay (always), the equaliser, the reverb and the soft clip again. A stage whose bypass
// value is 0.5 or more is not run at all, so its state stays frozen until it runs again; the
// equaliser is told to design afresh when it returns, so changes made while it was off are
// heard. The section defines the program's group 1 (the master parameters), which its stages
// read by index. Flush-to-zero and denormals-are-zero are on for the extent of calc.
#pragma once

#include <cstdint>

#include "engine/core/AudioGenerator.h"
#include "engine/fx/Clip.h"
#include "engine/fx/Delay.h"
#include "engine/fx/Distortion.h"
#include "engine/fx/EQ.h"
#include "engine/fx/ModulationStages.h"
#include "engine/fx/OVMasterParams.h"
#include "engine/fx/Reverb.h"

namespace orvo {

class AudioTime;
class WaveTable;

class OVMaster : public AudioGenerator {
public:
    // The modulation stage that a stored PFCMode value selects: int(p * 2 + 0.01).
    enum class ModulationMode : int32_t { kPhaser = 0, kFlanger = 1, kChorus = 2 };

    // group: group 1 of the instrument's edit program, defined here unless already defined;
    // clock: the instrument's tempo clock (not owned); modulationWave: the instrument's store
    // with wave 2 (the triangle) selected. The largest chunk is not needed. The reverb requires
    // 44,100 Hz and 2 channels.
    OVMaster(float sampleRate, int16_t channels, uint32_t maxFrames, AudioParamGroup* group, const AudioTime* clock,
             WaveTable* modulationWave);
    OVMaster(float sampleRate, int16_t channels, uint32_t maxFrames, AudioParamGroup* group, const AudioTime* clock,
             ModulationWave modulationWave);

    void calc(float* buffer, uint32_t frames, int32_t quality) override;

    static ModulationMode modulationMode(float pfcMode);
    // Whether a stored bypass value switches its stage off: 0.5 or more (NaN counts as 0, on).
    static bool isBypassed(float bypass);

    const Distortion& getDistortion() const { return distortion; }
    const Chorus& getChorus() const { return chorus; }
    const Delay& getDelay() const { return delay; }
    const EQ& getEQ() const { return eq; }
    const Reverb& getReverb() const { return reverb; }
    const Phaser& getPhaser() const { return phaser; }
    const Flanger& getFlanger() const { return flanger; }

private:
    // Whether the bypass switch at idx switches its stage off.
    bool isOff(int32_t idx) const;

    Distortion distortion;
    Chorus chorus;
    Delay delay;
    Clip clip;
    EQ eq;
    Reverb reverb;
    Phaser phaser;
    Flanger flanger;
};

}  // namespace orvo
