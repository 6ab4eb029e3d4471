// The voice's block renderer: oscillators, mix, noise, the two filters and the output gains.
#include "engine/VoiceRenderer.h"

#include "engine/Float4.h"

namespace {

using orvo::Float4;
using orvo::Int4;
using orvo::load4;
using orvo::store4;

// v where it is finite, else 0 (v - v is 0 exactly for finite v, NaN for infinities and NaN).
inline Float4 finiteOrZero(Float4 v) {
    const Int4 finite = (v - v) == orvo::splat4(0.0f);
    Int4 bits;
    __builtin_memcpy(&bits, &v, sizeof v);
    bits &= finite;
    __builtin_memcpy(&v, &bits, sizeof v);
    return v;
}

// Blocks rendered per pass: the mix of a pass waits in a local buffer for the filters.
constexpr int32_t kPassBlocks = 64;

// Four steps of the noise generator at once (the constants composed modulo 2^32).
constexpr uint32_t kNoiseMul4 = 1103515345u * 1103515345u * 1103515345u * 1103515345u;
constexpr uint32_t kNoiseAdd4 = voiceNoiseStep(voiceNoiseStep(voiceNoiseStep(voiceNoiseStep(0u))));
static_assert(voiceNoiseStep(voiceNoiseStep(voiceNoiseStep(voiceNoiseStep(12345u)))) == 12345u * kNoiseMul4 + kNoiseAdd4);

// All four frame values of a control are 0.
inline bool allZero(const float* p) {
#if defined(__SSE2__)
    return _mm_movemask_ps(_mm_cmpeq_ps(load4(p), _mm_setzero_ps())) == 0xf;
#else
    const Int4 zero = load4(p) == orvo::splat4(0.0f);
    return (zero[0] & zero[1] & zero[2] & zero[3]) != 0;
#endif
}

// The oscillator readings of VCORun (the same phase steps, indices and order), returning the
// four samples as a vector in registers: writing four single floats and loading them back as one
// vector would stall the processor on every block.
struct Reader {
    VCORun r;

