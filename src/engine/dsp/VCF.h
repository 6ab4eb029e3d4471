// The voice's filter: a nonlinear four-stage ladder with eight output mixes, and its tables.
//
// How it works: the ladder is the simplified transistor-ladder model of Välimäki and
// Huovilainen: the input, less the feedback 4 r y4, is hard-clipped to +-1.4142 and saturated by
// the cubic u - u^3/6, then runs through four one-pole low-pass stages with an extra zero
// (y += g (in / 1.3 + 0.3 p / 1.3 - y), p the stage's previous input). The stage outputs are mixed
// into low-pass, high-pass and band-pass responses of 2 and 4 poles; "LPv1" is the older input
// stage (no passband gain compensation) with its own cutoff table; "OFF" passes the input.
//
// The work is split by rate. VCF holds the type (vars[1]) and the eight state values; once per
// control step the voice converts its summed cutoff and resonance through the static tables
// into a pole coefficient g and a feedback term r (VCF::coefficients) and writes them, ramped
// per frame, into its control buffer; the voice's block renderer (VoiceRenderer) runs the
// ladder frame by frame from there (LadderBlockCoefficients, ladderStep), keeping
// the state in a LadderState local. The type is a template parameter, chosen once per render
// call, not per frame.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>

#include "engine/core/AudioParam.h"
#include "engine/dsp/BlockOperator.h"
#include "engine/dsp/Float4.h"

namespace orvo {

// The filter types, by type number (floor(type value * 8), limited to 0..7).
enum class VCFType : int32_t { LP4 = 0, LP2, HP4, HP2, BP4, BP2, LPv1, Off };
constexpr int32_t kVCFTypeCount = 8;
inline constexpr const char* VCFTypeNames[kVCFTypeCount] = {"LP4", "LP2", "HP4", "HP2", "BP4", "BP2", "LPv1", "OFF"};

// Display text of a type parameter: the name of type floor(value * 8), limited to 0..7.
void VCFTypeDisplayFunction(float value, char* buffer);

// The static coefficient tables, built once per process (before audio starts: the first VCF
// built builds them) and never written after. Index i stands for x = i / 100000, the cutoff
// g(x) = (150^x - 1) / 149 of half the sample rate, with w = pi g(x) radians per frame.
class VCFTables {
public:
    static constexpr int32_t kSize = 100001;
    static constexpr float kScale = 100000.0f;  // cutoff value 0..1 -> index

    static const VCFTables& get();

    // Pole coefficient g of types 0 to 5: 0.9892 w - 0.4342 w^2 + 0.1381 w^3 - 0.0202 w^4.
    const float* cfTable() const { return cf.get(); }
    // Resonance gain compensation of types 0 to 5: 1.0029 + 0.0526 w - 0.0926 w^2 + 0.0218 w^3.
    const float* resTable() const { return res.get(); }
    // Pole coefficient g of type 6: 1.14 * 2^x - 1.13.
    const float* cfTableOld() const { return cfOld.get(); }
    // The cutoff frequency that index i stands for, in Hz: g(i / 100000) * sampleRate / 2. Only
    // the tests ask it (the voice works on indices): it states in Hz what the tables mean.
    static double cutoffHz(int32_t i, double sampleRate);
    // The table index of a cutoff value: int(cutoff * 100000), limited to 0..100000 (NaN gives 0).
    static int32_t indexOf(float cutoff);

private:
    VCFTables();
    std::unique_ptr<float[]> cf, res, cfOld;
};

// The eight used state values of a filter, as the renderer keeps them: the four stage outputs
// y1..y4 and the four stages' previous inputs p1..p4, one vector each. The module's state array
// holds them in the order p1, y1, p2, y2, p3, y3, p4, y4.
struct LadderState {
    Float4 y{};  // y1, y2, y3, y4
    Float4 p{};  // p1, p2, p3, p4

