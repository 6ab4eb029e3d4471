// The Line 6 controller of this system: the interface is never connected, sends go nowhere.
#include "platform/accessory/Line6Accessory.h"

#include <atomic>

namespace orvo {

namespace {

class DetachedLine6Controller final : public Line6Controller {
public:
    void start(Line6ControllerDelegate* d) override { delegate.store(d); }
    void stop() override { delegate.store(nullptr); }
    bool isHardwareConnected() const override { return false; }
    void sendMessage(const Line6Message&) override {}

private:
    std::atomic<Line6ControllerDelegate*> delegate{nullptr};  // kept, never called
};

}  // namespace

Line6Controller& line6SharedController() {
    static DetachedLine6Controller controller;
    return controller;
}

}  // namespace orvo
