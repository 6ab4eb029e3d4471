// The modulation matrix page: one of the voice matrix's four slots at a time, its source and
// three destinations as buttons that open the item picker, its three amounts as sliders.
//
// How it works: a slot's source and destinations are stored as index / 100 (voice parameters
// 108 + 7s, 109 + 7s + d) and read back with the matrix's own index helper, so a value the
// matrix would not route (negative, too large, not a number) shows "—" and opens the picker on
// item 0; nothing is written until a choice is confirmed. The amounts (112 + 7s + d) are control
// slots 0..2. While a picker is open the page's own controls are hidden, and the page is made
// tall enough to hold the picker. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "app/ElementViewController.h"
#include "app/ItemSelectViewController.h"

namespace orvo::app {

class DigiButton;
class KVTView;
class OrvoDigiSlider;

class MatrixViewController : public ElementViewController, public ItemSelectTarget {
public:
    static constexpr int32_t kSlotButtons = 4;
    static constexpr int32_t kDestinations = 3;
    static constexpr float kPickerY = 35.0f;     // points from the page's top to a picker
    static constexpr const char* kNoName = "—";  // a stored value outside the name table

    MatrixViewController() : ElementViewController("MatrixView") {}
    ~MatrixViewController() override;

    void declareConnections(ui::InterfaceConnections& connections) override;
    void viewDidLoad() override;

    // Shows the slot of a slot button; another sender keeps the slot.
    void setSlot(ui::Control* sender);
    int32_t getSrcParamIdx() const;
    // The destination parameter of a destination button of this page (any other is a broken
    // invariant).
    int32_t getDestParamIdx(const ui::Control* button) const;
    // Open the source picker / the picker of the pressed destination button.
    void setSrc(ui::Control* sender);
    void setDest(ui::Control* sender);

    // ItemSelectTarget
    const char* getTitleForItem(int item, ItemSelectViewController* controller) override;
    void select(bool ok, int item, ItemSelectViewController* controller) override;

    void updateGuiFromParams() override;

    int32_t slotIdx() const { return slotIdx_; }
    int32_t lastParamIdx() const { return lastParamIdx_; }
    KVTView* guiView() const { return guiView_.get(); }
    DigiButton* slotButton(int32_t i) const;
    DigiButton* srcButton() const { return srcButton_.get(); }
    DigiButton* dstButton(int32_t d) const;
    OrvoDigiSlider* dstSlider(int32_t d) const;
    ItemSelectViewController* srcSelectViewController() const { return srcSelectViewController_.get(); }
    ItemSelectViewController* dstSelectViewController() const { return dstSelectViewController_.get(); }

private:
    // Opens picker (made on first use with count items) for param, titled title.
    void openPicker(std::shared_ptr<ItemSelectViewController>& picker, int32_t count, DigiButton* sender, int32_t param,
                    const char* title);

    std::shared_ptr<KVTView> guiView_;
    std::shared_ptr<DigiButton> slotLabel_;
    std::array<std::shared_ptr<DigiButton>, kSlotButtons> slotButtons_{};
    std::shared_ptr<DigiButton> srcLabel_;
    std::shared_ptr<DigiButton> srcButton_;
    std::array<std::shared_ptr<DigiButton>, kDestinations> dstLabels_{};
    std::array<std::shared_ptr<DigiButton>, kDestinations> dstButtons_{};
    std::array<std::shared_ptr<OrvoDigiSlider>, kDestinations> dstSliders_{};
    std::shared_ptr<ItemSelectViewController> srcSelectViewController_;
    std::shared_ptr<ItemSelectViewController> dstSelectViewController_;
    DigiButton* lastButtonSender_ = nullptr;  // the button whose picker is open; not owned
    int32_t lastParamIdx_ = -1;               // the parameter the open picker edits; -1 none
    int32_t slotIdx_ = 0;
    float grownFrom_ = 0.0f;  // the page's height before a picker made it taller; 0 when it did not
};

}  // namespace orvo::app
