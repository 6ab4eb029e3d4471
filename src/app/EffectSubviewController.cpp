// The effect frame's sub-page base: captions and table bindings.
#include "app/EffectSubviewController.h"

#include "app/DigiButton.h"
#include "app/OrvoDigiSlider.h"
#include "engine/synth/ProgramLayout.h"

namespace orvo::app {

// Turns a table of rows into a bound and captioned page. The order of loading matters: the base
// viewDidLoad() unbinds every slot, so the table is applied after it, and the values come last
// because a refresh skips unbound slots.
void EffectSubviewController::declareConnections(ui::InterfaceConnections& connections) {
    ElementViewController::declareConnections(connections);
    for (int32_t i = 0; i < kSubviewSlots; ++i)
        connections.outlet("digiLabel" + std::to_string(i + 1), captions_[static_cast<size_t>(i)]);
}

void EffectSubviewController::viewDidLoad() {
    ElementViewController::viewDidLoad();
    for (const std::shared_ptr<DigiButton>& c : captions_) {
        if (!c) continue;
        c->setHasFrame(false);
        c->setCentered(true);
    }
    // Applying an empty table would hide all six slots, so a page that binds by mode is left to
    // call applyBindings() itself.
    if (!bindings_.empty()) applyBindings(bindings_);
    updateGuiFromParams();
}

DigiButton* EffectSubviewController::caption(int32_t slot) const {
    if (slot < 0 || slot >= kSubviewSlots) return nullptr;
    return captions_[static_cast<size_t>(slot)].get();
}

void EffectSubviewController::showSlot(int32_t slot, bool shown) {
    if (OrvoControl* c = control(slot)) c->setHidden(!shown);
    if (DigiButton* c = caption(slot)) c->setHidden(!shown);
}

void EffectSubviewController::applyBindings(std::span<const EffectSlotBinding> table) {
    // Starts all false, so a slot shown by an earlier table but absent from this one is hidden at
    // the end. Rows for slots 2 and 3 hide 0, 1, 4 and 5.
    std::array<bool, kSubviewSlots> bound{};
    for (const EffectSlotBinding& row : table) {
        if (row.slot < 0 || row.slot >= kSubviewSlots) continue;
        bound[static_cast<size_t>(row.slot)] = true;
        setControlIdx(row.slot, row.param, kMasterGroup, kCurrentInstrument);
        if (DigiButton* c = caption(row.slot)) c->setDigiTitle(row.caption);
        // The cast gives null for an empty slot or another kind of control, and centring is then
        // skipped.
        if (auto* slider = dynamic_cast<OrvoDigiSlider*>(control(row.slot))) slider->setCentered(row.centred);
    }
    for (int32_t slot = 0; slot < kSubviewSlots; ++slot) showSlot(slot, bound[static_cast<size_t>(slot)]);
}

}  // namespace orvo::app
