// The abstract per-note modulator of a voice (envelopes, LFOs), stepped once per control step.
#pragma once

namespace orvo {

class NoteOperator {
public:
    virtual ~NoteOperator() = default;
    // One control step while the note is released.
    virtual void calcOff() = 0;
    // The note is released.
    virtual void startOffPhase() {}
    // The release has ended; a modulator without a release of its own is always done.
    virtual bool offPhaseFinished() const { return true; }
};

}  // namespace orvo
