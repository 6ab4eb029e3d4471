// Fuzzes the Standard MIDI File reader with whole files: a failed read takes nothing from the
// pools and changes nothing; what is read plays into a performer, writes, and reads back.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>

#include "engine/render/AudioEngine.h"
#include "engine/perf/AudioPerformer.h"
#include "support/RenderStubs.h"
#include "host/seq/MidiFileParser.h"
#include "host/seq/Sequencer.h"

using namespace orvo;

namespace {

constexpr float kRate = 44100.0f;

struct Counts {
    int64_t keyOns = 0, keyOffs = 0, bends = 0, controllers = 0;
};

Counts count(const SeqTrack* t) {
    Counts c;
    for (const SeqPart* p = t ? t->firstPart : nullptr; p; p = p->next)
        for (const SeqEvent* e = p->firstEvent; e; e = e->next) {
            c.keyOns += e->type == kSeqKeyOn;
            c.keyOffs += e->type == kSeqKeyOff;
            c.bends += e->type == kSeqPitchBend;
            c.controllers += e->type == kSeqController;
        }
    return c;
}

const SeqTrack* firstWritten(const Sequencer& s) {
    const SeqTrack* t = s.getFirstTrack();
    while (t && (t->muted || !t->firstPart)) t = t->next;
    return t;
}

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// The engine, instrument and performer that read tracks play into; a performer of 64 keys, so
// that keys beyond its range occur.
struct Rig {
    Rig() {
        Sequencer::initPools(128, 512, 50000);
        for (int32_t i = 0; i < instrument.getGeneratorCount(); ++i) instrument.gen(i).releaseFrames = 0;
        engine.addInstrument(0, &instrument);
        engine.setSequencer(&seq);
    }
    rendertest::StubInstrument instrument{8};
    AudioEngine engine{kRate, 2, 256, 128, 8};
    AudioPerformer performer{&engine, &instrument, 0, 64};
    Sequencer seq;
    Sequencer copy;
    int16_t out[2 * 256] = {};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Rig rig;
    Sequencer& seq = rig.seq;
    const std::string_view file(reinterpret_cast<const char*>(data), size);

    SequencerMidiSysEx program;
    std::memcpy(program.tag, kMidiTagProgram, 8);
    const SeqPoolUsage before = Sequencer::poolUsage();
    float bpm = -1.0f;
    MidiFileContent content = Sequencer::parseMIDI(file, kRate, &program, 1, false);
    const bool parsed = content.ok;
    const size_t tracks = content.tracks.size();
    SeqTrack* first = seq.install(content, &program, 1, &bpm);
    if (!first) {
        // Nothing read (a failure, or a header without chunks): the pools as they were.
        check(Sequencer::poolUsage() == before);
        if (!parsed) check(bpm == -1.0f && !program.data);
        (void)tracks;
        seq.deleteAllTracks();
        return 0;
    }
    check(std::isfinite(bpm) && bpm > 0.0f);
    check(!seq.isCycleOn() || (seq.getCycleStart() >= 0 && seq.getCycleStart() < seq.getCycleEnd()));

    // Play a few chunks from the start and from near the end, with the file's loop region.
    for (SeqTrack* t = seq.getFirstTrack(); t; t = t->next) t->performer = &rig.performer;
    seq.setPosition(0);
    seq.start(rig.engine.getNow());
    for (int i = 0; i < 16; ++i) rig.engine.calc(rig.out, 256, nullptr, 10);
    const SeqPart* part = first->firstPart;
    if (part && part->lastEvent) seq.setNewPosition(part->lastEvent->time - 1000);
    for (int i = 0; i < 8; ++i) rig.engine.calc(rig.out, 256, nullptr, 10);
    seq.stop();

    // What is written reads back with the same notes.
    const SeqTrack* written = firstWritten(seq);
    const Counts wrote = count(written);
    std::ostringstream outFile;
    check(seq.writeMIDI(outFile, kRate, "fuzz", &program, program.data ? 1 : 0, bpm));
    seq.deleteAllTracks();
    const std::string again = outFile.str();
    SeqTrack* back = rig.copy.readMIDI(again, kRate, nullptr, 0, nullptr);
    check(back != nullptr && back->next == nullptr);
    const Counts read = count(back);
    check(read.keyOns == wrote.keyOns && read.keyOffs == wrote.keyOffs && read.bends == wrote.bends &&
          read.controllers <= wrote.controllers);
    rig.copy.deleteAllTracks();
    check(Sequencer::poolUsage() == before);
    return 0;
}
