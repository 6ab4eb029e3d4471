// The seedable random source of the auto-players: humanising and the random note orders.
//
// A splitmix64 sequence: a 64-bit counter advanced by the golden-ratio increment and mixed into
// each output. Plain state, no locks, no allocation; each player owns one, and tests seed it to
// make humanised or random arpeggios repeatable.
#pragma once

#include <cstdint>

namespace orvo {

class AutoPlayRandom {
public:
    static constexpr uint64_t kDefaultSeed = 0x4f72766f53796e74ull;  // any fixed value: "OrvoSynt"

    explicit AutoPlayRandom(uint64_t seed = kDefaultSeed) : state(seed) {}

    // Restarts the sequence.
    void seed(uint64_t s) { state = s; }

    // A uniform value in 0 .. 2^31 - 1, the range of random().
    uint32_t next31() { return static_cast<uint32_t>(next64() >> 33); }
    // A uniform float in [0, 1): 24 random bits, so it never rounds up to 1.
    float unit() { return static_cast<float>(next64() >> 40) * (1.0f / 16777216.0f); }
    // next31() mod n, for n > 0; 0 otherwise.
    int32_t below(int32_t n) { return n > 0 ? static_cast<int32_t>(next31() % static_cast<uint32_t>(n)) : 0; }

private:
    uint64_t next64() {
        uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }

    uint64_t state;
};

}  // namespace orvo
