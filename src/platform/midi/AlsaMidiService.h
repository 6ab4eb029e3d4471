// The MIDI service on the ALSA sequencer: the native MIDI system of Linux.
//
// How it works: the service is one sequencer client with an input port (writable by others, for
// the sources it subscribes) and an output port. The input port also subscribes to the System
// Announce port, whose events (clients and ports appearing, leaving, changing, subscriptions)
// become setup changes, coalesced, on the main thread. The MIDI thread waits in poll() for
// sequencer input, turns each event of a subscribed source into MIDI bytes and calls the read
// callback with that source's context; events from sources the service did not connect are
// dropped. Sends go through the send ring to the output thread, which parses the bytes into
// voice messages and delivers each straight to its destination port. The MIDI thread only reads
// and the output thread only writes the sequencer, each with buffers of its own; the main thread
// makes the ioctl calls (listing, subscribing). Our own client and the kernel's "Midi Through"
// client are never listed, nor the system client. Where the sequencer device does not exist (no
// sound hardware, a container), the service is not present.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/MainQueue.h"
#include "platform/midi/MidiSendRing.h"
#include "platform/midi/MidiService.h"
#include "platform/midi/MidiSetupNotifier.h"

typedef struct _snd_seq snd_seq_t;
struct snd_seq_event;

namespace orvo {

// What the listing needs to know of one sequencer port.
struct AlsaPortFacts {
    int client = 0;
    int port = 0;
    std::string clientName;
    std::string portName;
    bool canRead = false;  // others can read from it (READ and SUBS_READ): a source
    bool canWrite = false;  // others can write to it (WRITE and SUBS_WRITE): a destination
    bool noExport = false;  // the port refuses routing
};

enum class AlsaPortRole : uint8_t { source, destination };

// Whether a port is listed as a source or destination of the client ownClient: never our own
// client, the system client (timer, announce), or a "Midi Through" loop-back.
bool isListedAlsaPort(const AlsaPortFacts& port, int ownClient, AlsaPortRole role);

// The name shown for a port: its own name when it already starts with its client's, else
// "client: port".
std::string alsaDisplayName(const std::string& clientName, const std::string& portName);

// The endpoint of a sequencer address, and back; false for an endpoint that is not one.
MidiEndpoint alsaEndpoint(int client, int port) noexcept;
bool alsaAddress(MidiEndpoint endpoint, int& client, int& port) noexcept;

// The MIDI bytes of a sequencer event, written to out (capacity bytes); the number written, 0 for
// an event that carries no MIDI, or whose numbers lie outside MIDI's ranges (a controller or key
// above 127), or that does not fit.
size_t alsaEventToBytes(const snd_seq_event& event, uint8_t* out, size_t capacity) noexcept;

class AlsaMidiService final : public MidiService {
public:
    static constexpr const char* kSequencerDevice = "/dev/snd/seq";
    static constexpr size_t kMaxPacketBytes = 256;  // longer system exclusive events are dropped

    explicit AlsaMidiService(MainQueue& mainQueue, const char* devicePath = kSequencerDevice);
    ~AlsaMidiService() override;
    AlsaMidiService(const AlsaMidiService&) = delete;
    AlsaMidiService& operator=(const AlsaMidiService&) = delete;

    bool isPresent() const override { return seq_ != nullptr; }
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

    uint64_t droppedOutput() const noexcept { return sendRing_.dropped(); }

private:

    std::vector<MidiEndpointInfo> list(AlsaPortRole role);
    void handleEvent(const snd_seq_event& event);
    void midiThreadLoop();
    void outputThreadLoop();
    void deliver(const MidiSendEntry& entry);

    snd_seq_t* seq_ = nullptr;
    int ownClient_ = -1;
    std::atomic<bool> haveClient_{false};  // read by sends on any thread
    std::atomic<int> inPort_{-1};
    std::atomic<int> outPort_{-1};
    MidiReadProc read_ = nullptr;  // set before inPort_ is published
    void* portContext_ = nullptr;
    MidiSetupNotifier setupNotifier_;

    std::mutex sourcesMutex_;  // main thread (connect) and MIDI thread (lookup)
    std::map<MidiEndpoint, void*> sourceContexts_;

    MidiSendRing sendRing_;
    MidiWake outputWake_;
    uint64_t outputErrors_ = 0;  // output thread only

    int stopFd_ = -1;  // an eventfd that ends the MIDI thread's poll
    std::atomic<bool> stopping_{false};
    std::thread midiThread_;
    std::thread outputThread_;
};

}  // namespace orvo
