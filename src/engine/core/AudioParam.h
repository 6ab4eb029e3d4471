// The parameter model: one normalised parameter, a named group of them, display functions,
// parameter addresses and the coded parameter reference.
//
// Every sound-shaping value is an AudioParam with a float value in 0..1. Groups of parameters
// make up programs (AudioProgram). Writers (the rack, under the engine lock) set the changed
// flag; voices and effects read it during the next chunk and the render loop clears it after.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/core/OrvoAssert.h"

namespace orvo {

// Writes the display text of a value (at most 255 characters, terminated) into a caller's buffer.
using AudioParamDisplayFunction = void (*)(float value, char* buffer);
constexpr int kDisplayBufferSize = 256;

// Instrument slots of the engine.
constexpr int kMaxInstruments = 3;

inline void checkInstrumentIndex(int idx) { ORVO_ASSERT(idx >= 0 && idx < kMaxInstruments); }

void AudioParamDefaultDisplayFunction(float value, char* buffer);
void PitchDisplayFunction(float value, char* buffer);
void DetuneDisplayFunction(float value, char* buffer);
void VcfPlusMinusDisplayFunction(float value, char* buffer);
void FilterModeDisplayFunction(float value, char* buffer);
void PitchBendDisplayFunction(float value, char* buffer);
void OnOffDisplayFunction(float value, char* buffer);

class AudioParam {
public:
    AudioParam() = default;
    AudioParam(const AudioParam&) = delete;
    AudioParam& operator=(const AudioParam&) = delete;

    // Sets what a group's definer fixes: default (also value and second value), key, label,
    // steps (0 for a continuous parameter) and display function; raises changed.
    void define(float defaultValue, const char* key, const char* label, int32_t steps = 0,
                AudioParamDisplayFunction display = AudioParamDefaultDisplayFunction);
    // Gives the parameter a zero-filled data blob of len bytes.
    void defineData(int32_t len);

    float getValue() const { return value; }
    float getPrevValue() const { return prevValue; }
    float getDefaultValue() const { return defaultValue; }
    float getSecondValue() const { return secondValue; }
    bool isChanged() const { return changed; }
    bool isDiscrete() const { return discrete; }
    int32_t getSteps() const { return steps; }
    const char* getKey() const { return key; }
    const char* getLabel() const { return label; }
    AudioParamDisplayFunction getDisplayFunction() const { return displayFunction; }
    uint8_t* getData() const { return data.get(); }
    int32_t getDataLen() const { return dataLen; }

    void setValue(float v) {
        prevValue = value;
        value = v;
        changed = true;
    }
    void setSecondValue(float v) { secondValue = v; }
    void clearChanged() { changed = false; }
    void setChanged() { changed = true; }

    // The position of a discrete value: int((steps - 1) * value + 0.001), limited to 0 .. steps - 1.
    int32_t getStepFromValue() const;
    // Moves one position up or down on the step grid; a value off the grid moves to the
    // neighbouring grid position of its step, so the value stays in 0..1.
    void stepUp();
    void stepDown();
    void display(char* buffer) const { displayFunction(value, buffer); }
    // previous := value, value := default, changed; a data blob is zero-filled.
    void resetToDefault();

    // Replaces the blob's bytes; the length must be the blob's own.
    void setData(const uint8_t* bytes, int32_t len);
    // Copies definition, value and blob of another parameter into this one (program copies).
    void copyDefinitionFrom(const AudioParam& src);

private:
    float value = 0.0f;
    float prevValue = 0.0f;
    float defaultValue = 0.0f;
    float secondValue = 0.0f;
    bool changed = false;
    bool discrete = false;
    const char* key = "";
    const char* label = "";
    int32_t steps = 0;
    AudioParamDisplayFunction displayFunction = AudioParamDefaultDisplayFunction;
    std::unique_ptr<uint8_t[]> data;
    int32_t dataLen = 0;
};

class AudioParamGroup {
public:
    AudioParamGroup() = default;
    AudioParamGroup(const AudioParamGroup&) = delete;
    AudioParamGroup& operator=(const AudioParamGroup&) = delete;

    // Allocates the parameter array once; the definer then fills every parameter and calls
    // setInitialized. A definer that finds the group initialised leaves it as it is.
    void allocate(int32_t count, const char* groupName);
    // Marks the group defined and checks once whether its keys are unique, which lets findParam
    // try a hint first.
    void setInitialized();
    // The same for a group whose definitions were copied from src: it takes src's check.
    void setInitializedAsCopyOf(const AudioParamGroup& src);
    bool isInitialized() const { return initialized; }

    int32_t getNumParams() const { return numParams; }
    const char* getName() const { return name; }
    AudioParam& param(int32_t idx) {
        ORVO_ASSERT(idx >= 0 && idx < numParams);
        return params[idx];
    }
    const AudioParam& param(int32_t idx) const {
        ORVO_ASSERT(idx >= 0 && idx < numParams);
        return params[idx];
    }
    // The first parameter with this file key, or null. When the keys are unique, the one at hint
    // is tried first: a program file lists a group's parameters in index order.
    AudioParam* findParam(const char* key, int32_t hint = -1);

    void clearChangedFlags();

private:
    int32_t numParams = 0;
    std::unique_ptr<AudioParam[]> params;
    bool initialized = false;
    bool uniqueKeys = false;  // no two parameters share a key
    const char* name = "";
};

// One row of a group's parameter table: the parameter at index, its definition, and the value
// it starts with (which may differ from its default).
struct AudioParamSpec {
    int32_t index;
    const char* key;
    const char* label;
    float initial;
    float defaultValue;
    int32_t steps;  // 0 for a continuous parameter
    AudioParamDisplayFunction display;
};

// Every group writes its table once, as a list macro of rows in index order:
//   X(index constant, key, label, initial value, default value, steps, display function)
// Expanded with ORVO_PARAM_INDEX inside the group's enum, the list declares the index constants,
// each one its row's position; expanded with ORVO_PARAM_ROW, it gives the AudioParamSpec rows.
#define ORVO_PARAM_INDEX(index, key, label, initial, defaultValue, steps, display) index,
#define ORVO_PARAM_ROW(index, key, label, initial, defaultValue, steps, display) \
    AudioParamSpec{index, key, label, initial, defaultValue, steps, display},

// True when every row of table sits at its own index and no two rows share a key; each group
// asserts it of its table at compile time.
template <size_t N>
constexpr bool isWellFormedParamTable(const AudioParamSpec (&table)[N]) {
    for (size_t i = 0; i < N; ++i) {
        if (table[i].index != static_cast<int32_t>(i)) return false;
        for (size_t j = 0; j < i; ++j)
            if (std::string_view(table[i].key) == std::string_view(table[j].key)) return false;
    }
    return true;
}

// The one definer of every parameter group: defines group as name with the count rows of table
// (row i at index i), unless it is already defined: then it is left as it is, so the first of
// several definers defines a shared group.
void defineParamGroup(AudioParamGroup& group, const char* name, const AudioParamSpec* table, int32_t count);

// Parameter address: index in its group, group in its program (0 voice, 1 master, 2 auto-play),
// instrument slot (0 .. kMaxInstruments - 1; screens use -1 for the current one).
struct AudioParamAddress {
    int32_t paramIdx = 0;
    int32_t groupIdx = 0;
    int32_t instrument = 0;
};

// Coded parameter reference: parameter i (0..499) of group g (0 or 1) stored in one value.
struct CodedParamRef {
    int32_t index = 0;
    int32_t group = 0;
};
float encodeParamRef(int32_t index, int32_t group);
CodedParamRef decodeParamRef(float value);

}  // namespace orvo
