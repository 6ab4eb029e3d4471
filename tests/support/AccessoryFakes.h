// Fakes of the two accessory client libraries: devices and an interface the test plugs in.
#pragma once

#include <mutex>
#include <thread>
#include <vector>

#include "platform/accessory/AkaiAccessory.h"
#include "platform/accessory/Line6Accessory.h"

namespace miditest {

// Lets a test play the accessory hardware: it attaches devices or plugs the interface in, and the
// code under test hears of it through the delegate it registered. Device and registry work as a
// pair, the Line6 controller on its own. Delegates are called directly on the calling thread, and
// without a delegate only the state changes. Requests from the code under test are recorded in
// public fields.
class FakeAkaiDevice : public orvo::AkaiDevice {
public:
    FakeAkaiDevice(int32_t type, std::vector<uint32_t> caps) : deviceType(type), capabilities(std::move(caps)) {}
    int32_t type() const override { return deviceType; }
    int32_t portCount() const override { return static_cast<int32_t>(capabilities.size()); }
    uint32_t portCapabilities(int32_t port) const override {
        return port >= 0 && port < portCount() ? capabilities[static_cast<size_t>(port)] : 0;
    }
    bool connectPort(int32_t port, orvo::AkaiPortCallbacks* cb) override {
        connected.push_back(port);
        // One pointer serves all ports, so a later connect replaces the callbacks of an earlier
        // one.
        callbacks = cb;
        return true;
    }

    int32_t deviceType;
    std::vector<uint32_t> capabilities;
    std::vector<int32_t> connected;
    orvo::AkaiPortCallbacks* callbacks = nullptr;
};

class FakeAkaiRegistry : public orvo::AkaiDeviceRegistry {
public:
    void setDelegate(orvo::AkaiDeviceRegistryDelegate* d) override { delegate = d; }
    std::vector<orvo::AkaiDevice*> attachedDevices() const override { return devices; }
    void attach(orvo::AkaiDevice& d) {
        // Listed before the delegate is told, so attachedDevices() called from the callback
        // already includes the device. Only its address is kept: the device must outlive its place
        // in the list.
        devices.push_back(&d);
        if (delegate) delegate->deviceAttached(d);
    }
    void detach(orvo::AkaiDevice& d) {
        std::erase(devices, &d);
        if (delegate) delegate->deviceDetached(d);
    }

    orvo::AkaiDeviceRegistryDelegate* delegate = nullptr;
    std::vector<orvo::AkaiDevice*> devices;
};

// The interface is plugged in and out by the test; sends are recorded with their thread.
class FakeLine6Controller : public orvo::Line6Controller {
public:
    void start(orvo::Line6ControllerDelegate* d) override {
        ++starts;
        delegate = d;
    }
    void stop() override { delegate = nullptr; }
    bool isHardwareConnected() const override { return plugged; }
    void sendMessage(const orvo::Line6Message& m) override {
        // Sends may come from a thread other than the test's. Both pushes share one lock, so
        // sent[i] and threads[i] describe the same message.
        std::lock_guard<std::mutex> g(mutex);
        sent.push_back(m);
        threads.push_back(std::this_thread::get_id());
    }
    void plug(bool in) {
        plugged = in;
        if (delegate) delegate->connectionChanged();
    }
    void receive(const orvo::Line6Message& m) {
        if (delegate) delegate->receivedMessage(m);
    }
    size_t sentCount() {
        std::lock_guard<std::mutex> g(mutex);
        return sent.size();
    }

    orvo::Line6ControllerDelegate* delegate = nullptr;
    bool plugged = false;
    int starts = 0;
    std::mutex mutex;
    std::vector<orvo::Line6Message> sent;
    std::vector<std::thread::id> threads;
};

}  // namespace miditest
