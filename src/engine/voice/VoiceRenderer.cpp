// The voice's block renderer: oscillators, mix, noise, the two filters and the output gains.
#include "engine/voice/VoiceRenderer.h"

#include "engine/dsp/Float4.h"

namespace orvo {

// The renderer is compiled once per pair of filter types and routing, each copy with the
// sources and filters inlined whole. Sanitizer builds keep the sources' block a call and do not
// flatten: instrumenting 128 flattened copies takes minutes to compile, and inlining changes no
// result.
#if defined(ORVO_SANITIZED_BUILD)
#define ORVO_RENDER_INLINE
#define ORVO_RENDER_FLATTEN
#else
#define ORVO_RENDER_INLINE [[gnu::always_inline]]
#define ORVO_RENDER_FLATTEN [[gnu::flatten]]
#endif

namespace {

// v where it is finite, else 0 (v - v is 0 exactly for finite v, NaN for infinities and NaN).
inline Float4 finiteOrZero(Float4 v) {
    const Int4 finite = (v - v) == splat4(0.0f);
    Int4 bits;
    __builtin_memcpy(&bits, &v, sizeof v);
    bits &= finite;
    __builtin_memcpy(&v, &bits, sizeof v);
    return v;
}

// Four steps of the noise generator at once (the constants composed modulo 2^32).
constexpr uint32_t kNoiseMul4 = 1103515345u * 1103515345u * 1103515345u * 1103515345u;
constexpr uint32_t kNoiseAdd4 = voiceNoiseStep(voiceNoiseStep(voiceNoiseStep(voiceNoiseStep(0u))));
static_assert(voiceNoiseStep(voiceNoiseStep(voiceNoiseStep(voiceNoiseStep(12345u)))) == 12345u * kNoiseMul4 + kNoiseAdd4);

// All four frame values of a control are 0.
inline bool allZero(const float* p) {
#if defined(__SSE2__)
    return _mm_movemask_ps(_mm_cmpeq_ps(load4(p), _mm_setzero_ps())) == 0xf;
#else
    const Int4 zero = load4(p) == splat4(0.0f);
    return (zero[0] & zero[1] & zero[2] & zero[3]) != 0;
#endif
}

// The oscillator's table readings over its VCORun (its phase steps and indices), returning the
// four samples as a vector in registers: writing four single floats and loading them back as one
// vector would stall the processor on every block.
struct Reader {
    VCORun r;

    // out[f] = T[index(phase)], then phase += step[f].
    ORVO_RENDER_INLINE Float4 read(UInt4 steps) {
        uint32_t s[4];
        store4(s, steps);
        const uint32_t p0 = r.phase, p1 = p0 + s[0], p2 = p1 + s[1], p3 = p2 + s[2];
        r.phase = p3 + s[3];
        const float* t = r.table;
        return Float4{t[r.indexOf(p0)], t[r.indexOf(p1)], t[r.indexOf(p2)], t[r.indexOf(p3)]};
    }
    ORVO_RENDER_INLINE Float4 plain(const float* inc) { return read(VCORun::phaseSteps(load4(inc), r.cyclesPerSample)); }
    // The pulse: T[phase] - T[phase + offset] + corr.
    ORVO_RENDER_INLINE Float4 pulse(const float* inc, const float* offset, const float* corr) {
        uint32_t s[4], apart[4];
        store4(s, VCORun::phaseSteps(load4(inc), r.cyclesPerSample));
        store4(apart, VCORun::phaseSteps(load4(offset), r.cyclesPerSample));
        const uint32_t p0 = r.phase, p1 = p0 + s[0], p2 = p1 + s[1], p3 = p2 + s[2];
        r.phase = p3 + s[3];
        const float* t = r.table;
        const Float4 a = {t[r.indexOf(p0)], t[r.indexOf(p1)], t[r.indexOf(p2)], t[r.indexOf(p3)]};
        const Float4 b = {t[r.indexOf(p0 + apart[0])], t[r.indexOf(p1 + apart[1])], t[r.indexOf(p2 + apart[2])],
                          t[r.indexOf(p3 + apart[3])]};
        return a - b + load4(corr);
    }
    // Frequency modulation by mod at depth table samples per unit.
    ORVO_RENDER_INLINE Float4 fm(const float* inc, const float* depth, Float4 mod) {
        return read(VCORun::phaseSteps(load4(inc) + mod * load4(depth), r.cyclesPerSample));
    }
    // Four frames without reading the table.
    ORVO_RENDER_INLINE void advance(const float* inc) {
        uint32_t s[4];
        store4(s, VCORun::phaseSteps(load4(inc), r.cyclesPerSample));
        r.phase += s[0] + s[1] + s[2] + s[3];
    }
};

// The sources of a block: oscillators, ring, noise and the mix into x (filter 1's input) and z
// (filter 2's own input in split mode; x otherwise). A stage whose level is 0 in all four
// frames of a block would add only zeros (0 times a finite sample): its reading is skipped,
// while its phase or noise generator advances as it would.
struct Sources {
    Reader o1, o2, o3, o4;
    uint32_t seed;
    bool pulse;
    bool split;

