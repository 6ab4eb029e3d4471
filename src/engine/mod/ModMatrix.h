// The modulation matrix: slots that send a source, with separate amounts, to destination values;
// and the synthesizer voice's 11 sources, 33 destinations and 4 slots of 3.
//
// How it works: the owner points every source at a float it updates and gives every destination
// a base and three flags. calc, once per control step, starts each destination at its base and
// lets every slot act on each of its destinations in slot order: the amount a (signed-squared,
// |a| * a, for signed-square destinations for fine control near zero) times the source value
// gives m; an add-one destination fed by a bipolar source takes 1 + m; a multiplying
// destination is multiplied by m, the others have m added. Destination 0 routes nowhere.
//
// The setters take internal indices and assert them; values read from programs go through
// loadOVMatrixSlots, which routes a slot with an invalid source or destination nowhere.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/OrvoAssert.h"

namespace orvo {

class AudioParamGroup;

class ModMatrix {
public:
    // Every source reads 0 and is unipolar, every destination has base 0 and no flags, every
    // slot routes nowhere with amounts 0 until the owner defines them.
    ModMatrix(int32_t numSrc, int32_t numDst, int32_t numSlots, int32_t numDstPerSlot);
    ModMatrix(const ModMatrix&) = delete;
    ModMatrix& operator=(const ModMatrix&) = delete;

    // value: the float the owner updates (not owned; null reads 0).
    void initSrc(int32_t srcIdx, const float* value, bool bipolar) {
        ORVO_ASSERT(srcIdx >= 0 && srcIdx < numSrc);
        sources[srcIdx].value = value ? value : &kZero;
        sources[srcIdx].bipolar = bipolar;
    }
    void initDst(int32_t dstIdx, float base, bool addOne, bool signedSquare, bool multiply) {
        ORVO_ASSERT(dstIdx >= 0 && dstIdx < numDst);
        destinations[dstIdx] = Destination{base, base, addOne, signedSquare, multiply};
    }
    void setSrc(int32_t slotIdx, int32_t srcIdx) {
        ORVO_ASSERT(slotIdx >= 0 && slotIdx < numSlots);
        ORVO_ASSERT(srcIdx >= 0 && srcIdx < numSrc);
        slotSources[slotIdx] = srcIdx;
    }
    void setDst(int32_t slotIdx, int32_t dstSlotIdx, int32_t dstIdx) {
        ORVO_ASSERT(slotIdx >= 0 && slotIdx < numSlots);
        ORVO_ASSERT(dstIdx >= 0 && dstIdx < numDst);
        ORVO_ASSERT(dstSlotIdx >= 0 && dstSlotIdx < numDstPerSlot);
        slotDestinations[slotIdx * numDstPerSlot + dstSlotIdx] = dstIdx;
    }
    void setAmount(int32_t slotIdx, int32_t dstSlotIdx, float amount) {
        ORVO_ASSERT(slotIdx >= 0 && slotIdx < numSlots);
        ORVO_ASSERT(dstSlotIdx >= 0 && dstSlotIdx < numDstPerSlot);
        slotAmounts[slotIdx * numDstPerSlot + dstSlotIdx] = amount;
    }

    // Sums the slot contributions into the destination values.
    void calc();

    // The result of the last calc for a destination.
    float value(int32_t dstIdx) const {
        ORVO_ASSERT(dstIdx >= 0 && dstIdx < numDst);
        return destinations[dstIdx].value;
    }
    float base(int32_t dstIdx) const {
        ORVO_ASSERT(dstIdx >= 0 && dstIdx < numDst);
        return destinations[dstIdx].base;
    }
    int32_t getSrc(int32_t slotIdx) const {
        ORVO_ASSERT(slotIdx >= 0 && slotIdx < numSlots);
        return slotSources[slotIdx];
    }
    int32_t getDst(int32_t slotIdx, int32_t dstSlotIdx) const {
        ORVO_ASSERT(slotIdx >= 0 && slotIdx < numSlots);
        ORVO_ASSERT(dstSlotIdx >= 0 && dstSlotIdx < numDstPerSlot);
        return slotDestinations[slotIdx * numDstPerSlot + dstSlotIdx];
    }
    float getAmount(int32_t slotIdx, int32_t dstSlotIdx) const {
        ORVO_ASSERT(slotIdx >= 0 && slotIdx < numSlots);
        ORVO_ASSERT(dstSlotIdx >= 0 && dstSlotIdx < numDstPerSlot);
        return slotAmounts[slotIdx * numDstPerSlot + dstSlotIdx];
    }

    int32_t getNumSrc() const { return numSrc; }
    int32_t getNumDst() const { return numDst; }
    int32_t getNumSlots() const { return numSlots; }
    int32_t getNumDstPerSlot() const { return numDstPerSlot; }

private:
    struct Source {
        const float* value;
        bool bipolar;
    };
    struct Destination {
        float value;
        float base;
        bool addOne;
        bool signedSquare;
        bool multiply;
    };
    static constexpr float kZero = 0.0f;

