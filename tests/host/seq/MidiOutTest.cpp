// Tests of the MIDI output fan-out: note states, all-keys-off, registration, the sequencer's
// wrapper, and sending while handlers come and go on another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "host/seq/MidiOut.h"
#include "support/SeqTestSupport.h"

using namespace orvo;

using seqtest::Log;

namespace {

// A handler that logs what reaches it into its own log.
struct OwnLog {
    Log sent;
};
// OwnLog comes first among the bases because bases are constructed in the order listed: the log
// must exist before LogMidiOut is given it. As a plain member of LogHandler it would be
// constructed too late.
struct LogHandler : OwnLog, seqtest::LogMidiOut {
    LogHandler() : LogMidiOut(sent) {}
};

TEST(MidiOutTest, AllKeysOffEndsExactlyTheKeysStillOn) {
    MidiOut out;
    LogHandler a, b;
    out.addOut(&a);
    out.addOut(&b);
    out.keyOn(1, 60, 0.5f);
    out.keyOn(2, 64, 0.5f);
    // Key 60 is released by hand, so of the two keys struck only 64 is left for allKeysOff to end.
    out.keyOff(3, 60);
    EXPECT_FALSE(out.isKeyOn(60));
    EXPECT_TRUE(out.isKeyOn(64));
    a.sent.clear();
    b.sent.clear();
    out.allKeysOff(9);
    EXPECT_EQ(a.sent, (Log{"midi keyOff 64 @9"}));
    EXPECT_EQ(b.sent, (Log{"midi keyOff 64 @9"}));
    EXPECT_FALSE(out.isKeyOn(64));
    out.allKeysOff(10);
    EXPECT_EQ(a.sent.size(), 1u) << "nothing is left on";
}

TEST(MidiOutTest, WithoutHandlersOnlyTheNoteStatesChange) {
    MidiOut out;
    out.keyOn(0, 10, 1.0f);
    out.controller(0, 7, 0.5f);
    out.pitchBend(0, 0.0f);
    EXPECT_TRUE(out.isKeyOn(10));
    // This handler joins after the key-on and still gets the key-off, so the note states belong to
    // the fan-out and not to a handler.
    LogHandler late;
    out.addOut(&late);
    out.allKeysOff(5);
    EXPECT_EQ(late.sent, (Log{"midi keyOff 10 @5"}));
}

TEST(MidiOutTest, KeysBeyond127AreForwardedButNotRemembered) {
    MidiOut out;
    LogHandler h;
    out.addOut(&h);
    // 128 is the first key beyond the remembered range 0 to 127, and 65535 is the largest a
    // uint16_t can hold. Had either been remembered, allKeysOff would add a fourth line to the
    // log.
    out.keyOn(0, 128, 0.5f);
    out.keyOn(0, 65535, 0.5f);
    out.keyOff(0, 300);
    out.allKeysOff(1);
    EXPECT_EQ(h.sent, (Log{"midi keyOn 128 0.5 @0", "midi keyOn 65535 0.5 @0", "midi keyOff 300 @0"}));
    EXPECT_FALSE(out.isKeyOn(128));
}

TEST(MidiOutTest, EachHandlerAddsAndRemovesOnlyItself) {
    MidiOut out;
    LogHandler platform, accessory;
    EXPECT_TRUE(out.addOut(&platform));
    EXPECT_TRUE(out.addOut(&accessory));
    EXPECT_TRUE(out.addOut(&platform));  // reconnecting: still once
    EXPECT_EQ(out.countOuts(), 2);
    out.controller(4, 7, 0.25f);
    EXPECT_EQ(platform.sent, (Log{"midi cc 7 0.25 @4"}));
    EXPECT_EQ(accessory.sent, (Log{"midi cc 7 0.25 @4"}));
    out.removeOut(&platform);
    out.pitchBend(5, -1.0f);
    EXPECT_EQ(platform.sent.size(), 1u);
    EXPECT_EQ(accessory.sent.back(), "midi bend -1 @5");
    EXPECT_FALSE(out.hasOut(&platform));
    EXPECT_TRUE(out.hasOut(&accessory));
    out.removeOut(&platform);  // not registered: nothing happens
    out.removeAllOut();
    out.pitchBend(6, 0.0f);
    // The two entries are the controller at 4 and the bend at 5; the bend at 6 was sent after
    // everything had been removed.
    EXPECT_EQ(accessory.sent.size(), 2u);
    EXPECT_EQ(out.countOuts(), 0);
    EXPECT_FALSE(out.addOut(nullptr));
}

TEST(MidiOutTest, TheSetHoldsAFixedNumberOfHandlers) {
    MidiOut out;
    LogHandler h[MidiOut::kMaxOuts + 1];
    for (int i = 0; i < MidiOut::kMaxOuts; ++i) EXPECT_TRUE(out.addOut(&h[i]));
    EXPECT_FALSE(out.addOut(&h[MidiOut::kMaxOuts]));
    // Handler 3 leaves from the middle of a full set, and the one refused before now takes the
    // free place. Every handler but number 3 then logs the one key-on.
    out.removeOut(&h[3]);
    EXPECT_TRUE(out.addOut(&h[MidiOut::kMaxOuts]));
    out.keyOn(0, 1, 1.0f);
    for (int i = 0; i <= MidiOut::kMaxOuts; ++i) EXPECT_EQ(h[i].sent.size(), i == 3 ? 0u : 1u) << i;
}

TEST(MidiOutTest, TheSequencerWrapperForwardsEveryCallUnchanged) {
    MidiOut out;
    LogHandler h;
    out.addOut(&h);
    SequencerMidiOut* seq = out.getCppWrapper();
    ASSERT_NE(seq, nullptr);
    EXPECT_EQ(seq, out.getCppWrapper());
    seq->keyOn(-5, 61, 0.75f);
    seq->keyOff(6, 61);
    seq->keyOn(7, 62, 0.25f);
    seq->pitchBend(8, 0.5f);
    seq->controller(9, 1, 0.125f);
    // Key 61 was already released, so only 62 gets a key-off. Keys struck through the wrapper are
    // therefore tracked in the same note states as direct calls.
    seq->allKeysOff(10);
    EXPECT_EQ(h.sent, (Log{"midi keyOn 61 0.75 @-5", "midi keyOff 61 @6", "midi keyOn 62 0.25 @7", "midi bend 0.5 @8", "midi cc 1 0.125 @9",
                          "midi keyOff 62 @10"}));
}

// Counts its calls; a call after it was removed is a fault of the fan-out.
class CountingHandler : public MidiOutProtocol {
public:
    void keyOn(int64_t, uint16_t, float) override { note(); }
    void keyOff(int64_t, uint16_t) override { note(); }
    void pitchBend(int64_t, float) override { note(); }
    void controller(int64_t, int32_t, float) override { note(); }
    void note() {
        calls.fetch_add(1);
        // The test sets the flag only after removeOut has returned, so a call that finds it true
        // ran past the end of the removal.
        if (removed.load()) lateCalls.fetch_add(1);
    }
    std::atomic<int64_t> calls{0};
    std::atomic<int64_t> lateCalls{0};
    std::atomic<bool> removed{false};
};

TEST(MidiOutTest, SendsWhileHandlersComeAndGoReachEveryHandlerOnceAndNeverARemovedOne) {
    MidiOut out;
    CountingHandler steady;
    out.addOut(&steady);
    std::atomic<bool> stop{false};
    std::atomic<int64_t> sent{0};
    std::thread sender([&] {
        SequencerMidiOut* seq = out.getCppWrapper();
        uint16_t key = 0;
        while (!stop.load()) {
            seq->keyOn(0, key, 0.5f);
            seq->controller(0, 7, 0.5f);
            seq->keyOff(0, key);
            seq->pitchBend(0, 0.0f);
            // Added only after all four calls have returned, so while the thread runs this total
            // can lag behind what the steady handler has counted. The two are comparable only
            // after the join.
            sent.fetch_add(4);
            key = static_cast<uint16_t>((key + 1) % 128);
        }
    });
    for (int round = 0; round < 300; ++round) {
        auto a = std::make_unique<CountingHandler>();
        auto b = std::make_unique<CountingHandler>();
        out.addOut(a.get());
        out.addOut(b.get());
        while (a->calls.load() == 0) std::this_thread::yield();
        // Handler a has had at least one call by now, so the sender is running and both removals
        // happen amid its sends. Nothing waits for b, which may go without a single call.
        out.removeOut(a.get());
        a->removed = true;
        out.removeOut(b.get());
        b->removed = true;
        EXPECT_EQ(a->lateCalls.load(), 0);
        EXPECT_EQ(b->lateCalls.load(), 0);
        // Destroying a removed handler at once is safe: no send still uses it.
    }
    // The sender looks at the flag only between passes, so its last pass still makes all four
    // calls. The join must precede the comparison below and the end of the objects the thread
    // refers to.
    stop = true;
    sender.join();
    EXPECT_EQ(steady.calls.load(), sent.load());
    EXPECT_EQ(out.countOuts(), 1);
}

}  // namespace
