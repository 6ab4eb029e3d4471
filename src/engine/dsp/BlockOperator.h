// The common base of the voice's signal modules (oscillators, filters): inputs, derived values,
// running state and table pointers handed to the voice's block renderer.
//
// A module reads its parameters through input pointers that its owner wires after
// construction; calcVars turns them (and the note) into vars and tables; the voice's control
// step reads the vars, and its block renderer runs the per-frame work from the state and tables
// (taken and written back through each module's beginRender and endRender). All arrays are
// allocated at construction and zero-filled, so a module is valid (if silent) once constructed.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/OrvoAssert.h"

namespace orvo {

class AudioParam;

class BlockOperator {
public:
    BlockOperator(int32_t inputCount, int32_t varCount, int32_t stateCount, int32_t tableCount);
    virtual ~BlockOperator();
    BlockOperator(const BlockOperator&) = delete;
    BlockOperator& operator=(const BlockOperator&) = delete;

    // Recomputes vars (and tables) from the inputs and the note.
    virtual void calcVars() = 0;
    // Starts a note: stores the three values, zeroes the state, calls calcVars.
    virtual void init(float sampleRate, float frequency, float velocity);
    // Marks the module as a master-section module and starts it with frequency and velocity 0.
    virtual void initMaster(float sampleRate);
    // Retunes to a new note frequency (frequency > 0) and velocity; a frequency of 0 or less
    // (or NaN) changes no note value and does what applyChangedInputs does.
    virtual void update(float frequency, float velocity) = 0;
    // Recomputes what depends on the inputs whose parameters were written since the last render
    // chunk (the voice calls it once per render call); nothing when none of them was.
    virtual void applyChangedInputs() = 0;

    // Wires input idx to a parameter (not owned; it outlives the module).
    void setInput(int32_t idx, AudioParam* param) {
        ORVO_ASSERT(idx >= 0 && idx < inputCount);
        inputs[idx] = param;
    }
    AudioParam* getInput(int32_t idx) const {
        ORVO_ASSERT(idx >= 0 && idx < inputCount);
        return inputs[idx];
    }

    float* getVars() { return vars.get(); }
    const float* getVars() const { return vars.get(); }
    float* getState() { return state.get(); }
    const float* getState() const { return state.get(); }
    const float* const* getTables() const { return tables.get(); }

    int32_t getInputCount() const { return inputCount; }
    int32_t getVarCount() const { return varCount; }
    int32_t getStateCount() const { return stateCount; }
    int32_t getTableCount() const { return tableCount; }
    float getFrequency() const { return frequency; }
    float getVelocity() const { return velocity; }
    float getSampleRate() const { return sampleRate; }
    bool isMaster() const { return master; }

protected:
    // The value of a wired input (an unwired input is a wiring fault of the owner).
    float inputValue(int32_t idx) const;
    // Whether a wired input's parameter was written since the last render chunk.
    bool inputChanged(int32_t idx) const;

    float frequency = 0.0f;
    float velocity = 0.0f;
    float sampleRate = 44100.0f;
    std::unique_ptr<AudioParam*[]> inputs;
    std::unique_ptr<float[]> vars;
    std::unique_ptr<float[]> state;
    std::unique_ptr<const float*[]> tables;
    int32_t inputCount = 0;
    int32_t varCount = 0;
    int32_t stateCount = 0;
    int32_t tableCount = 0;
    bool master = false;
};

}  // namespace orvo