    int32_t numSrc;
    int32_t numDst;
    int32_t numSlots;
    int32_t numDstPerSlot;
    std::unique_ptr<Source[]> sources;
    std::unique_ptr<Destination[]> destinations;
    std::unique_ptr<int32_t[]> slotSources;       // numSlots
    std::unique_ptr<int32_t[]> slotDestinations;  // numSlots * numDstPerSlot, slot by slot
    std::unique_ptr<float[]> slotAmounts;         // the same layout
};

// ---- The synthesizer voice's matrix ----

// The voice's sources, in the order of OVMatSrcNames: X(name, text, bipolar).
#define OV_MAT_SRC_TABLE(X)          \
    X(Lfo1, "LFO 1", true)           \
    X(Lfo2, "LFO 2", true)           \
    X(Lfo3, "LFO 3", true)           \
    X(Lfo4, "LFO 4", true)           \
    X(Env1, "ENV 1", false)          \
    X(Env2, "ENV 2", false)          \
    X(Env3, "ENV 3", false)          \
    X(Env4, "ENV 4", false)          \
    X(KeyTrack, "Key Track", false)  \
    X(Velocity, "Velocity", false)   \
    X(Expression, "Expression", false)

// The voice's destinations, in the order of OVMatDstNames:
// X(name, text, base, add-one, signed-square, multiply).
#define OV_MAT_DST_TABLE(X)                                     \
    X(Off, "Off", 1.0f, false, false, true)                     \
    X(Volume, "Volume", 1.0f, true, false, true)                \
    X(Pan, "Pan", 0.0f, false, false, false)                    \
    X(Noise, "Noise", 1.0f, true, false, true)                  \
    X(Lfo1Freq, "Lfo1 Freq", 0.0f, false, true, false)          \
    X(Lfo2Freq, "Lfo2 Freq", 0.0f, false, true, false)          \
    X(Lfo3Freq, "Lfo3 Freq", 0.0f, false, true, false)          \
    X(Lfo4Freq, "Lfo4 Freq", 0.0f, false, true, false)          \
    X(Lfo1Amnt, "Lfo1 Amnt", 1.0f, true, false, true)           \
    X(Lfo2Amnt, "Lfo2 Amnt", 1.0f, true, false, true)           \
    X(Lfo3Amnt, "Lfo3 Amnt", 1.0f, true, false, true)           \
    X(Lfo4Amnt, "Lfo4 Amnt", 1.0f, true, false, true)           \
    X(Osc1Freq, "Osc1 Freq", 0.0f, false, true, false)          \
    X(Osc2Freq, "Osc2 Freq", 0.0f, false, true, false)          \
    X(Osc3Freq, "Osc3 Freq", 0.0f, false, true, false)          \
    X(Osc4Freq, "Osc4 Freq", 0.0f, false, true, false)          \
    X(Osc1PWM, "Osc1 PWM", 0.0f, false, false, false)           \
    X(Osc12FM, "Osc12 FM", 1.0f, true, false, true)             \
    X(Osc12Ring, "Osc12 Ring", 1.0f, true, false, true)         \
    X(Osc12Mix, "Osc12 Mix", 0.0f, false, false, false)         \
    X(Osc1Vol, "Osc1 Vol", 1.0f, true, false, true)             \
    X(Osc2Vol, "Osc2 Vol", 1.0f, true, false, true)             \
    X(Osc3Vol, "Osc3 Vol", 1.0f, true, false, true)             \
    X(Osc4Vol, "Osc4 Vol", 1.0f, true, false, true)             \
    X(Env1Amnt, "Env1 Amnt", 1.0f, true, false, true)           \
    X(Env2Amnt, "Env2 Amnt", 1.0f, true, false, true)           \
    X(Env3Amnt, "Env3 Amnt", 1.0f, true, false, true)           \
    X(Env4Amnt, "Env4 Amnt", 1.0f, true, false, true)           \
    X(Filt1CutOff, "Filt1 CutOff", 0.0f, false, false, false)   \
    X(Filt2CutOff, "Filt2 CutOff", 0.0f, false, false, false)   \
    X(Filt1Reso, "Filt1 Reso", 0.0f, false, false, false)       \
    X(Filt2Reso, "Filt2 Reso", 0.0f, false, false, false)       \
    X(Filt12Pan, "Filt12 Pan", 0.0f, false, false, false)

enum OVMatSrc : int32_t {
#define OV_MAT_SRC_INDEX(name, text, bipolar) kMatSrc##name,
    OV_MAT_SRC_TABLE(OV_MAT_SRC_INDEX)
#undef OV_MAT_SRC_INDEX
    kOVMatSrcCount
};

enum OVMatDst : int32_t {
#define OV_MAT_DST_INDEX(name, text, base, addOne, signedSquare, multiply) kMatDst##name,
    OV_MAT_DST_TABLE(OV_MAT_DST_INDEX)
#undef OV_MAT_DST_INDEX
    kOVMatDstCount
};

constexpr int32_t kOVMatSlots = 4;
constexpr int32_t kOVMatDstPerSlot = 3;
static_assert(kOVMatSrcCount == 11 && kOVMatDstCount == 33, "the voice's matrix has 11 sources and 33 destinations");

// The texts of the sources and destinations, for the matrix page.
extern const char* const OVMatSrcNames[kOVMatSrcCount];
extern const char* const OVMatDstNames[kOVMatDstCount];

// The source or destination index a stored slot parameter names: int(value * 100 + 0.01); -1
// when the value is not finite or the index lies outside 0 .. count - 1.
int32_t ovMatIndexFromValue(float value, int32_t count);
// The amount a stored amount parameter gives: value * 2 - 1; 0 (no modulation) when not finite.
float ovMatAmountFromValue(float value);

// Defines the voice's matrix (built with kOVMatSrcCount, kOVMatDstCount, kOVMatSlots,
// kOVMatDstPerSlot): sources[i] is the float behind source i, the destinations come from the table.
void defineOVMatrix(ModMatrix& matrix, const float* const sources[kOVMatSrcCount]);

// Keeps the slots in step with the voice group's matrix parameters: every slot with a changed
// slot parameter is loaded again from its seven parameters (all slots when force is set). A slot
// whose source is invalid routes nowhere; so does each destination whose value is invalid.
void loadOVMatrixSlots(ModMatrix& matrix, const AudioParamGroup& voice, bool force = false);

}  // namespace orvo
