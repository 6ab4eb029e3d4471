// The auto-players' rhythm ring: construction and the walk from element to element.
#include "host/arp/AudioPattern.h"

#include <cmath>

#include "engine/core/OrvoAssert.h"

namespace orvo {

// Builds a ring of evenly spaced elements and walks it on an ever-growing step count. The walk
// keeps its place in the elements themselves, as nextElement and skipWholePasses write their
// times, so a ring serves one walker at a time.
AudioPattern::AudioPattern(int32_t n, float step) : count(n), total(static_cast<float>(n) * step) {
    ORVO_ASSERT(n > 0 && step > 0.0f);
    elements = std::make_unique<Element[]>(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        Element& e = elements[i];
        e.position = static_cast<float>(i) * step;
        e.time = e.position;
        e.length = step;
        e.next = &elements[(i + 1) % n];
    }
}

AudioPattern::Element& AudioPattern::element(int32_t i) {
    ORVO_ASSERT(i >= 0 && i < count);
    return elements[i];
}

const AudioPattern::Element& AudioPattern::element(int32_t i) const {
    ORVO_ASSERT(i >= 0 && i < count);
    return elements[i];
}

void AudioPattern::setTotal(float t) {
    ORVO_ASSERT(t > 0.0f);
    total = t;
}

AudioPattern::Element* AudioPattern::nextElement(Element* e) {
    Element* n;
    if (!e) {
        n = &elements[0];
        n->time = n->position;
    } else {
        n = e->next;
        n->time = e->time + static_cast<double>(n->position - e->position);
        // The position difference is negative on the wrap, and the total makes up for it: in a
        // four-beat bar, 3 + (0 - 3) + 4 = 4.
        if (n == &elements[0]) n->time += total;
    }
    n->offsetDrawn = false;
    return n;
}

void AudioPattern::skipWholePasses(Element* e, double t, double lead) const {
    const double behind = t - lead - e->time;
    if (!(behind >= static_cast<double>(total))) return;  // within a pass already (or t is NaN)
    // Rounding down keeps the element from overshooting: 10.5 steps behind with a total of 4 gives
    // 2 passes, or 8 steps.
    const double passes = std::floor(behind / static_cast<double>(total));
    e->time += passes * static_cast<double>(total);
    e->offsetDrawn = false;
}

}  // namespace orvo
