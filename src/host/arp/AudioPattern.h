// A rhythm of the auto-players: a ring of note elements walked pass after pass on a step count.
//
// How it works: each element has a position within the pattern and a time on the player's
// running step count. Walking from one element to the next adds the distance between their
// positions to the time, and the pattern's total length when the walk wraps from the last
// element to the first, so the times grow by one total per pass. Times are doubles: they are
// exact for the patterns' half- and quarter-step positions long past the point (2^23 steps) where
// a float step count would stop advancing. The humanising delay of an element is kept in a field
// of its own, drawn once per pass, and never folded into the time.
//
// Elements are allocated at construction; walking allocates nothing.
#pragma once

#include <cstdint>
#include <memory>

namespace orvo {

class AudioPattern {
public:
    struct Element {
        float position = 0.0f;     // start within the pattern, in steps
        double time = 0.0;         // start on the player's running step count
        float length = 0.0f;       // duration in steps
        float velocity = 1.0f;     // accents above 1, ghost notes below
        int32_t key = 0;           // the click plays it as the sample number
        Element* next = nullptr;   // the following element; the last points back to the first
        bool offsetDrawn = false;  // the random timing offset for this pass has been drawn
        float offset = 0.0f;       // that offset, in steps (added to the start, not to the time)
    };

    // count elements (at least one) at positions 0, step, 2 step ..., each step long, velocity 1,
    // key 0, linked in a ring; total = count x step. Callers then set positions, lengths,
    // velocities, keys and the total.
    AudioPattern(int32_t count, float step);
    AudioPattern(const AudioPattern&) = delete;
    AudioPattern& operator=(const AudioPattern&) = delete;

    // With null: the first element, its time set to its position. Otherwise e's next element n
    // with n.time = e.time + (n.position - e.position), plus the total when e is the last
    // element. Either way the returned element's offset is not yet drawn.
    Element* nextElement(Element* e);

    // Moves e ahead by whole passes (its time grows by a multiple of the total) to the last pass
    // on which its time is still at or before t - lead, so that a walk to the first element
    // starting at t or later takes at most a pass and a few elements, however far behind e was.
    // lead bounds how far an element's start may lie after its time (swing, humanising). Every
    // element passed over lies before t - lead.
    void skipWholePasses(Element* e, double t, double lead) const;

    int32_t getCount() const { return count; }
    Element& element(int32_t i);
    const Element& element(int32_t i) const;
    float getTotal() const { return total; }
    void setTotal(float t);

private:
    std::unique_ptr<Element[]> elements;
    int32_t count;
    float total;
};

}  // namespace orvo
