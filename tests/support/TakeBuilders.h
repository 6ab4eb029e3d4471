// Takes for the recorder's tests and benchmarks: a sequencer part built from plain records (no
// pools) and interleaved sample buffers.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "host/seq/SeqRecords.h"

namespace orvo::test {

// A part that owns its events; key-on and key-off are linked as the sequencer links them.
class PartBuilder {
public:
    PartBuilder() = default;
    PartBuilder(const PartBuilder&) = delete;
    PartBuilder& operator=(const PartBuilder&) = delete;

    // A key-on at on and its key-off at off.
    void note(int32_t key, int64_t on, int64_t off) {
        SeqEvent* k = keyOn(key, on);
        SeqEvent* o = add(kSeqKeyOff, off);
        o->key = static_cast<uint16_t>(key);
        o->chainHead = k;
        o->prevLinked = k;
        k->nextLinked = o;
    }
    // A key-on whose key is still held (no key-off).
    SeqEvent* keyOn(int32_t key, int64_t time) {
        SeqEvent* e = add(kSeqKeyOn, time);
        e->key = static_cast<uint16_t>(key);
        e->velocity = 0.8f;
        e->chainHead = e;
        return e;
    }
    void controller(int32_t number, float value, int64_t time) {
        SeqEvent* e = add(kSeqController, time);
        e->controller = number;
        e->value = value;
    }

    SeqPart part;

private:
    SeqEvent* add(int32_t type, int64_t time) {
        SeqEvent& e = events_.emplace_back();
        e.type = type;
        part.addEvent(&e, time);
        return &e;
    }

    std::deque<SeqEvent> events_;  // stable addresses
};

// frames x channels interleaved samples, sample (f, c) = value(f, c).
template <class F>
std::vector<float> interleaved(int64_t frames, int32_t channels, F value) {
    std::vector<float> s(static_cast<size_t>(frames) * static_cast<size_t>(channels));
    for (int64_t f = 0; f < frames; ++f)
        for (int32_t c = 0; c < channels; ++c) s[static_cast<size_t>(f * channels + c)] = value(f, c);
    return s;
}

}  // namespace orvo::test