    static LadderState load(const float* s) {
        return {Float4{s[1], s[3], s[5], s[7]}, Float4{s[0], s[2], s[4], s[6]}};
    }
    void store(float* s) const {
        s[0] = p[0], s[1] = y[0], s[2] = p[1], s[3] = y[1], s[4] = p[2], s[5] = y[2], s[6] = p[3], s[7] = y[3];
    }
};

// The ladder's constants.
inline constexpr float kLadderClip = 1.4142f;       // the input stage's hard clip
inline constexpr float kLadderIn = 0.7692308f;      // 1 / 1.3
inline constexpr float kLadderPrev = 0.23076923f;   // 0.3 / 1.3
inline constexpr float kLadderSixth = 1.0f / 6.0f;

// One frame of the ladder (types LP4 to LPv1) on the running state; returns the output. Lane
// kLane of in holds the frame's input after the passband gain (x (1 + r), x for LPv1) and lane
// kLane of feedback its feedback factor 4 r of y4 (the other lanes are not used); g holds the
// pole coefficient in every lane, gains {ga, ga^2, ga^3, ga^4} with ga = g / 1.3.
//
// The four stages are computed at once, in a form that is equivalent to the stage-by-stage one
// up to float rounding but much shorter on the frame's critical path (the feedback from y4
// through the input stage back to y4). Stage k's new output is
//   y_k + g (in_k / 1.3 + 0.3 p_k / 1.3 - y_k) = c_k + ga in_k,
// where c_k = y_k + g (0.3 p_k / 1.3 - y_k) depends on the previous frame only; as in_k is the
// new output of the stage before (in_1 = s, the saturated input), all four outputs follow from s:
//   y_k = ga^k s + d_k,  d_k = c_k + ga c_(k-1) + ... + ga^(k-1) c_1,
// and d is a scan over the vector c in two steps. Each stage's previous input is the new output
// of the stage before (p_1 = s).
template <VCFType kType, int kLane>
[[gnu::always_inline]] inline float ladderStep(LadderState& st, Float4 in, Float4 g, Float4 gains, Float4 feedback) {
    const Float4 c = st.y + g * (st.p * kLadderPrev - st.y);
    const Float4 ga = g * kLadderIn;  // lane 0 of gains in every lane, as ga * ga is lane 1
    const Float4 d1 = c + ga * lanesUp1(c);
    const Float4 d = d1 + (ga * ga) * lanesUp2(d1);
    // Input stage: feedback from y4, hard clip (a NaN clips to +kLadderClip, so the state stays
    // bounded whatever comes in), cubic saturation. Computed in all lanes, lane kLane is the one
    // used: the value never leaves the vector registers on the critical path.
    Float4 u = in - feedback * lane3(st.y);
    u = max4(min4(u, splat4(kLadderClip)), splat4(-kLadderClip));
    const Float4 s = splatLane<kLane>(u - (u * u) * (u * kLadderSixth));
    const Float4 y = gains * s + d;
    st.y = y;
    st.p = withLane0(lanesUp1(y), s);
    if constexpr (kType == VCFType::LP2) return y[1];
    if constexpr (kType == VCFType::HP4) return s[0] - 4.0f * y[0] + 6.0f * y[1] - 4.0f * y[2] + y[3];
    if constexpr (kType == VCFType::HP2) return s[0] - 2.0f * y[0] + y[1];
    if constexpr (kType == VCFType::BP4) return 4.0f * y[1] - 8.0f * y[2] + 4.0f * y[3];
    if constexpr (kType == VCFType::BP2) return 2.0f * y[0] - 2.0f * y[1];
    return y[3];  // LP4, LPv1
}

// The ladder's coefficients for the four frames of a block, from g and r interleaved per frame
// (g f0, r f0, g f1, ...): the gains {ga, ga^2, ga^3, ga^4} with ga = g / 1.3, the passband gain
// 1 + r and the feedback 4 r that ladderStep takes, computed for the four frames at once (lane f
// of a vector for frame f) instead of frame by frame on the filter's path.
struct LadderBlockCoefficients {
    Float4 gains[4];  // frame f: {ga, ga^2, ga^3, ga^4}
    Float4 g;
    Float4 inGain;    // 1 + r
    Float4 feedback;  // 4 r

    [[gnu::always_inline]] explicit LadderBlockCoefficients(const float* gr) {
        const Float4 lo = load4(gr), hi = load4(gr + 4);
        g = evenLanes(lo, hi);
        const Float4 r = oddLanes(lo, hi);
        inGain = 1.0f + r;
        feedback = 4.0f * r;
        gains[0] = g * kLadderIn;
        gains[1] = gains[0] * gains[0];
        gains[2] = gains[1] * gains[0];
        gains[3] = gains[1] * gains[1];
        transpose4(gains[0], gains[1], gains[2], gains[3]);
    }
    // The inputs of the four frames after the passband gain.
    template <VCFType kType>
    [[gnu::always_inline]] Float4 input(Float4 x) const {
        if constexpr (kType == VCFType::LPv1) return x;
        return x * inGain;
    }
    // Frame kFrame of the ladder; lane kFrame of in holds its input after the passband gain.
    template <VCFType kType, int kFrame>
    [[gnu::always_inline]] float frame(LadderState& st, Float4 in) const {
        return ladderStep<kType, kFrame>(st, in, splatLane<kFrame>(g), gains[kFrame], feedback);
    }
};

// Calls fn(std::integral_constant<int, f>{}) for the frames f = 0..3 of a block, in order.
template <typename Fn>
[[gnu::always_inline]] inline void forEachFrame(Fn&& fn) {
    fn(std::integral_constant<int, 0>{});
    fn(std::integral_constant<int, 1>{});
    fn(std::integral_constant<int, 2>{});
    fn(std::integral_constant<int, 3>{});
}

class VCF : public BlockOperator {
public:
    // Inputs, in order.
    static constexpr int32_t kInputCutoff = 0;     // read by the voice's control step
    static constexpr int32_t kInputResonance = 1;  // a change makes the module recompute
    static constexpr int32_t kInputType = 2;       // floor(t * 8), limited to 0..7
    static constexpr int32_t kInputs = 3;
    // Vars.
    static constexpr int32_t kVarFeedback = 0;  // the feedback factor k of the last control step
    static constexpr int32_t kVarType = 1;      // the type, as float
    static constexpr int32_t kStates = 16;      // of which the first eight are used

    // Builds the static tables when they do not exist yet.
    VCF();

    // The type from input 2.
    void calcVars() override;
    // frequency > 0 is stored (the filter does not use it); then as applyChangedInputs.
    void update(float frequency, float velocity) override;
    // A changed resonance or type recomputes the type.
    void applyChangedInputs() override;

    static AudioParamDisplayFunction getTypeDisplayFunction() { return VCFTypeDisplayFunction; }

    int32_t getType() const { return static_cast<int32_t>(vars[kVarType]); }

    // One control step's coefficients from the summed cutoff and resonance (0..1 each; the index
    // is limited whatever they are): k = resonance * 4.15 (4.0 for LPv1), stored in vars[0];
    // g from the cutoff table; r = 0.25 k resTable (0.25 k for LPv1).
    void coefficients(float cutoff, float resonance, float& g, float& r);
    static void coefficientsFor(int32_t type, float cutoff, float resonance, float& k, float& g, float& r);

    // The state for the block renderer, and its write-back.
    LadderState beginRender() const { return LadderState::load(state.get()); }
    void endRender(const LadderState& st) { st.store(state.get()); }
};

}  // namespace orvo
