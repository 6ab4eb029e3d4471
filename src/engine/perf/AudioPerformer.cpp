// The performer: key presses and releases become unison note events in poly, mono and legato play.
#include "engine/perf/AudioPerformer.h"

#include <algorithm>
#include <limits>

#include "engine/render/AudioInstrument.h"
#include "engine/core/OrvoAssert.h"
#include "engine/core/RtWarn.h"

namespace orvo {

namespace {

// "Double KeyOn for key number N\n" for every key of the table, built at compile time: rtWarn
// keeps only the pointer of a text, so each text must live for the whole process.
constexpr int32_t kKeyTextCount = 256;
constexpr int32_t kKeyTextLen = 40;
constexpr char kDoubleKeyOnPrefix[] = "Double KeyOn for key number ";
constexpr char kDoubleKeyOnBeyond[] = "Double KeyOn for key number 256 or above\n";

struct DoubleKeyOnTexts {
    char text[kKeyTextCount][kKeyTextLen] = {};

    constexpr DoubleKeyOnTexts() {
        for (int32_t k = 0; k < kKeyTextCount; ++k) {
            int32_t n = 0;
            for (const char* p = kDoubleKeyOnPrefix; *p; ++p) text[k][n++] = *p;
            char digits[4] = {};
            int32_t d = 0;
            int32_t v = k;
            do {
                digits[d++] = static_cast<char>('0' + v % 10);
                v /= 10;
            } while (v > 0);
            while (d > 0) text[k][n++] = digits[--d];
            text[k][n++] = '\n';
            text[k][n] = '\0';
        }
    }
};
constexpr DoubleKeyOnTexts kDoubleKeyOnTexts;

const char* doubleKeyOnText(int32_t key) {
    return key < kKeyTextCount ? kDoubleKeyOnTexts.text[key] : kDoubleKeyOnBeyond;
}

}  // namespace

AudioPerformer::AudioPerformer(AudioEngine* eng, AudioInstrument* inst, int32_t base, int32_t count)
    : engine(eng), instrument(inst), baseNote(base), numKeys(count), keyMap(count) {
    ORVO_ASSERT(engine && instrument);
    ORVO_ASSERT(count > 0);
    keys = std::make_unique<Key[]>(static_cast<size_t>(count));
}

void AudioPerformer::checkKey(int32_t keyNumber) const { ORVO_ASSERT(keyNumber >= 0 && keyNumber < numKeys); }

const AudioPerformer::Key& AudioPerformer::getKey(int32_t keyNumber) const {
    checkKey(keyNumber);
    return keys[keyNumber];
}

void AudioPerformer::setUserData(int32_t keyNumber, void* data) {
    checkKey(keyNumber);
    keys[keyNumber].userData = data;
}

void* AudioPerformer::getUserData(int32_t keyNumber) const {
    checkKey(keyNumber);
    return keys[keyNumber].userData;
}

void AudioPerformer::setMode(int32_t m) {
    ORVO_ASSERT(m >= 0 && m < kModeCount);
    mode = m;
}

// Unison ------------------------------------------------------------------------------------

int32_t AudioPerformer::unisonCount() const { return std::clamp(instrument->getUnisono(), 1, kMaxUnison); }

int64_t AudioPerformer::copyTime(int64_t time, int32_t i, int32_t delay) const {
    int64_t t = 0;
    if (__builtin_add_overflow(time, static_cast<int64_t>(i) * delay, &t))
        return delay > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return t;
}

float AudioPerformer::copyPitchFactor(int32_t i, int32_t n) const {
    if (n < 2) return 1.0f;
    return 1.0f + static_cast<float>(i) * instrument->getUnisonoDetune();
}

float AudioPerformer::copyPan(int32_t i, int32_t n) const {
    if (n < 2) return 0.5f;
    return 0.5f + instrument->getUnisonoPan() * (static_cast<float>(i) / static_cast<float>(n - 1) - 0.5f);
}

// Queueing ----------------------------------------------------------------------------------

bool AudioPerformer::putOnEvent(int64_t time, int32_t keyNumber, int32_t slideKey, float velocity, int32_t n) {
    Key& k = keys[keyNumber];
    const int32_t copies = n < 2 ? 1 : n;
    const int32_t delay = copies > 1 ? instrument->getUnisonoDelay() : 0;
    bool queued = false;
    for (int32_t i = 0; i < kMaxUnison; ++i) {
        k.events[i] = i < copies ? engine->putOnEvent(copyTime(time, i, delay), keyNumber + baseNote, slideKey,
                                                      velocity, copyPitchFactor(i, copies), copyPan(i, copies),
                                                      instrument)
                                 : EventRef();
        queued = queued || !k.events[i].isNull();
    }
    k.count = copies;
    return queued;
}

bool AudioPerformer::putUpdateEvent(int64_t time, int32_t newKey, int32_t oldKey, float velocity) {
    Key& from = keys[oldKey];
    Key& to = keys[newKey];
    const int32_t copies = from.count < 2 ? 1 : std::min(from.count, kMaxUnison);
    const int32_t delay = copies > 1 ? instrument->getUnisonoDelay() : 0;
    bool queued = false;
    for (int32_t i = 0; i < kMaxUnison; ++i) {
        to.events[i] = i < copies ? engine->putUpdateEvent(copyTime(time, i, delay), from.events[i], newKey + baseNote,
                                                           velocity, copyPitchFactor(i, copies), copyPan(i, copies))
                                  : EventRef();
        queued = queued || !to.events[i].isNull();
    }
    to.count = from.count;
    return queued;
}

void AudioPerformer::putOffEvents(int64_t time, int32_t keyNumber) {
    const Key& k = keys[keyNumber];
    const int32_t copies = k.count < 2 ? 1 : std::min(k.count, kMaxUnison);
    const int32_t delay = copies > 1 ? instrument->getUnisonoDelay() : 0;
    // The engine queues nothing for a copy whose note has already gone.
    for (int32_t i = 0; i < copies; ++i) engine->putOffEvent(copyTime(time, i, delay), k.events[i], 0.0f);
}

void AudioPerformer::clearKey(int32_t keyNumber) {
    Key& k = keys[keyNumber];
    for (EventRef& e : k.events) e = EventRef();
    k.active = false;
}

float AudioPerformer::releasedVelocity(int32_t keyNumber) const {
    const AudioEvent* first = keys[keyNumber].events[0].get();
    return first ? first->velocity : keys[keyNumber].velocity;
}

// Keys ----------------------------------------------------------------------------------------

void AudioPerformer::keyOn(int64_t time, int32_t keyNumber, float velocity) {
    checkKey(keyNumber);
    Key& k = keys[keyNumber];
    if (k.active) {
        rtWarn(doubleKeyOnText(keyNumber));
        return;
    }
    keyMap.keyOn(keyNumber);
    k.velocity = velocity;
    k.time = time;

    if (instrument->isAutoPlay()) {
        lastKey = keyNumber;
        return;
    }

    const int32_t n = unisonCount();
    const bool hasLast = lastKey >= 0 && lastKey != keyNumber;
    bool queued = false;
    switch (mode) {
        case kPolyphonic:
            if (n <= 1) {
                queued = putOnEvent(time, keyNumber, slideFrom(lastKey), velocity, n);
                break;
            }
            [[fallthrough]];  // with unison copies, one key sounds at a time
        case kLegato:
            if (hasLast && keys[lastKey].active) {
                putOffEvents(time, lastKey);
                clearKey(lastKey);
            }
            queued = putOnEvent(time, keyNumber, slideFrom(lastKey), velocity, n);
            break;
        case kLegatoRetune:
            if (hasLast && keys[lastKey].active) {
                queued = putUpdateEvent(time, keyNumber, lastKey, velocity);
                clearKey(lastKey);
            }
            // When the previous key's notes have all gone (voice limits), the key starts its own.
            if (!queued) queued = putOnEvent(time, keyNumber, -1, velocity, n);
            break;
        default:
            ORVO_ASSERT(0);
    }
    // A key for which the engine queued nothing (its pool full) stays silent.
    k.active = queued;
    lastKey = keyNumber;
}

void AudioPerformer::keyOff(int64_t time, int32_t keyNumber) {
    checkKey(keyNumber);
    if (keyMap.keysOn() == 0) {
        rtWarn("Ghost KeyOff\n");
        return;
    }
    // A release of a key that is not held changes nothing.
    if (!keyMap.isKeyOn(keyNumber)) return;

    Key& k = keys[keyNumber];
    const bool wasActive = k.active;
    const bool monoMode = mode == kLegato || mode == kLegatoRetune;
    // In legato play the released key's notes go on at the pitch of the key that takes over.
    bool notesEnded = false;
    if (wasActive && (mode != kLegatoRetune || keyMap.keysOn() == 1)) {
        putOffEvents(time, keyNumber);
        notesEnded = true;
    }
    keyMap.keyOff(keyNumber);

    if (keyMap.keysOn() == 0) {
        lastKey = -1;
    } else if (monoMode && wasActive) {
        const int32_t h = keyMap.highestKey();
        bool continued = false;
        if (!keys[h].active) {
            const float v = releasedVelocity(keyNumber);
            if (mode == kLegatoRetune) continued = putUpdateEvent(time, h, keyNumber, v);
            // Mono play, or legato play whose notes have all gone: the held key starts anew.
            const bool queued = continued || putOnEvent(time, h, slideFrom(keyNumber), v, unisonCount());
            keys[h].active = queued;
        }
        // Notes that no other key continues end here.
        if (!notesEnded && !continued) putOffEvents(time, keyNumber);
        lastKey = h;
    } else if (keyNumber == lastKey) {
        lastKey = -1;
    }
    clearKey(keyNumber);
}

void AudioPerformer::allKeysOff(int64_t time) {
    // The next key is looked up after each release: in mono play a release may start another.
    for (int32_t k = keyMap.lowestKey(); k >= 0; k = keyMap.nextHigherKey(k)) keyOff(time, k);
}

void AudioPerformer::finishEventsForKey(int64_t time, int32_t key) {
    checkKey(key);
    ORVO_ASSERT(keyMap.isKeyOn(key));
    if (!keys[key].active) return;
    putOffEvents(time, key);
    clearKey(key);
}

}  // namespace orvo
