// Integration tests of MIDI input and output on a real JACK server (dummy driver, private name):
// a note sent into our input port sounds in the host's audio and, with MIDI through, comes back
// out of our output port once; a flood of controllers reaches the parameters through the
// pre-render hook.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "engine/render/AudioEngine.h"
#include "engine/synth/ProgramLayout.h"
#include "host/audio/AudioManager.h"
#include "host/rack/AudioRack.h"
#include "host/midi/CoreMidiHandler.h"
#include "support/MidiHandlerTestSupport.h"
#include "support/AudioTestSupport.h"
#include "support/JackAudioCapture.h"
#include "support/JackMidiPeer.h"
#include "support/PlatformTestSupport.h"
#include "platform/base/MainQueue.h"
#include "platform/midi/JackMidiService.h"

#include "support/JackTsanSuppressions.h"

using namespace orvo;

namespace {

using namespace std::chrono_literals;
using orvo::AudioManager;
using orvo::test::JackCapture;
using orvo::test::JackPeer;
using orvo::test::JackTestServer;

constexpr uint32_t kPeriod = 128;  // frames per JACK cycle
constexpr uint8_t kKey = 69;       // A4

void quietJack(const char*) {}

std::atomic<AudioRack*> hookRack{nullptr};
void preRender() {
    if (AudioRack* rack = hookRack.load()) MidiHandler::loopWork(*rack);
}

// A host on JACK with the factory program 0 on a synthesizer, a peer client, and the platform
// MIDI handler on JACK MIDI connected to the peer's ports.
class MidiOnJackTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int serial = 0;
        server = "orvo-midi-host-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
        env.set("JACK_DEFAULT_SERVER", server);
        env.set("JACK_NO_START_SERVER", "1");
        jack_set_error_function(&quietJack);
        jack_set_info_function(&quietJack);
        std::string why;
        if (!jackd.start(server, 44100, kPeriod, dir / "jackd.log", why)) GTEST_SKIP() << why;
        MidiHandler::resetSharedStateForTests();

        host.setResourceDir(dir.path());
        host.init(1.0f, AudioManager::kEngineVoicesDefault, kPeriod, false);
        rack.setResourceDir(ORVO_TEST_RESOURCE_DIR);
        rack.setEngine(host.getEngine());
        rack.setCountPerformer(3);
        rack.setInstruments(0, 0, 1);
        for (int32_t p = 0; p < 3; ++p) rack.initPerformer(p, 0, 0, 128);
        ASSERT_GT(rack.loadDefaultBank(0, dir.path()), 0) << "the factory bank";
        ASSERT_TRUE(rack.selectProgram(0, 0));
        rack.setMidiThrough(true);
        hookRack = &rack;
        host.setOutputOptions({"jack", "", 0});
        ASSERT_TRUE(host.startAudio(&preRender));
        ASSERT_FALSE(host.outputFellBack());

        ASSERT_TRUE(peer.open(server));
        service = std::make_unique<orvo::JackMidiService>(mainQueue, server);
        handler = std::make_unique<CoreMidiHandler>(&delegate, *service, rack, [this] { return host.currentSampleTime(); });
        MidiHandler::addHandler(handler.get());
        ASSERT_EQ(handler->destinationCount(), 2) << "the peer's two inputs";
        ASSERT_TRUE(rack.midiOut().hasOut(handler.get()));

        // The handler's setup-change pass connects the peer's output as our source.
        const std::string ourIn = std::string(orvo::kMidiClientName) + ":" + orvo::kMidiInPortName;
        jack_port_t* in = jack_port_by_name(peer.client(), ourIn.c_str());
        ASSERT_NE(in, nullptr);
        ASSERT_TRUE(orvo::test::waitFor(
            [&] {
                mainQueue.drain();
                return jack_port_connected_to(in, JackPeer::port("out").c_str()) != 0;
            },
            30s));
        // The connection carries the peer's events from the next cycle on; the setup changes
        // it caused have been posted by then.
        ASSERT_TRUE(peer.awaitConnectionsInEffect());
        mainQueue.drain();
    }
    void TearDown() override {
        host.stopAudio();
        hookRack = nullptr;
        mainQueue.drain();
        service.reset();  // its MIDI thread ends before the handler goes
        handler.reset();
        MidiHandler::resetSharedStateForTests();
        peer.close();  // before its server goes
        jackd.stop();
    }

    orvo::test::ScopedEnv env;
    orvo::test::TempDir dir;
    std::string server;
    JackTestServer jackd;
    AudioManager host;
    AudioRack rack{AudioManager::getLock()};
    JackPeer peer;
    orvo::ManualMainQueue mainQueue;
    miditest::RecordingDelegate delegate;
    std::unique_ptr<orvo::JackMidiService> service;
    std::unique_ptr<CoreMidiHandler> handler;
};

