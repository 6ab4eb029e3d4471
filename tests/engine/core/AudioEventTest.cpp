// Note events: the pitch table and note frequencies.
#include "engine/core/AudioEvent.h"

#include <gtest/gtest.h>

using namespace orvo;

// Checks how a note's frequency is built: the tuning in hertz times a table ratio times the
// event's pitch factor, with key 69 as ratio 1. It also checks that clear() resets an event. The
// tuning is static state outside the single event, so the test that changes it must put it back.
TEST(AudioEvent, ScaleIsEqualTemperedAroundA440) {
    EXPECT_EQ(AudioEvent::scale[69], 1.0f);
    EXPECT_EQ(AudioEvent::scale[81], 2.0f);
    EXPECT_EQ(AudioEvent::scale[57], 0.5f);
    EXPECT_NEAR(AudioEvent::masterTune440 * AudioEvent::scale[60], 261.6256f, 1e-3f);
    for (int k = 1; k < 128; ++k) EXPECT_GT(AudioEvent::scale[k], AudioEvent::scale[k - 1]);
}

TEST(AudioEvent, FrequencyFollowsTuningPitchFactorAndSlideKey) {
    AudioEvent e{};
    e.key = 69;
    e.pitchFactor = 1.0f;
    e.slideKey = -1;
    EXPECT_FLOAT_EQ(e.frequency(), 440.0f);
    EXPECT_EQ(e.slideFrequency(), 0.0f);

    e.pitchFactor = 1.01f;
    EXPECT_FLOAT_EQ(e.frequency(), 444.4f);
    e.slideKey = 57;
    EXPECT_FLOAT_EQ(e.slideFrequency(), 222.2f);
    e.slideKey = 0;  // only keys of 1 and above glide
    EXPECT_EQ(e.slideFrequency(), 0.0f);

    // EXPECT checks carry on after a mismatch, so the restore below is still reached.
    const float saved = AudioEvent::masterTune440;
    AudioEvent::masterTune440 = 442.0f;
    e.pitchFactor = 1.0f;
    EXPECT_FLOAT_EQ(e.frequency(), 442.0f);
    AudioEvent::masterTune440 = saved;
}

TEST(AudioEvent, ClearedEventIsIdleAndEmpty) {
    AudioEvent e{};
    e.id = 7;
    e.status = kEventStarted;
    // Pointing the event at itself gives clear() a non-null link to drop.
    e.nextEvent = &e;
    e.clear();
    EXPECT_EQ(e.type, kEventCleared);
    EXPECT_EQ(e.status, kEventIdle);
    EXPECT_EQ(e.id, 0);
    EXPECT_EQ(e.nextEvent, nullptr);
}
