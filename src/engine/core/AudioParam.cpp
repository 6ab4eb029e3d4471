// The parameter model and the general display functions.
#include "engine/core/AudioParam.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/NumberText.h"
#include "engine/core/SaturatingIndex.h"

namespace orvo {

// Formats normalised values as text and carries out the defining, stepping, copying and looking up
// of parameters. A group is built in a fixed order: allocate, define each parameter, then
// setInitialized, whose key check decides whether findParam may use its hint. Changes of value go
// through setValue, which keeps the previous value and raises the changed flag; the flag stays up
// until clearChangedFlags. The display functions write at most kDisplayBufferSize bytes, so the
// caller's buffer must be that large.
void AudioParamDefaultDisplayFunction(float value, char* buffer) {
    formatFixed(buffer, kDisplayBufferSize, value, 2);
}

void PitchDisplayFunction(float value, char* buffer) {
    // Splits 0..1 into 49 equal slots for -24 to 24: 0.5 gives 24 - 24 = 0. Only the value 1.0
    // reaches 49 - 24 = 25, hence the limit below.
    int64_t n = static_cast<int64_t>(truncToInt(value * 49.0f)) - 24;
    if (n > 24) n = 24;
    std::snprintf(buffer, kDisplayBufferSize, "%lld ht", static_cast<long long>(n));
}

void DetuneDisplayFunction(float value, char* buffer) {
    // Adding 0.5 before truncating rounds to the nearest cent: 0.5 shows 0, 0 shows -50 and 1
    // shows 50.
    const int64_t n = static_cast<int64_t>(truncToInt(value * 100.0f + 0.5f)) - 50;
    std::snprintf(buffer, kDisplayBufferSize, "%lld c", static_cast<long long>(n));
}

void VcfPlusMinusDisplayFunction(float value, char* buffer) {
    formatFixed(buffer, kDisplayBufferSize, 2.0f * value - 1.0f, 2);
}

void FilterModeDisplayFunction(float value, char* buffer) {
    static const char* const kModes[3] = {"ser", "par", "splt"};
    double m = std::floor(3.0f * value);
    // A value of 1.0 gives 3, one past the table, and is clamped to the last name.
    std::snprintf(buffer, kDisplayBufferSize, "%s", kModes[clampIndex(truncToInt(m), 3)]);
}

void PitchBendDisplayFunction(float value, char* buffer) {
    // Maps 0..1 to 1..12. The extra 0.001 keeps a grid value such as 2/11 from truncating to 2
    // instead of 3 after float rounding.
    int32_t n = truncToInt(11.0f * value + 1.001f);
    std::snprintf(buffer, kDisplayBufferSize, "Pitch Bend Interval %d", n);
}

void OnOffDisplayFunction(float value, char* buffer) {
    std::snprintf(buffer, kDisplayBufferSize, "%s", value > 0.5f ? "on" : "off");
}

// Keeps the key and label pointers without copying the text, so the strings must outlive the
// parameter.
void AudioParam::define(float def, const char* k, const char* l, int32_t n, AudioParamDisplayFunction f) {
    value = def;
    secondValue = def;
    defaultValue = def;
    key = k;
    label = l;
    discrete = n > 0;
    steps = n;
    displayFunction = f ? f : AudioParamDefaultDisplayFunction;
    changed = true;
}

void AudioParam::defineData(int32_t len) {
    ORVO_ASSERT(len > 0);
    data = std::make_unique<uint8_t[]>(static_cast<size_t>(len));
    dataLen = len;
}

int32_t AudioParam::getStepFromValue() const {
    ORVO_ASSERT(discrete && steps > 1);
    // More than one step is required because the step methods divide by steps - 1. With 5 steps,
    // 0.6 gives 2.401 and so step 2; stepUp then sets 0.75 and stepDown 0.25.
    return clampIndex(truncToInt(static_cast<float>(steps - 1) * value + 0.001f), steps);
}

void AudioParam::stepUp() {
    int32_t s = getStepFromValue();
    if (s < steps - 1) setValue(static_cast<float>(s + 1) / static_cast<float>(steps - 1));
}

void AudioParam::stepDown() {
    int32_t s = getStepFromValue();
    if (s > 0) setValue(static_cast<float>(s - 1) / static_cast<float>(steps - 1));
}

// The second value keeps what it had.
void AudioParam::resetToDefault() {
    setValue(defaultValue);
    if (data) std::memset(data.get(), 0, static_cast<size_t>(dataLen));
}

// Leaves the changed flag as it is; a caller that wants the new bytes noticed raises it with
// setChanged.
void AudioParam::setData(const uint8_t* bytes, int32_t len) {
    ORVO_ASSERT(data && len == dataLen);
    std::memcpy(data.get(), bytes, static_cast<size_t>(len));
}

void AudioParam::copyDefinitionFrom(const AudioParam& src) {
    value = src.value;
    // The second value starts from the source's current value, not from its second value.
    secondValue = src.value;
    prevValue = 0.0f;
    defaultValue = src.defaultValue;
    changed = true;
    key = src.key;
    label = src.label;
    discrete = src.discrete;
    steps = src.steps;
    displayFunction = src.displayFunction;
    // Dropped first, so a source without a blob leaves none here. The source must be another
    // parameter, or its blob would be lost before the copy.
    data.reset();
    dataLen = 0;
    if (src.data) {
        defineData(src.dataLen);
        std::memcpy(data.get(), src.data.get(), static_cast<size_t>(dataLen));
    }
}

void AudioParamGroup::allocate(int32_t count, const char* groupName) {
    ORVO_ASSERT(count >= 0 && !params);  // an empty group still has its name
    params = std::make_unique<AudioParam[]>(static_cast<size_t>(count));
    numParams = count;
    name = groupName;
}

void AudioParamGroup::setInitialized() {
    initialized = true;
    uniqueKeys = true;
    for (int32_t i = 0; i < numParams && uniqueKeys; ++i)
        for (int32_t j = 0; j < i; ++j)
            if (std::strcmp(params[i].getKey(), params[j].getKey()) == 0) {
                uniqueKeys = false;
                break;
            }
}

// Valid only once the parameters have been copied from src, since the keys are not compared again.
void AudioParamGroup::setInitializedAsCopyOf(const AudioParamGroup& src) {
    ORVO_ASSERT(src.numParams == numParams);
    initialized = true;
    uniqueKeys = src.uniqueKeys;
}

AudioParam* AudioParamGroup::findParam(const char* key, int32_t hint) {
    if (key[0] == '\0') return nullptr;
    // With duplicate keys the hint could return a later match: for keys a, b, a and hint 2 it
    // would give 2 where the first match is 0.
    if (uniqueKeys && hint >= 0 && hint < numParams && std::strcmp(params[hint].getKey(), key) == 0)
        return &params[hint];
    for (int32_t i = 0; i < numParams; ++i)
        if (std::strcmp(params[i].getKey(), key) == 0) return &params[i];
    return nullptr;
}

void AudioParamGroup::clearChangedFlags() {
    for (int32_t i = 0; i < numParams; ++i) params[i].clearChanged();
}

void defineParamGroup(AudioParamGroup& group, const char* name, const AudioParamSpec* table, int32_t count) {
    if (group.isInitialized()) return;
    group.allocate(count, name);
    for (int32_t i = 0; i < count; ++i) {
        const AudioParamSpec& row = table[i];
        ORVO_ASSERT(row.index == i);
        AudioParam& p = group.param(i);
        p.define(row.defaultValue, row.key, row.label, row.steps, row.display);
        // The default stays as defined, so a later reset goes to defaultValue and not to the
        // initial value.
        if (row.initial != row.defaultValue) {
            p.setValue(row.initial);
            p.setSecondValue(row.initial);
        }
    }
    group.setInitialized();
}

// Index 37 of group 1 becomes 0.037 + 0.5 = 0.537. The index must stay below 500, as 500 in group
// 0 would read back as index 0 of group 1.
float encodeParamRef(int32_t index, int32_t group) {
    return static_cast<float>(index) / 1000.0f + 0.5f * static_cast<float>(group);
}

CodedParamRef decodeParamRef(float v) {
    CodedParamRef r;
    r.group = v >= 0.5f ? 1 : 0;
    // The 0.5 rounds to the nearest index, since 0.537 - 0.5 may come out just under 0.037. The
    // result is not limited: 1.0 decodes to index 500, so callers must check it against the
    // group's size.
    r.index = truncToInt((v - 0.5f * static_cast<float>(r.group)) * 1000.0f + 0.5f);
    return r;
}

}  // namespace orvo
