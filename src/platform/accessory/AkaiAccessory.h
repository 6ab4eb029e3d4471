// The Akai Professional accessory client library: a device registry, devices with MIDI ports,
// and the callbacks of a connected port.
//
// How it works: the library keeps one registry of attached devices and tells its delegate when
// one is attached or detached. A device has a type, a number of ports and per port a set of
// capabilities; a port that delivers MIDI input can be connected to a callback object, which
// then receives that port's messages. The library calls everything on the main thread. This
// system cannot reach the accessory: the shared registry never lists a device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvo {

// The device type the MIDI handler serves.
inline constexpr int32_t kAkaiMidiDeviceType = 1;
// Port capability bits.
inline constexpr uint32_t kAkaiPortMidiInput = 1u << 0;

// What a connected port reports. Channels are 0..15; a note on with velocity 0 arrives as a
// note on; a pitch bend is 14 bits, data1 + 128 x data2.
class AkaiPortCallbacks {
public:
    virtual ~AkaiPortCallbacks() = default;
    virtual void portConnected() = 0;
    virtual void portDisconnected() = 0;
    virtual void noteOn(int32_t channel, int32_t note, int32_t velocity) = 0;
    virtual void noteOff(int32_t channel, int32_t note, int32_t velocity) = 0;
    virtual void controlChange(int32_t channel, int32_t controller, int32_t value) = 0;
    virtual void programChange(int32_t channel, int32_t program) = 0;
    virtual void pitchBend(int32_t channel, int32_t value) = 0;
    virtual void keyPressure(int32_t channel, int32_t note, int32_t pressure) = 0;
    virtual void channelPressure(int32_t channel, int32_t pressure) = 0;
    virtual void systemExclusive(const uint8_t* bytes, size_t length) = 0;
    virtual void rawPacket(const uint8_t* bytes, size_t length) = 0;
};

class AkaiDevice {
public:
    virtual ~AkaiDevice() = default;
    virtual int32_t type() const = 0;
    virtual int32_t portCount() const = 0;
    // The capability bits of port index (0 for an index the device does not have).
    virtual uint32_t portCapabilities(int32_t port) const = 0;
    // Connects port to callbacks (not owned; kept by the library while the device is attached).
    // The result tells whether the library took it.
    virtual bool connectPort(int32_t port, AkaiPortCallbacks* callbacks) = 0;
};

class AkaiDeviceRegistryDelegate {
public:
    virtual ~AkaiDeviceRegistryDelegate() = default;
    virtual void deviceAttached(AkaiDevice& device) = 0;
    virtual void deviceDetached(AkaiDevice& device) = 0;
};

class AkaiDeviceRegistry {
public:
    virtual ~AkaiDeviceRegistry() = default;
    // One delegate (not owned); null removes it.
    virtual void setDelegate(AkaiDeviceRegistryDelegate* delegate) = 0;
    virtual std::vector<AkaiDevice*> attachedDevices() const = 0;
};

// The process's registry: on this system no device is ever attached.
AkaiDeviceRegistry& akaiSharedDeviceRegistry();

}  // namespace orvo
