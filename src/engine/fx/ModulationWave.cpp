// The modulation wave of the phaser, flanger and chorus, taken from a wave store.
#include "engine/fx/ModulationStages.h"
#include "engine/dsp/WaveTable.h"

namespace orvo {

ModulationWave modulationWaveOf(WaveTable* wave) {
    ORVO_ASSERT(wave != nullptr);
    ModulationWave w;
    w.table = wave->getTable(0);
    w.length = wave->getTableLen(0);
    return w;
}

}  // namespace orvo
