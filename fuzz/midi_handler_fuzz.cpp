// Fuzz target: arbitrary packets from a MIDI source through the fake MIDI service into the
// platform MIDI handler, with the render thread's loopWork and changes of channel and map between.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/render/AudioEngine.h"
#include "host/rack/AudioRack.h"
#include "host/midi/CoreMidiHandler.h"
#include "platform/base/MainQueue.h"
#include "platform/midi/FakeMidiService.h"

using namespace orvo;

namespace {

// Plays the application: takes every answer the handler asks for, counts the notes.
class FuzzDelegate final : public MidiDelegate {
public:
    void keyOn(int64_t, uint16_t key, float velocity, int32_t) override { sink += key + static_cast<int64_t>(velocity * 127.0f); }
    void keyOff(int64_t, uint16_t key, int32_t) override { sink -= key; }
    bool mayConnectSource(const MidiConnectionSubject&, int32_t, MidiHandler&) override { return true; }
    bool mayConnectDestination(const MidiConnectionSubject&, int32_t, MidiHandler&) override { return true; }
    void didProgramChange(int32_t program, int32_t) override { sink += program; }
    bool wantsController(int32_t controller, int32_t, MidiHandler&, int32_t) override { return controller == 120; }
    bool doesUseVelocity(MidiHandler&, int32_t) override { return true; }
    int32_t getPerformerIdx(MidiHandler&, int32_t) override { return 0; }
    int64_t sink = 0;
};

struct World {
    orvo::ManualMainQueue mainQueue;
    orvo::FakeMidiService service{mainQueue};
    std::mutex lock;
    AudioEngine engine{44100.0f, 2, 256, 128, 8};
    AudioRack rack{lock};
    FuzzDelegate delegate;
    orvo::MidiEndpoint source = 0;
    CoreMidiHandler* handler = nullptr;

    World() {
        rack.setEngine(&engine);
        rack.setCountPerformer(1);
        rack.setInstruments(0, 0, 1);
        rack.initPerformer(0, 0, 0, 128);
        rack.setMidiThrough(true);
        source = service.addSource("Fuzz Source");
        service.addDestination("Fuzz Destination");
        handler = new CoreMidiHandler(&delegate, service, rack, [] { return int64_t{0}; });
        MidiHandler::addHandler(handler);
        MidiHandler::setLoopWorkCycles(1);
        for (int32_t c : {0, 1, 7, 64, 74}) MidiHandler::enableMapping(c, c, 0);
    }
};

World& world() {
    static World* w = new World();  // kept for the process, as the application keeps its handler
    return *w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    World& w = world();
    std::vector<std::vector<uint8_t>> packets;
    size_t i = 0;
    auto next = [&]() -> uint8_t { return i < size ? data[i++] : 0; };
    while (i < size) {
        const uint8_t op = next();
        switch (op & 7) {
            case 0:  // receive channel and omni
                w.handler->setIsOnmi((op & 8) != 0);
                w.handler->setActiveChannel(static_cast<int8_t>(next()));
                break;
            case 1:  // a render call
                MidiHandler::loopWork(w.rack);
                break;
            case 2: {  // a mapping from the settings: any numbers
                const uint8_t c = next(), p = next(), g = next();
                if (op & 8)
                    MidiHandler::enableMapping(c, p, g % 3);
                else
                    MidiHandler::disableMapping(c);
                break;
            }
            case 3:  // deliver the packets gathered so far as one list
                w.service.inject(w.source, packets);
                packets.clear();
                break;
            default: {  // a packet of up to 31 bytes
                std::vector<uint8_t> packet;
                for (size_t n = op >> 3; n > 0 && i < size; --n) packet.push_back(next());
                packets.push_back(std::move(packet));
                break;
            }
        }
    }
    if (!packets.empty()) w.service.inject(w.source, packets);
    MidiHandler::loopWork(w.rack);
    w.service.clearSent();
    return 0;
}
