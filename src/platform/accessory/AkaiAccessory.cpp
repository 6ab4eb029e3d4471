// The Akai accessory registry of this system: no device is ever attached.
#include "platform/accessory/AkaiAccessory.h"

#include <atomic>

namespace orvo {

namespace {

class DetachedAkaiRegistry final : public AkaiDeviceRegistry {
public:
    void setDelegate(AkaiDeviceRegistryDelegate* d) override { delegate.store(d); }
    std::vector<AkaiDevice*> attachedDevices() const override { return {}; }

private:
    std::atomic<AkaiDeviceRegistryDelegate*> delegate{nullptr};  // kept, never called
};

}  // namespace

AkaiDeviceRegistry& akaiSharedDeviceRegistry() {
    static DetachedAkaiRegistry registry;
    return registry;
}

}  // namespace orvo