    explicit Sources(const VoiceRenderer& st)
        : o1{st.osc1}, o2{st.osc2}, o3{st.osc3}, o4{st.osc4}, seed(st.noiseSeed), pulse(st.osc1Pulse),
          split(st.filterMode == VoiceFilterMode::Split) {}
    void writeBack(VoiceRenderer& st) const {
        st.osc1 = o1.r, st.osc2 = o2.r, st.osc3 = o3.r, st.osc4 = o4.r;
        st.noiseSeed = seed;
    }

    ORVO_RENDER_INLINE void block(const float* C, Float4& xOut, Float4& zOut) {
        namespace c = voicectl;
        // 1-3. Oscillator 1 (plain or pulse), oscillator 2 modulated by it, ring and mix.
        Float4 v1, v2;
        if (pulse) {
            v1 = o1.pulse(C + c::kOsc1Increment, C + c::kPulseOffset, C + c::kPulseCorrection);
            v2 = o2.fm(C + c::kOsc2Increment, C + c::kFMDepth, v1);
        } else {
            v1 = o1.plain(C + c::kOsc1Increment);
            // At depth 0 the modulation adds 0 times a table sample to the increment (the wave
            // stores hold finite samples only): the steps are those of the increment alone, and
            // oscillator 2 need not wait for oscillator 1.
            v2 = allZero(C + c::kFMDepth) ? o2.plain(C + c::kOsc2Increment) : o2.fm(C + c::kOsc2Increment, C + c::kFMDepth, v1);
        }
        Float4 x = allZero(C + c::kRingLevel)
                       ? load4(C + c::kOsc1Level) * v1 + load4(C + c::kOsc2Level) * v2
                       : v1 * v2 * load4(C + c::kRingLevel) + load4(C + c::kOsc1Level) * v1 + load4(C + c::kOsc2Level) * v2;

        // 4. Noise: the seed and its next three states, as signed integers.
        if (allZero(C + c::kNoiseLevel)) {
            seed = seed * kNoiseMul4 + kNoiseAdd4;
        } else {
            const uint32_t n0 = seed, n1 = voiceNoiseStep(n0), n2 = voiceNoiseStep(n1), n3 = voiceNoiseStep(n2);
            seed = voiceNoiseStep(n3);
            const Float4 noise = {
                static_cast<float>(static_cast<int32_t>(n0)), static_cast<float>(static_cast<int32_t>(n1)),
                static_cast<float>(static_cast<int32_t>(n2)), static_cast<float>(static_cast<int32_t>(n3))};
            x += load4(C + c::kNoiseLevel) * noise;
        }

        // 5, 6. Oscillators 3 and 4, into the mix or (split) into filter 2's own signal.
        Float4 mix34 = splat4(0.0f);
        if (allZero(C + c::kOsc3Level) && allZero(C + c::kOsc4Level)) {
            o3.advance(C + c::kOsc3Increment);
            o4.advance(C + c::kOsc4Increment);
        } else {
            mix34 = load4(C + c::kOsc3Level) * o3.plain(C + c::kOsc3Increment) +
                    load4(C + c::kOsc4Level) * o4.plain(C + c::kOsc4Increment);
            if (!split) x += mix34;
        }
        xOut = x;
        zOut = split ? mix34 : x;
    }
};

// The two filters and the output of one block, for filter types T1 and T2 (chosen per call):
// x is filter 1's input, z filter 2's own input (parallel and split). The coefficients of the
// block are computed for its four frames at once before its frames run; the filter outputs are
// gathered into vectors in registers: storing four single floats and loading them as one vector
// would stall on every block.
template <VCFType T1, VCFType T2, bool kSerial>
ORVO_RENDER_INLINE inline void filterBlock(LadderState& f1, LadderState& f2, float* out, const float* C, Float4 x,
                                               Float4 z) {
    namespace c = voicectl;
    Float4 y1, y2;
    if constexpr (T1 == VCFType::Off && T2 == VCFType::Off) {
        y1 = x;
        y2 = kSerial ? y1 : z;
    } else if constexpr (T2 == VCFType::Off) {
        const LadderBlockCoefficients k1(C + c::kFilter1Coefficients);
        const Float4 in1 = k1.input<T1>(x);
        float a[4];
        forEachFrame([&](auto f) { a[f] = k1.frame<T1, f>(f1, in1); });
        y1 = Float4{a[0], a[1], a[2], a[3]};
        y2 = kSerial ? y1 : z;
    } else if constexpr (T1 == VCFType::Off) {
        const LadderBlockCoefficients k2(C + c::kFilter2Coefficients);
        y1 = x;
        const Float4 in2 = k2.input<T2>(kSerial ? x : z);
        float b[4];
        forEachFrame([&](auto f) { b[f] = k2.frame<T2, f>(f2, in2); });
        y2 = Float4{b[0], b[1], b[2], b[3]};
    } else {
        // The two filters' frames interleaved: two independent chains side by side.
        const LadderBlockCoefficients k1(C + c::kFilter1Coefficients), k2(C + c::kFilter2Coefficients);
        const Float4 in1 = k1.input<T1>(x);
        float a[4], b[4];
        if constexpr (kSerial) {
            // Filter 2's input is filter 1's output of the same frame.
            forEachFrame([&](auto f) {
                a[f] = k1.frame<T1, f>(f1, in1);
                b[f] = k2.frame<T2, f>(f2, k2.input<T2>(splat4(a[f])));
            });
        } else {
            const Float4 in2 = k2.input<T2>(z);
            forEachFrame([&](auto f) {
                a[f] = k1.frame<T1, f>(f1, in1);
                b[f] = k2.frame<T2, f>(f2, in2);
            });
        }
        y1 = Float4{a[0], a[1], a[2], a[3]};
        y2 = Float4{b[0], b[1], b[2], b[3]};
    }
    const Float4 y = y1 * load4(C + c::kFilter1Weight) + y2 * load4(C + c::kFilter2Weight);
    store4(out, load4(out) + finiteOrZero(y * load4(C + c::kLeftGain)));
    store4(out + 4, load4(out + 4) + finiteOrZero(y * load4(C + c::kRightGain)));
}

// The blocks of a call for filter types T1 and T2. The sources of the next block are computed
// before the filters of the current one: their many independent operations then run while the
// filters' long chains of dependent operations wait on each other.
template <VCFType T1, VCFType T2, bool kSerial>
ORVO_RENDER_FLATTEN void renderBlocks(VoiceRenderer& st, float* out, int32_t blocks, const float* control) {
    namespace c = voicectl;
    Sources src(st);
    LadderState f1 = st.filter1, f2 = st.filter2;
    Float4 x, z;
    src.block(control, x, z);
    for (int32_t b = 0; b < blocks; ++b, control += c::kBlockFloats, out += 8) {
        Float4 xNext = x, zNext = z;
        if (b + 1 < blocks) src.block(control + c::kBlockFloats, xNext, zNext);
        filterBlock<T1, T2, kSerial>(f1, f2, out, control, x, z);
        x = xNext, z = zNext;
    }
    src.writeBack(st);
    st.filter1 = f1, st.filter2 = f2;
}

template <VCFType T1, VCFType T2>
void renderTyped(VoiceRenderer& st, float* out, int32_t blocks, const float* control) {
    if (blocks <= 0) return;
    if (st.filterMode == VoiceFilterMode::Serial)
        renderBlocks<T1, T2, true>(st, out, blocks, control);
    else
        renderBlocks<T1, T2, false>(st, out, blocks, control);
}

template <VCFType T1>
void dispatch2(VoiceRenderer& st, float* out, int32_t blocks, const float* control) {
    switch (static_cast<VCFType>(st.filter2Type)) {
        case VCFType::LP4: return renderTyped<T1, VCFType::LP4>(st, out, blocks, control);
        case VCFType::LP2: return renderTyped<T1, VCFType::LP2>(st, out, blocks, control);
        case VCFType::HP4: return renderTyped<T1, VCFType::HP4>(st, out, blocks, control);
        case VCFType::HP2: return renderTyped<T1, VCFType::HP2>(st, out, blocks, control);
        case VCFType::BP4: return renderTyped<T1, VCFType::BP4>(st, out, blocks, control);
        case VCFType::BP2: return renderTyped<T1, VCFType::BP2>(st, out, blocks, control);
        case VCFType::LPv1: return renderTyped<T1, VCFType::LPv1>(st, out, blocks, control);
        default: return renderTyped<T1, VCFType::Off>(st, out, blocks, control);
    }
}

}  // namespace

void VoiceRenderer::render(float* out, int32_t blocks, const float* control) {
    switch (static_cast<VCFType>(filter1Type)) {
        case VCFType::LP4: return dispatch2<VCFType::LP4>(*this, out, blocks, control);
        case VCFType::LP2: return dispatch2<VCFType::LP2>(*this, out, blocks, control);
        case VCFType::HP4: return dispatch2<VCFType::HP4>(*this, out, blocks, control);
        case VCFType::HP2: return dispatch2<VCFType::HP2>(*this, out, blocks, control);
        case VCFType::BP4: return dispatch2<VCFType::BP4>(*this, out, blocks, control);
        case VCFType::BP2: return dispatch2<VCFType::BP2>(*this, out, blocks, control);
        case VCFType::LPv1: return dispatch2<VCFType::LPv1>(*this, out, blocks, control);
        default: return dispatch2<VCFType::Off>(*this, out, blocks, control);
    }
}

}  // namespace orvo
