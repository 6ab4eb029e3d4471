// The synth editor's parameter pages: oscillators, filters, amplifier, LFOs and envelopes.
//
// How it works: each page is a parameter page whose ten knob or switch slots are bound by one
// table (slot -> voice parameter and group, for the current instrument), applied after the base
// loading. The second filter page's first knob edits "Vcf2CutOff", or "CutoffDelta" while
// "CutoffSync" is on (the voice's own reading of the switch); every refresh and every move of the
// sync switch rebinds it at once. The editor's frame makes the pages by class name from the
// registry and shows one at a time. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "app/ElementViewController.h"
#include "platform/ui/controls/InterfaceRegistry.h"

namespace orvo::app {

// One slot of a page's table: a voice parameter index (OVSynthParams.h) and its group;
// ElementViewController::kUnbound leaves the slot empty (its control stays hidden).
struct SynthPageSlot {
    int32_t param;
    int32_t group;
};

class SynthPageController : public ElementViewController {
public:
    static constexpr int32_t kPageSlots = 10;
    using Bindings = std::array<SynthPageSlot, kPageSlots>;

    // bindings: the page's table, a constant that outlives the page.
    SynthPageController(std::string interfaceName, const Bindings& bindings)
        : ElementViewController(std::move(interfaceName)), bindings_(bindings) {}

    // The base loading, then every slot of the table bound for the current instrument.
    void viewDidLoad() override;

private:
    const Bindings& bindings_;
};

class OscViewController1 final : public SynthPageController {
public:
    OscViewController1();
};

class OscViewController2 final : public SynthPageController {
public:
    OscViewController2();
};

class FilterViewController1 final : public SynthPageController {
public:
    FilterViewController1();
};

class FilterViewController2 final : public SynthPageController {
public:
    static constexpr int32_t kCutoffSlot = 0;  // "Vcf2CutOff", or "CutoffDelta" while synced
    static constexpr int32_t kSyncSlot = 7;    // "CutoffSync"

    FilterViewController2();

    // The table's bindings, then the cutoff slot as the sync switch says.
    void viewDidLoad() override;
    // Rebinds the cutoff slot, then loads every control.
    void updateGuiFromParams() override;
    // The rack gets the value; a move of the sync switch then refreshes the page, so that the
    // cutoff knob changes meaning at once.
    void setValue(float value, OrvoControl* sender) override;

private:
    // Binds the cutoff slot to the parameter the current instrument's "CutoffSync" selects.
    void bindCutoffSlot();
};

class AmpViewController final : public SynthPageController {
public:
    AmpViewController();
};

class ModViewController1 final : public SynthPageController {
public:
    ModViewController1();
};

class ModViewController2 final : public SynthPageController {
public:
    ModViewController2();
};

class ModViewController3 final : public SynthPageController {
public:
    ModViewController3();
};

class ModViewController4 final : public SynthPageController {
public:
    ModViewController4();
};

class EnvViewController final : public SynthPageController {
public:
    EnvViewController();
};

// Screens "OscViewController1", "OscViewController2", "FilterViewController1",
// "FilterViewController2", "AmpViewController", "ModViewController1" ... "ModViewController4" and
// "EnvViewController", each loading its interface file ("OscView1" ... "EnvView") unless the
// frame names another. Their files use "OrvoButton" and "OrvoSwitch" (registerAppControlsClasses).
void registerSynthPageClasses(ui::InterfaceRegistry& registry);

}  // namespace orvo::app
