// The common base of the voice's signal modules.
#include "engine/dsp/BlockOperator.h"

#include <algorithm>

#include "engine/core/AudioParam.h"

namespace orvo {

// Allocates a module's arrays and runs the note start that derived modules share. Each array gets
// at least one element, so a count of 0 still yields a usable pointer, while the stored counts
// stay as passed. init ends in the derived calcVars, so inputs it reads must be wired first.
BlockOperator::BlockOperator(int32_t inputCount, int32_t varCount, int32_t stateCount, int32_t tableCount)
    : inputs(std::make_unique<AudioParam*[]>(static_cast<size_t>(std::max(inputCount, 1)))),
      vars(std::make_unique<float[]>(static_cast<size_t>(std::max(varCount, 1)))),
      state(std::make_unique<float[]>(static_cast<size_t>(std::max(stateCount, 1)))),
      tables(std::make_unique<const float*[]>(static_cast<size_t>(std::max(tableCount, 1)))),
      inputCount(inputCount),
      varCount(varCount),
      stateCount(stateCount),
      tableCount(tableCount) {
    ORVO_ASSERT(inputCount >= 0 && varCount >= 0 && stateCount >= 0 && tableCount >= 0);
}

BlockOperator::~BlockOperator() = default;

void BlockOperator::init(float sampleRate, float frequency, float velocity) {
    this->sampleRate = sampleRate;
    this->frequency = frequency;
    this->velocity = velocity;
    std::fill(state.get(), state.get() + stateCount, 0.0f);
    // Comes last because the derived calcVars may read the rate and note stored above.
    calcVars();
}

void BlockOperator::initMaster(float sampleRate) {
    // Set before init so that calcVars already sees the module as a master one.
    master = true;
    init(sampleRate, 0.0f, 0.0f);
}

float BlockOperator::inputValue(int32_t idx) const {
    const AudioParam* p = getInput(idx);
    // getInput checks only the range; an input never wired is still null here.
    ORVO_ASSERT(p != nullptr);
    return p->getValue();
}

bool BlockOperator::inputChanged(int32_t idx) const {
    const AudioParam* p = getInput(idx);
    ORVO_ASSERT(p != nullptr);
    return p->isChanged();
}

}  // namespace orvo
