// The arpeggiator's note orders, octave steps and transposition.
#include <algorithm>

#include "engine/perf/AudioPerformer.h"
#include "engine/perf/KeyMap.h"
#include "engine/core/SaturatingIndex.h"
#include "engine/core/OrvoAssert.h"
#include "host/arp/AudioArpeggiator.h"
#include "host/arp/Diatonic.h"

namespace orvo {

namespace {

// The octaves an octave mode moves through: none, up one, up two, up three, down one, one down
// and one up. The upward step climbs to the top and wraps to the bottom, the downward step the
// reverse; the upward orders start at the bottom, the downward ones at the top.
struct OctaveRange {
    int32_t low;
    int32_t high;
};
constexpr OctaveRange kOctaveRanges[kArpOctaveModeCount] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {-1, 0}, {-1, 1}};

constexpr int32_t kOctave = 12;

int32_t floorDiv(int32_t a, int32_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int32_t floorMod(int32_t a, int32_t b) { return a - b * floorDiv(a, b); }

}  // namespace

int32_t AudioArpeggiator::octaveUp(int32_t oct) const {
    const OctaveRange& r = kOctaveRanges[clampIndex(octaveMode, kArpOctaveModeCount)];
    return oct < r.low || oct >= r.high ? r.low : oct + 1;
}

int32_t AudioArpeggiator::octaveDown(int32_t oct) const {
    const OctaveRange& r = kOctaveRanges[clampIndex(octaveMode, kArpOctaveModeCount)];
    return oct > r.high || oct <= r.low ? r.high : oct - 1;
}

int32_t AudioArpeggiator::startOctaveUp() const {
    return kOctaveRanges[clampIndex(octaveMode, kArpOctaveModeCount)].low;
}

int32_t AudioArpeggiator::startOctaveDown() const {
    return kOctaveRanges[clampIndex(octaveMode, kArpOctaveModeCount)].high;
}

int32_t AudioArpeggiator::randomOctave() {
    const OctaveRange& r = kOctaveRanges[clampIndex(octaveMode, kArpOctaveModeCount)];
    return r.low + random.below(r.high - r.low + 1);
}

int32_t AudioArpeggiator::randomKeyFrom(int32_t key) {
    // n + 1 steps to the next higher held key, wrapping to the lowest; from below the lowest key
    // when there is none.
    const int32_t n = random.below(keyMap->keysOn());
    int32_t k = key >= 0 ? key : -1;
    for (int32_t i = 0; i <= n; ++i) {
        k = keyMap->nextHigherKey(k);
        if (k < 0) k = keyMap->lowestKey();
    }
    return k;
}

int32_t AudioArpeggiator::toward(int32_t key, int32_t s) const {
    return s > 0 ? keyMap->nextHigherKey(key) : keyMap->nextLowerKey(key);
}

int32_t AudioArpeggiator::endKey(int32_t s) const { return s > 0 ? keyMap->highestKey() : keyMap->lowestKey(); }

int32_t AudioArpeggiator::octaveStep(int32_t oct, int32_t s) const { return s > 0 ? octaveUp(oct) : octaveDown(oct); }

int32_t AudioArpeggiator::firstKey(int32_t s) {
    direction = s;
    octave = s > 0 ? startOctaveUp() : startOctaveDown();
    return endKey(-s);
}

int32_t AudioArpeggiator::nextWalk(int32_t s) {
    const int32_t k = toward(lastKey, s);
    if (k >= 0) return k;
    octave = octaveStep(octave, s);
    return endKey(-s);
}

int32_t AudioArpeggiator::nextUpDown() {
    // Going in direction s: the next key that way; past the end the other end in the next octave
    // that way, or, when the octave step leads back, a turn without repeating the end note.
    const int32_t s = direction > 0 ? 1 : -1;
    int32_t k = toward(lastKey, s);
    if (k >= 0) return k;
    const int32_t next = octaveStep(octave, s);
    if (next * s > octave * s) {
        octave = next;
        return endKey(-s);
    }
    direction = -s;
    k = toward(lastKey, -s);
    if (k >= 0) return k;
    octave = octaveStep(octave, -s);  // a single key: the same key, an octave step the new way
    return lastKey;
}

int32_t AudioArpeggiator::nextTwoSteps(int32_t s) {
    // Up2 (s = 1) and its mirror Dwn2 (s = -1): from the near end two keys forward, one back.
    const int32_t nearEnd = endKey(-s);
    const int32_t farEnd = endKey(s);
    switch (keyMap->keysOn()) {
        case 1:
            octave = octaveStep(octave, s);
            return nearEnd;
        case 2:
            if (direction * s > 0) {
                direction = -s;
                return farEnd;
            }
            direction = s;
            octave = octaveStep(octave, s);
            return nearEnd;
        case 3:  // near, far, middle
            if (direction * s < 0) {
                direction = s;
                return toward(nearEnd, s);
            }
            if (lastKey == nearEnd) {
                direction = -s;
                return farEnd;
            }
            octave = octaveStep(octave, s);
            return nearEnd;
        default:
            break;
    }
    // Four keys or more: 1 3 2 4 3 5 ..., from the far end back to the near one.
    if (lastKey != farEnd) {
        if (direction * s > 0) {
            const int32_t one = toward(lastKey, s);
            const int32_t two = one >= 0 ? toward(one, s) : -1;
            if (two >= 0) {
                direction = -s;
                return two;
            }
        } else {
            const int32_t back = toward(lastKey, -s);
            if (back >= 0) {
                direction = s;
                return back;
            }
        }
    }
    direction = s;
    octave = octaveStep(octave, s);
    return nearEnd;
}

int32_t AudioArpeggiator::anchorKey(int32_t s, bool starting) {
    full = false;
    direction = 1;  // the walk comes next
    if (starting) octave = s > 0 ? startOctaveUp() : startOctaveDown();
    return endKey(-s);
}

int32_t AudioArpeggiator::nextOrgan(int32_t s, bool randomWalk) {
    // Anchor and walk in turn; the anchor is the lowest key (OrgU, OrgR) or the highest (OrgD),
    // twice at the start, when there is no previous key to walk on from.
    if (lastKey == -1 || previousKey == -1) return anchorKey(s, true);
    if (direction < 0) return anchorKey(s, false);
    full = true;
    direction = -1;
    if (randomWalk) {
        const int32_t k = randomKeyFrom(lastKey);
        octave = randomOctave();
        return k;
    }
    // The walk goes on from the key before the anchor just played, wrapping to the anchor.
    const int32_t k = toward(previousKey, s);
    if (k >= 0) return k;
    octave = octaveStep(octave, s);
    return endKey(-s);
}

int32_t AudioArpeggiator::nextKeyFromAlgo() {
    int32_t newKey = -1;
    const bool first = lastKey < 0;
    switch (algorithm) {
        case kArpAlgoUp:
        case kArpAlgoDown: {
            const int32_t s = algorithm == kArpAlgoUp ? 1 : -1;
            full = true;
            newKey = first ? firstKey(s) : nextWalk(s);
            break;
        }
        case kArpAlgoUpDown:
            full = true;
            newKey = first ? firstKey(1) : nextUpDown();
            break;
        case kArpAlgoUp2:
        case kArpAlgoDown2: {
            const int32_t s = algorithm == kArpAlgoUp2 ? 1 : -1;
            full = true;
            newKey = first ? firstKey(s) : nextTwoSteps(s);
            break;
        }
        case kArpAlgoOrganUp:
            newKey = nextOrgan(1, false);
            break;
        case kArpAlgoOrganDown:
            newKey = nextOrgan(-1, false);
            break;
        case kArpAlgoRandom:
            full = true;
            newKey = randomKeyFrom(lastKey);
            octave = randomOctave();
            break;
        case kArpAlgoOrganRandom:
            newKey = nextOrgan(1, true);
            break;
        default:
            return -1;
    }
    ORVO_ASSERT(newKey >= 0);
    return newKey;
}

int32_t AudioArpeggiator::doTranspose(int32_t note, int32_t /*key*/) {
    if (transposeMode == kArpTransposeOff || !transposer) return note;
    int32_t t = transposer->getLastKey();
    if (t < 0) t = transposingKeyMap->lowestKey();
    const int32_t l = keyMap->lowestKey();
    if (t < 0 || l < 0) return fold(note);

    int32_t result = note + t - l;  // chromatic
    // Diatonic: move by the scale steps from the lowest held key up to the transposing key, in
    // the scale the held keys suggest. Without a scale (all twelve pitch classes held) or with a
    // note outside it, the chromatic result stands.
    if (transposeMode == kArpTransposeDiatonic && keyMap->getTonalResultCount() > 0) {
        const int32_t s = Diatonic::scaleRow(keyMap->getLow5(0), keyMap->getHigh5(0));
        const int32_t pn = floorMod(note, kOctave);
        const int32_t pt = floorMod(t, kOctave);
        const int32_t pl = floorMod(l, kOctave);
        if (Diatonic::inScale(s, pn) && Diatonic::inScale(s, pt) && Diatonic::inScale(s, pl)) {
            const int32_t d = (floorDiv(t, kOctave) - floorDiv(l, kOctave)) * Diatonic::kScaleSteps +
                              Diatonic::note2step[s][pt] - Diatonic::note2step[s][pl];
            const int32_t q = d / Diatonic::kScaleSteps;  // both toward zero
            const int32_t r = d % Diatonic::kScaleSteps;
            int32_t m = Diatonic::note2step[s][pn] + r;
            int32_t oct = floorDiv(note, kOctave) + q;
            if (m > Diatonic::kScaleSteps - 1) {
                ++oct;
                m -= Diatonic::kScaleSteps;
            } else if (m < 0) {
                --oct;
                m += Diatonic::kScaleSteps;
            }
            result = oct * kOctave + Diatonic::step2note[s][m];
        }
    }
    return fold(result);
}

}  // namespace orvo
