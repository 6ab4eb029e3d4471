// The base of the parameter pages: twelve control slots bound to parameter addresses of the
// instrument rack.
//
// How it works: the interface file puts the page's controls into the outlets "control1" ...
// "control12"; viewDidLoad gathers them into slots 0..11, makes the page their target and leaves
// every slot unbound. A subclass binds slots with setControlIdx (parameter, group, instrument or
// -1 for the main screen's current instrument). A control's change finds its slot by identity
// (the lowest slot holding it), resolves the instrument anew and goes to the rack; steps and
// toggles read the rack's value back into the control. updateGuiFromParams loads every bound
// control from the rack. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "app/BaseViewController.h"
#include "app/OrvoControl.h"
#include "app/OrvoTarget.h"

namespace orvo {
class AudioRack;
}

namespace orvo::app {

class ElementViewController : public BaseViewController, public OrvoTarget {
public:
    static constexpr int32_t kSlots = 12;
    static constexpr int32_t kCurrentInstrument = -1;  // instrumentIdx: follow the main screen
    static constexpr int32_t kUnbound = -1;            // paramIdx of an unbound slot

    ElementViewController() = default;
    explicit ElementViewController(std::string interfaceName) : BaseViewController(std::move(interfaceName)) {}

    // The rack used from viewDidLoad on; AudioRack::sharedRack() when none is set before.
    void setRack(AudioRack* rack) { rack_ = rack; }
    AudioRack* rack() const { return rack_; }

    // Pages built by code (and tests) put a control into outlet "control<slot+1>" before the
    // view loads.
    void setControlOutlet(int32_t slot, std::shared_ptr<OrvoControl> control);
    OrvoControl* control(int32_t slot) const;

    void viewDidLoad() override;
    void declareConnections(ui::InterfaceConnections& connections) override;

    // Binds slot (0..11) and loads the control's title, default, display function and, for a
    // discrete parameter, its steps (continuous mode otherwise, also on a rebound slot); the value
    // comes with updateGuiFromParams. An address outside its group, a group outside 0..2 or an
    // instrument outside the rack leaves the slot unbound (logged).
    void setControlIdx(int32_t slot, int32_t paramIdx, int32_t groupIdx, int32_t instrumentIdx);
    // The slot's instrument: its own, else the main screen's current one, else 0.
    int32_t getInstrument(int32_t slot) const;
    // The main screen's current instrument, else 0 (what an unbound address follows).
    int32_t currentInstrument() const { return getInstrument(kUnbound); }
    int32_t paramIdx(int32_t slot) const;
    int32_t groupIdx(int32_t slot) const;
    int32_t instrumentIdx(int32_t slot) const;

    // OrvoTarget
    void setValue(float value, OrvoControl* sender) override;
    void incValueFrom(OrvoControl* sender) override;
    void decValueFrom(OrvoControl* sender) override;
    void toggleValueFrom(OrvoControl* sender) override;

    void updateGuiFromParams() override;

    // Show / hide the main screen's about screen.
    void showAbout(ui::Control* sender);
    void hideAbout(ui::Control* sender);

protected:
    // The lowest slot holding sender and bound, or -1.
    int32_t findSlot(const OrvoControl* sender) const;

    std::array<std::shared_ptr<OrvoControl>, kSlots> outlets_{};  // control1 ... control12
    std::array<OrvoControl*, kSlots> controls{};
    std::array<int32_t, kSlots> paramGroupIdx{};
    std::array<int32_t, kSlots> paramIdx_{};
    std::array<int32_t, kSlots> instrumentIdx_{};

private:
    // One step up or down, then the control shows the rack's value.
    void step(OrvoControl* sender, bool up);

    AudioRack* rack_ = nullptr;
};

}  // namespace orvo::app
