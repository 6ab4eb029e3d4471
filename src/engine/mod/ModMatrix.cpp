// The modulation matrix and the synthesizer voice's sources, destinations and slot loading.
#include "engine/mod/ModMatrix.h"

#include <cmath>

#include "engine/core/AudioParam.h"
#include "engine/core/SaturatingIndex.h"
#include "engine/mod/OVSynthParams.h"

namespace orvo {

// Keeps modulation routings in flat arrays and turns them into one value per destination. For the
// voice, defineOVMatrix runs first to attach sources and set destination flags, loadOVMatrixSlots
// then translates changed parameters into indices and amounts, and calc combines both into what
// value returns. Sources are read through their pointers during calc, so the floats behind them
// must still exist then. The name arrays and defineOVMatrix expand the same lists as the enums,
// which ties each index to its text and its behavior.
ModMatrix::ModMatrix(int32_t numSrc, int32_t numDst, int32_t numSlots, int32_t numDstPerSlot)
    : numSrc(numSrc), numDst(numDst), numSlots(numSlots), numDstPerSlot(numDstPerSlot) {
    ORVO_ASSERT(numSrc > 0 && numDst > 0 && numSlots > 0 && numDstPerSlot > 0);
    sources = std::make_unique<Source[]>(static_cast<size_t>(numSrc));
    destinations = std::make_unique<Destination[]>(static_cast<size_t>(numDst));
    // make_unique zero-fills these arrays, so an unset slot already holds source 0, destination 0
    // and amount 0, and calc can run before loading.
    slotSources = std::make_unique<int32_t[]>(static_cast<size_t>(numSlots));
    const size_t routes = static_cast<size_t>(numSlots) * static_cast<size_t>(numDstPerSlot);
    slotDestinations = std::make_unique<int32_t[]>(routes);
    slotAmounts = std::make_unique<float[]>(routes);
    for (int32_t i = 0; i < numSrc; ++i) sources[i] = Source{&kZero, false};
    for (int32_t i = 0; i < numDst; ++i) destinations[i] = Destination{0.0f, 0.0f, false, false, false};
}

void ModMatrix::calc() {
    // Restarting from the base is needed because products and sums would otherwise pile up from
    // one call to the next.
    for (int32_t t = 0; t < numDst; ++t) destinations[t].value = destinations[t].base;
    for (int32_t s = 0; s < numSlots; ++s) {
        const Source& src = sources[slotSources[s]];
        const float srcValue = *src.value;
        for (int32_t d = 0; d < numDstPerSlot; ++d) {
            const int32_t t = slotDestinations[s * numDstPerSlot + d];
            if (t == 0) continue;
            Destination& dst = destinations[t];
            float a = slotAmounts[s * numDstPerSlot + d];
            // fabs keeps the sign that plain squaring loses: -0.5 becomes -0.25.
            if (dst.signedSquare) a = std::fabs(a) * a;
            float m = a * srcValue;
            // Amount 0.5 with a bipolar source at -1 gives -0.5 + 1 = 0.5, halving the
            // destination. A unipolar source gets no offset, so at 0 it multiplies the destination
            // to 0 whatever the amount.
            if (dst.addOne && src.bipolar) m += 1.0f;
            if (dst.multiply)
                dst.value *= m;
            else
                dst.value += m;
        }
    }
}

const char* const OVMatSrcNames[kOVMatSrcCount] = {
#define OV_MAT_SRC_NAME(name, text, bipolar) text,
    OV_MAT_SRC_TABLE(OV_MAT_SRC_NAME)
#undef OV_MAT_SRC_NAME
};

const char* const OVMatDstNames[kOVMatDstCount] = {
#define OV_MAT_DST_NAME(name, text, base, addOne, signedSquare, multiply) text,
    OV_MAT_DST_TABLE(OV_MAT_DST_NAME)
#undef OV_MAT_DST_NAME
};

int32_t ovMatIndexFromValue(float value, int32_t count) {
    if (!std::isfinite(value)) return -1;
    // The offset keeps a product just under a whole number, such as 6.9999995, from truncating to
    // 6.
    const int32_t idx = truncToInt(value * 100.0f + 0.01f);
    return idx >= 0 && idx < count ? idx : -1;
}

float ovMatAmountFromValue(float value) {
    // 0.5 is the neutral point, giving 0, and 0.75 gives 0.5.
    return std::isfinite(value) ? value * 2.0f - 1.0f : 0.0f;
}

void defineOVMatrix(ModMatrix& matrix, const float* const sources[kOVMatSrcCount]) {
    ORVO_ASSERT(matrix.getNumSrc() == kOVMatSrcCount && matrix.getNumDst() == kOVMatDstCount);
    ORVO_ASSERT(matrix.getNumSlots() == kOVMatSlots && matrix.getNumDstPerSlot() == kOVMatDstPerSlot);
#define OV_MAT_SRC_DEFINE(name, text, bipolar) matrix.initSrc(kMatSrc##name, sources[kMatSrc##name], bipolar);
    OV_MAT_SRC_TABLE(OV_MAT_SRC_DEFINE)
#undef OV_MAT_SRC_DEFINE
#define OV_MAT_DST_DEFINE(name, text, base, addOne, signedSquare, multiply) \
    matrix.initDst(kMatDst##name, base, addOne, signedSquare, multiply);
    OV_MAT_DST_TABLE(OV_MAT_DST_DEFINE)
#undef OV_MAT_DST_DEFINE
}

void loadOVMatrixSlots(ModMatrix& matrix, const AudioParamGroup& voice, bool force) {
    for (int32_t s = 0; s < kOVMatSlots; ++s) {
        bool changed = force || voice.param(ovMatSrcParam(s)).isChanged();
        for (int32_t d = 0; d < kOVMatDstPerSlot; ++d)
            changed = changed || voice.param(ovMatDstParam(s, d)).isChanged() ||
                      voice.param(ovMatAmountParam(s, d)).isChanged();
        if (!changed) continue;

        const int32_t src = ovMatIndexFromValue(voice.param(ovMatSrcParam(s)).getValue(), kOVMatSrcCount);
        // Source 0 only satisfies the assertion in setSrc here; the destinations set below go to
        // kMatDstOff, which calc skips.
        matrix.setSrc(s, src < 0 ? 0 : src);
        for (int32_t d = 0; d < kOVMatDstPerSlot; ++d) {
            const int32_t dst = ovMatIndexFromValue(voice.param(ovMatDstParam(s, d)).getValue(), kOVMatDstCount);
            matrix.setDst(s, d, src < 0 || dst < 0 ? kMatDstOff : dst);
            matrix.setAmount(s, d, ovMatAmountFromValue(voice.param(ovMatAmountParam(s, d)).getValue()));
        }
    }
}

}  // namespace orvo
