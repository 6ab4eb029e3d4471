// The MIDI service on JACK MIDI: used when the application's audio runs on a JACK server.
//
// How it works: the client is a JACK client of the given name with two MIDI ports. Its process
// callback (JACK's real-time thread) copies each event that reaches the input port into a
// preallocated ring and wakes the service's MIDI thread, which calls the read callback; and it
// writes the messages of the send ring into the output port's buffer. JACK mixes every port
// connected to one input port into one buffer, so events cannot be told apart by source: they
// arrive with the context of the earliest connected source still connected, and only while the
// service has connected a source (events through connections someone else made wait until the
// handler connects that source on the setup change that follows). JACK's output port plays to
// every port connected to it, so a message sent to several destinations is written once; a
// destination not yet connected is connected by the service's connection thread, outside the
// real-time thread, and the output holds its messages back until that is done (a few
// milliseconds), so the new destination hears them too. Registrations of MIDI ports and
// connections of MIDI ports become setup changes, coalesced, on the main thread; so does the
// server shutting down, after which the service lists nothing and sends nothing.
#pragma once

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/BoundedQueue.h"
#include "platform/base/MainQueue.h"
#include "platform/midi/MidiSendRing.h"
#include "platform/midi/MidiService.h"
#include "platform/midi/MidiSetupNotifier.h"

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

namespace orvo {

class JackMidiService final : public MidiService {
public:
    // The longest event passed to the read callback; longer ones (system exclusive) are dropped.
    static constexpr uint32_t kMaxPacketBytes = 256;

    // serverName empty: the default JACK server. The server is never started by the service.
    explicit JackMidiService(MainQueue& mainQueue, std::string serverName = {});
    ~JackMidiService() override;
    JackMidiService(const JackMidiService&) = delete;
    JackMidiService& operator=(const JackMidiService&) = delete;

    // libjack is always there; whether a server runs shows in createClient.
    bool isPresent() const override { return true; }
    MidiStatus createClient(const std::string& name, MidiNotifyProc notify, void* clientContext) override;
    MidiStatus createInputPort(const std::string& name, MidiReadProc read, void* portContext) override;
    MidiStatus createOutputPort(const std::string& name) override;
    std::vector<MidiEndpointInfo> sources() override;
    std::vector<MidiEndpointInfo> destinations() override;
    MidiStatus connectSource(MidiEndpoint source, void* sourceContext) override;
    MidiStatus disconnectSource(MidiEndpoint source) override;
    MidiStatus send(const MidiEndpoint* destinations, uint32_t count, const uint8_t* bytes, uint32_t length,
                    MidiStatus* statuses) noexcept override;
    using MidiService::send;

    // Events dropped on the way in (ring full, too long) and messages dropped on the way out.
    uint64_t droppedInput() const noexcept { return droppedInput_.load(std::memory_order_relaxed); }
    uint64_t droppedOutput() const noexcept { return sendRing_.dropped(); }

private:
    struct InPacket {
        void* sourceContext = nullptr;
        int64_t timeNs = 0;
        uint16_t length = 0;
        uint8_t bytes[kMaxPacketBytes] = {};
    };
    struct ConnectedSource {
        MidiEndpoint endpoint;
        void* context;
    };
    static constexpr uint32_t kMaxFed = 128;  // destinations whose connection the real-time side knows

    static int process(uint32_t frames, void* arg);
    static void portRegistered(uint32_t port, int registered, void* arg);
    static void portConnected(uint32_t a, uint32_t b, int connected, void* arg);
    static void serverShutdown(void* arg);

    void processInput(uint32_t frames) noexcept;
    void processOutput(uint32_t frames) noexcept;
    bool isFed(MidiEndpoint destination) const noexcept;
    bool usable() const noexcept;
    std::vector<MidiEndpointInfo> listPorts(unsigned long flags);
    MidiEndpoint endpointFor(const std::string& portName);
    std::string nameOf(MidiEndpoint endpoint);
    void publishSourceContext();
    void midiThreadLoop();
    void connectionThreadLoop();
    void refreshFed();

    const std::string serverName_;
    jack_client_t* client_ = nullptr;  // set on the main thread before any other thread runs
    std::atomic<jack_port_t*> inPort_{nullptr};
    std::atomic<jack_port_t*> outPort_{nullptr};
    std::atomic<bool> clientReady_{false};  // the client is active: sends on any thread look at it
    std::atomic<bool> serverGone_{false};
    MidiReadProc read_ = nullptr;  // set before inPort_ is published
    void* portContext_ = nullptr;
    MidiSetupNotifier setupNotifier_;

    // Sources: changed on the main thread; the real-time side sees only the published context.
    std::vector<ConnectedSource> connectedSources_;
    std::atomic<bool> haveSource_{false};
    std::atomic<void*> sourceContext_{nullptr};

    // Input: process callback -> MIDI thread.
    BoundedQueue<InPacket, 1024> inRing_;
    std::atomic<uint64_t> droppedInput_{0};
    MidiWake inputWake_;

    // Output: any thread -> process callback; connection requests -> connection thread.
    MidiSendRing sendRing_;
    MidiSendEntry carry_;  // a message the output buffer had no room for; process thread only
    bool haveCarry_ = false;
    BoundedQueue<MidiEndpoint, 256> connectRequests_;
    MidiWake connectWake_;
    std::array<std::atomic<MidiEndpoint>, kMaxFed> fed_{};
    std::atomic<uint32_t> fedCount_{0};
    std::atomic<bool> retryRefused_{false};
    std::atomic<int64_t> connectsPending_{0};  // connection requests not handled yet: the output waits

    // Endpoints are port names, numbered as they are first seen (main and connection threads).
    std::mutex namesMutex_;
    std::map<std::string, MidiEndpoint> endpointByName_;
    std::map<MidiEndpoint, std::string> nameByEndpoint_;

    std::atomic<bool> stopping_{false};
    std::thread midiThread_;
    std::thread connectionThread_;
};

}  // namespace orvo