    // out[f] = T[index(phase)], then phase += step[f].
    [[gnu::always_inline]] Float4 read(orvo::UInt4 steps) {
        uint32_t s[4];
        orvo::store4(s, steps);
        const uint32_t p0 = r.phase, p1 = p0 + s[0], p2 = p1 + s[1], p3 = p2 + s[2];
        r.phase = p3 + s[3];
        const float* t = r.table;
        return Float4{t[r.indexOf(p0)], t[r.indexOf(p1)], t[r.indexOf(p2)], t[r.indexOf(p3)]};
    }
    [[gnu::always_inline]] Float4 plain(const float* inc) { return read(VCORun::phaseSteps(load4(inc), r.cyclesPerSample)); }
    // The pulse: T[phase] - T[phase + offset] + corr.
    [[gnu::always_inline]] Float4 pulse(const float* inc, const float* offset, const float* corr) {
        uint32_t s[4], apart[4];
        orvo::store4(s, VCORun::phaseSteps(load4(inc), r.cyclesPerSample));
        orvo::store4(apart, VCORun::phaseSteps(load4(offset), r.cyclesPerSample));
        const uint32_t p0 = r.phase, p1 = p0 + s[0], p2 = p1 + s[1], p3 = p2 + s[2];
        r.phase = p3 + s[3];
        const float* t = r.table;
        const Float4 a = {t[r.indexOf(p0)], t[r.indexOf(p1)], t[r.indexOf(p2)], t[r.indexOf(p3)]};
        const Float4 b = {t[r.indexOf(p0 + apart[0])], t[r.indexOf(p1 + apart[1])], t[r.indexOf(p2 + apart[2])],
                          t[r.indexOf(p3 + apart[3])]};
        return a - b + load4(corr);
    }
    // Frequency modulation by mod at depth table samples per unit.
    [[gnu::always_inline]] Float4 fm(const float* inc, const float* depth, Float4 mod) {
        return read(VCORun::phaseSteps(load4(inc) + mod * load4(depth), r.cyclesPerSample));
    }
    // Four frames without reading the table.
    [[gnu::always_inline]] void advance(const float* inc) {
        uint32_t s[4];
        orvo::store4(s, VCORun::phaseSteps(load4(inc), r.cyclesPerSample));
        r.phase += s[0] + s[1] + s[2] + s[3];
    }
};

// Pass 1, the sources: oscillators, ring, noise and the mix into x (filter 1's input) and z
// (filter 2's own input in split mode; x otherwise) for each frame of blocks blocks. A stage
// whose level is 0 in all four frames of a block would add only zeros (0 times a finite
// sample): its reading is skipped, while its phase or noise generator advances as it would.
[[gnu::flatten]] void renderSources(VoiceRenderer& st, int32_t blocks, const float* control, float* xs, float* zs) {
    namespace c = voicectl;
    Reader o1{st.osc1}, o2{st.osc2}, o3{st.osc3}, o4{st.osc4};
    uint32_t seed = st.noiseSeed;
    const bool pulse = st.osc1Pulse;
    const bool split = st.filterMode == VoiceFilterMode::Split;
    for (int32_t b = 0; b < blocks; ++b, control += c::kBlockFloats, xs += 4, zs += 4) {
        const float* C = control;

        // 1-3. Oscillator 1 (plain or pulse), oscillator 2 modulated by it, ring and mix.
        const Float4 v1 = pulse ? o1.pulse(C + c::kOsc1Increment, C + c::kPulseOffset, C + c::kPulseCorrection)
                                : o1.plain(C + c::kOsc1Increment);
        const Float4 v2 = o2.fm(C + c::kOsc2Increment, C + c::kFMDepth, v1);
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
        Float4 mix34 = orvo::splat4(0.0f);
        if (allZero(C + c::kOsc3Level) && allZero(C + c::kOsc4Level)) {
            o3.advance(C + c::kOsc3Increment);
            o4.advance(C + c::kOsc4Increment);
        } else {
            mix34 = load4(C + c::kOsc3Level) * o3.plain(C + c::kOsc3Increment) +
                    load4(C + c::kOsc4Level) * o4.plain(C + c::kOsc4Increment);
            if (!split) x += mix34;
        }
        store4(xs, x);
        store4(zs, split ? mix34 : x);
    }
    st.osc1 = o1.r, st.osc2 = o2.r, st.osc3 = o3.r, st.osc4 = o4.r;
    st.noiseSeed = seed;
}

// Pass 2, the filters and the output, for filter types T1 and T2 (chosen per call). The filter
// outputs are gathered into vectors in registers: storing four single floats and loading them
// as one vector would stall on every block.
template <VCFType T1, VCFType T2, bool kSerial>
[[gnu::flatten]] void renderFilters(VoiceRenderer& st, float* out, int32_t blocks, const float* control,
                                    const float* xs, const float* zs) {
    namespace c = voicectl;
    LadderState f1 = st.filter1, f2 = st.filter2;
    for (int32_t b = 0; b < blocks; ++b, control += c::kBlockFloats, out += 8, xs += 4, zs += 4) {
        const float* C = control;
        const float* gr1 = C + c::kFilter1Coefficients;
        const float* gr2 = C + c::kFilter2Coefficients;
        Float4 y1, y2;
        if constexpr (T1 == VCFType::Off && T2 == VCFType::Off) {
            y1 = load4(xs);
            y2 = kSerial ? y1 : load4(zs);
        } else if constexpr (T2 == VCFType::Off) {
            y1 = Float4{orvo::ladderFrame<T1>(f1, xs[0], gr1[0], gr1[1]), orvo::ladderFrame<T1>(f1, xs[1], gr1[2], gr1[3]),
                        orvo::ladderFrame<T1>(f1, xs[2], gr1[4], gr1[5]), orvo::ladderFrame<T1>(f1, xs[3], gr1[6], gr1[7])};
            y2 = kSerial ? y1 : load4(zs);
        } else if constexpr (T1 == VCFType::Off) {
            y1 = load4(xs);
            const float* in2 = kSerial ? xs : zs;
            y2 = Float4{orvo::ladderFrame<T2>(f2, in2[0], gr2[0], gr2[1]), orvo::ladderFrame<T2>(f2, in2[1], gr2[2], gr2[3]),
                        orvo::ladderFrame<T2>(f2, in2[2], gr2[4], gr2[5]), orvo::ladderFrame<T2>(f2, in2[3], gr2[6], gr2[7])};
        } else {
            // The two filters' frames interleaved: two independent chains side by side.
            float a[4], z[4];
#pragma GCC unroll 4
            for (int f = 0; f < 4; ++f) {
                a[f] = orvo::ladderFrame<T1>(f1, xs[f], gr1[2 * f], gr1[2 * f + 1]);
                z[f] = orvo::ladderFrame<T2>(f2, kSerial ? a[f] : zs[f], gr2[2 * f], gr2[2 * f + 1]);
            }
            y1 = Float4{a[0], a[1], a[2], a[3]};
            y2 = Float4{z[0], z[1], z[2], z[3]};
        }
        const Float4 y = y1 * load4(C + c::kFilter1Weight) + y2 * load4(C + c::kFilter2Weight);
        store4(out, load4(out) + finiteOrZero(y * load4(C + c::kLeftGain)));
        store4(out + 4, load4(out + 4) + finiteOrZero(y * load4(C + c::kRightGain)));
    }
    st.filter1 = f1, st.filter2 = f2;
}

template <VCFType T1, VCFType T2>
void renderTyped(VoiceRenderer& st, float* out, int32_t blocks, const float* control) {
    alignas(16) float xs[kPassBlocks * 4], zs[kPassBlocks * 4];
    while (blocks > 0) {
        const int32_t n = blocks < kPassBlocks ? blocks : kPassBlocks;
        renderSources(st, n, control, xs, zs);
        if (st.filterMode == VoiceFilterMode::Serial)
            renderFilters<T1, T2, true>(st, out, n, control, xs, zs);
        else
            renderFilters<T1, T2, false>(st, out, n, control, xs, zs);
        blocks -= n;
        control += n * voicectl::kBlockFloats;
        out += n * 8;
    }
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
