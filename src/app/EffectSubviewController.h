// The base of the effect frame's sub-pages: up to six master parameters of the current
// instrument, each a control slot with a caption above it.
//
// How it works: the interface file puts the captions into "digiLabel1" ... "digiLabel6" (caption
// k stands for control slot k - 1) and the controls into "control1" ... "control6". A sub-page
// binds its slots from one table of EffectSlotBinding rows; the slots a table leaves out are
// hidden with their captions, so a page or mode shows exactly what it edits. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "app/ElementViewController.h"

namespace orvo::app {

class DigiButton;

// One control slot of a sub-page: the master parameter it edits and its caption.
struct EffectSlotBinding {
    int32_t slot;         // control slot 0..5; its caption is digiLabel<slot + 1>
    int32_t param;        // master parameter (group 1)
    const char* caption;  // the caption's text
    bool centred;         // a bipolar value: the slider fills from the middle
};

class EffectSubviewController : public ElementViewController {
public:
    static constexpr int32_t kSubviewSlots = 6;

    // bindings: the page's table (static storage), applied when the view loads; empty for a page
    // that binds by mode.
    EffectSubviewController(std::string interfaceName, std::span<const EffectSlotBinding> bindings)
        : ElementViewController(std::move(interfaceName)), bindings_(bindings) {}

    void declareConnections(ui::InterfaceConnections& connections) override;
    // The base behaviour; the captions without frame and centred; the table bound; the values.
    void viewDidLoad() override;

    // Caption of control slot (0..5); null when the file has none.
    DigiButton* caption(int32_t slot) const;

protected:
    // Binds the rows of table to the current instrument's master parameters with their captions
    // and centring, shows them and hides every other slot with its caption.
    void applyBindings(std::span<const EffectSlotBinding> table);
    // Shows (or hides) control slot and its caption.
    void showSlot(int32_t slot, bool shown);

private:
    std::span<const EffectSlotBinding> bindings_;
    std::array<std::shared_ptr<DigiButton>, kSubviewSlots> captions_{};
};

}  // namespace orvo::app
