// The non-finite guard of the effect stages.
#include "engine/fx/EffectStage.h"

#include <cstring>

namespace orvo {

namespace {

// An IEEE single is not finite when all its exponent bits are set.
constexpr uint32_t kExponentBits = 0x7f800000u;

inline bool finiteBits(float x) noexcept {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return (bits & kExponentBits) != kExponentBits;
}
}  // namespace

bool allFinite(const float* buffer, uint32_t frames) noexcept {
    // Four lanes at a time: a lane's exponent bits all set marks a non-finite sample.
    const uint32_t blocks = frames / kBlockFrames;
    const UInt4 mask = {kExponentBits, kExponentBits, kExponentBits, kExponentBits};
    UInt4 bad = {0, 0, 0, 0};
    for (uint32_t b = 0; b < blocks; ++b) {
        UInt4 left, right;
        std::memcpy(&left, buffer + b * kBlockFloats, sizeof left);
        std::memcpy(&right, buffer + b * kBlockFloats + kBlockFrames, sizeof right);
        bad |= reinterpret_cast<UInt4>((left & mask) == mask) | reinterpret_cast<UInt4>((right & mask) == mask);
    }
    return (bad[0] | bad[1] | bad[2] | bad[3]) == 0;
}

void zeroNonFinite(float* buffer, uint32_t frames) noexcept {
    const uint32_t n = frames / kBlockFrames * kBlockFloats;
    for (uint32_t i = 0; i < n; ++i)
        if (!finiteBits(buffer[i])) buffer[i] = 0.0f;
}

}  // namespace orvo