TEST_F(MidiOnJackTest, ANoteFromAPeerSoundsAndIsEchoedOnce) {
    handler->setDelegate(nullptr);  // notes go straight to the rack, source 1
    JackCapture capture;
    ASSERT_TRUE(capture.open(server, 1.0));
    ASSERT_TRUE(capture.connectFrom("^OrvoSynth[^:]*:outport [01]$"));
    capture.record();
    ASSERT_TRUE(orvo::test::waitFor([&] { return capture.channel(0, 0).size() > 8192; }, 30s));
    ASSERT_TRUE(peer.play({0x90, kKey, 0x64}));
    ASSERT_TRUE(orvo::test::waitFor([&] { return capture.full(); }, 30s)) << "the capture did not fill";
    ASSERT_TRUE(orvo::test::waitFor([&] { return !peer.received().empty(); }, 30s)) << "no echo";
    std::this_thread::sleep_for(300ms);  // time for a loop, if there were one, to show
    mainQueue.drain();

    const std::vector<float> all = capture.channel(0, 0);
    const std::vector<float> before(all.begin(), all.begin() + 4096);
    EXPECT_LT(orvo::test::peakLevel(before), 1e-4f) << "silent before the note";
    const std::vector<float> after = capture.channel(0, all.size() - 16384);
    EXPECT_GT(orvo::test::peakLevel(after), 0.01f) << "the note sounds";
    {
        std::lock_guard<std::mutex> lock(AudioManager::getLock());
        EXPECT_TRUE(rack.isKeyOn(kKey, 0));
    }

    // Echoed once to each of the peer's inputs, nothing else: no loop through our own input.
    int32_t onIn = 0, onIn2 = 0;
    for (const auto& m : peer.received()) {
        ASSERT_EQ(m.length, 3u);
        EXPECT_EQ(m.bytes[0], 0x90);
        EXPECT_EQ(m.bytes[1], kKey);
        EXPECT_EQ(m.bytes[2], 90);  // 1.15 x (100/127)^2 x 127
        (m.port == 0 ? onIn : onIn2)++;
    }
    EXPECT_EQ(onIn, 1);
    EXPECT_EQ(onIn2, 1);
}

// Controllers and the wheel, with real-time bytes inside and malformed messages between, while
// the render thread applies them: the last values arrive.
TEST_F(MidiOnJackTest, AFloodOfControllersEndsAtTheLastValues) {
    constexpr int32_t kParam = 3;
    MidiHandler::enableMapping(7, kParam, kVoiceGroup);
    constexpr int kMessages = 3000;
    constexpr int kBurst = 100;  // each burst awaited: the peer's own port buffer must not overflow
    int controllers = 0;
    for (int i = 0; i < kMessages; ++i) {
        const auto v = static_cast<uint8_t>(i % 127);
        switch (i % 4) {
            case 0: ASSERT_TRUE(peer.play({0xB0, 0x07, 0xF8, v})); ++controllers; break;
            case 1: ASSERT_TRUE(peer.play({0xE0, 0x00, v})); break;
            case 2: ASSERT_TRUE(peer.play({0xB0, 0x90, 0x40})); break;  // no controller at all
            default: ASSERT_TRUE(peer.play({0xB0, 0x07, v, 0xB0, 0x07})); ++controllers; break;
        }
        if ((i + 1) % kBurst == 0) {
            ASSERT_TRUE(orvo::test::waitFor(
                [&] { return delegate.controllersAsked.load() + static_cast<int>(service->droppedInput()) >= controllers; }, 30s));
        }
    }
    ASSERT_TRUE(peer.play({0xB0, 0x07, 127}));
    ASSERT_TRUE(peer.play({0xE0, 0x00, 127}));
    EXPECT_TRUE(orvo::test::waitFor(
        [&] {
            // getParam reads under the engine lock itself (the render thread writes the values).
            return rack.getParam({kParam, kVoiceGroup, 0}) == 1.0f &&
                   rack.getParam({MidiHandler::kPitchParamIdx, kVoiceGroup, 0}) == 1.0f;
        },
        30s));
    EXPECT_EQ(service->droppedInput(), 0u);
}

}  // namespace
