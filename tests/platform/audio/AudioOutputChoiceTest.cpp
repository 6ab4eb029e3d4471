// Tests of the audio API names and the choice of output with its fall back to the null device.
#include "platform/audio/AudioOutput.h"

#include "platform/audio/NullAudioOutput.h"

#include "support/AudioTestSupport.h"
#include "support/PlatformTestSupport.h"

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using orvo::AudioApi;
using orvo::AudioOutputOptions;
using orvo::createAudioOutput;
using orvo::NullAudioOutput;
using orvo::test::CallbackProbe;
using orvo::test::ScopedEnv;
using orvo::test::waitFor;

TEST(AudioOutputChoiceTest, ApiNamesFromSettingsAndCommandLine) {
    struct Case {
        const char* text;
        std::optional<AudioApi> api;
    };
    // An empty optional marks text that must be refused. Letter case is ignored, but "jack " with
    // its trailing space is not trimmed into a match, and empty text means the automatic choice.
    const Case cases[] = {
        {"", AudioApi::Auto},         {"auto", AudioApi::Auto},        {"JACK", AudioApi::Jack},
        {"jack", AudioApi::Jack},     {"pulse", AudioApi::Pulse},      {"PulseAudio", AudioApi::Pulse},
        {"pipewire", AudioApi::Pulse}, {"alsa", AudioApi::Alsa},       {"null", AudioApi::Null},
        {"none", AudioApi::Null},     {"oss", std::nullopt},           {"jack ", std::nullopt},
        {"sndio", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(orvo::parseAudioApi(c.text), c.api);
        if (c.api) {
            // It is the API that must survive the round trip, not the spelling: "pipewire" gives
            // Pulse, whose own name must parse to Pulse again. Refused texts have no API to name,
            // hence the guard.
            EXPECT_EQ(orvo::parseAudioApi(orvo::audioApiName(*c.api)), c.api) << "names read back";
        }
    }
}

// A working null device: it opens, pulls its callback at real-time pace, and stops.
void expectPlaysSilently(orvo::AudioOutputUnit& unit) {
    CallbackProbe probe;
    EXPECT_TRUE(unit.isOpen());
    ASSERT_TRUE(unit.setRenderCallback(&CallbackProbe::render, &probe));
    ASSERT_TRUE(unit.start()) << unit.lastError();
    // More than 1024 frames are about 23 ms of sound. With a period of 128 that takes nine pulls,
    // so a device that pulled once and stopped would not pass.
    EXPECT_TRUE(waitFor([&] { return unit.framesPulled() > 1024; }));
    // The unit holds a pointer to the probe on this stack frame, so it has to stop pulling before
    // the function returns.
    unit.stop();
    EXPECT_EQ(unit.facts().api, AudioApi::Null);
}

TEST(AudioOutputChoiceTest, TheNullApiGivesTheNullDeviceWithoutFallingBack) {
    // 128 is the requested period in frames, which is read back from the device below.
    const orvo::AudioOutputChoice choice = createAudioOutput({"null", "", 128});
    ASSERT_NE(choice.unit, nullptr);
    // Asking for the null device and falling back to it give the same class of output; only this
    // flag and the reason tell the two apart.
    EXPECT_FALSE(choice.fellBack);
    EXPECT_TRUE(choice.reason.empty());
    auto* null = dynamic_cast<NullAudioOutput*>(choice.unit.get());
    ASSERT_NE(null, nullptr);
    EXPECT_EQ(null->periodFrames(), 128u);
    expectPlaysSilently(*choice.unit);
}

// JACK clients of this test look for a server that does not run, and never start one.
class WithoutJackServer : public ::testing::Test {
protected:
    // This runs before the test body, so the environment is in place when the first JACK client is
    // made. The process id keeps the server name from matching a real server or that of a parallel
    // run.
    WithoutJackServer() {
        env_.set("JACK_DEFAULT_SERVER", "orvo-no-such-server-" + std::to_string(::getpid()));
        env_.set("JACK_NO_START_SERVER", "1");
    }
    ScopedEnv env_;
};

TEST_F(WithoutJackServer, AnApiWhoseServerIsMissingFallsBackToTheNullDeviceAndSaysWhy) {
    const orvo::AudioOutputChoice choice = createAudioOutput({"jack", "", 0});
    ASSERT_NE(choice.unit, nullptr);
    EXPECT_TRUE(choice.fellBack);
    EXPECT_NE(choice.reason.find("JACK"), std::string::npos) << choice.reason;
    EXPECT_NE(dynamic_cast<NullAudioOutput*>(choice.unit.get()), nullptr);
    expectPlaysSilently(*choice.unit);
}

TEST_F(WithoutJackServer, AnUnknownApiIsNamedInTheReasonAndAnOutputIsStillChosen) {
    const orvo::AudioOutputChoice choice = createAudioOutput({"sndio", "", 0});
    ASSERT_NE(choice.unit, nullptr);
    // Which output is chosen, and whether that counts as a fallback, is left open; the test only
    // requires one that is open and a reason that quotes the unknown name.
    EXPECT_TRUE(choice.unit->isOpen());
    EXPECT_NE(choice.reason.find("unknown audio API \"sndio\""), std::string::npos) << choice.reason;
}

}  // namespace
