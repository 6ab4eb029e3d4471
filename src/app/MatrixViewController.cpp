// The modulation matrix page.
#include "app/MatrixViewController.h"

#include <algorithm>

#include "app/DigiButton.h"
#include "app/KVTView.h"
#include "app/OrvoDigiSlider.h"
#include "engine/core/OrvoAssert.h"
#include "engine/mod/ModMatrix.h"
#include "engine/mod/OVSynthParams.h"
#include "engine/synth/ProgramLayout.h"
#include "host/rack/AudioRack.h"

namespace orvo::app {

namespace {

// The name a stored source or destination value shows: kNoName outside the table.
const char* nameOf(float value, const char* const* names, int32_t count) {
    // Reverses the scaling that select applies when storing: item 7 is kept as 0.07 and read back
    // as index 7. A negative result means no entry fits and must not reach the array.
    const int32_t idx = ovMatIndexFromValue(value, count);
    return idx < 0 ? MatrixViewController::kNoName : names[idx];
}

}  // namespace

MatrixViewController::~MatrixViewController() {
    // The pickers may outlive the page through their views' owners: they must not call back.
    if (srcSelectViewController_) srcSelectViewController_->setTarget(nullptr);
    if (dstSelectViewController_) dstSelectViewController_->setTarget(nullptr);
}

// Names count from 1 and arrays from 0: slot1Button fills slotButtons_[0], and dst1Slider fills
// dstSliders_[0]. The names have to match those in the interface file.
void MatrixViewController::declareConnections(ui::InterfaceConnections& c) {
    ElementViewController::declareConnections(c);
    c.outlet("guiView", guiView_);
    c.outlet("slotLabel", slotLabel_);
    for (int32_t i = 0; i < kSlotButtons; ++i)
        c.outlet("slot" + std::to_string(i + 1) + "Button", slotButtons_[static_cast<size_t>(i)]);
    c.outlet("srcLabel", srcLabel_);
    c.outlet("srcButton", srcButton_);
    for (int32_t d = 0; d < kDestinations; ++d) {
        const std::string n = std::to_string(d + 1);
        c.outlet("dst" + n + "Label", dstLabels_[static_cast<size_t>(d)]);
        c.outlet("dst" + n + "Button", dstButtons_[static_cast<size_t>(d)]);
        c.outlet("dst" + n + "Slider", dstSliders_[static_cast<size_t>(d)]);
    }
    c.action("setSlot", [this](ui::Control& sender) { setSlot(&sender); });
    c.action("setSrc", [this](ui::Control& sender) { setSrc(&sender); });
    c.action("setDest", [this](ui::Control& sender) { setDest(&sender); });
}

// Each outlet is tested before use, so a layout that lacks some of the controls still loads.
void MatrixViewController::viewDidLoad() {
    ElementViewController::viewDidLoad();
    if (slotLabel_) {
        slotLabel_->setDigiTitle("Slot:");
        slotLabel_->setHasFrame(false);
    }
    for (int32_t i = 0; i < kSlotButtons; ++i) {
        if (DigiButton* b = slotButton(i)) b->setDigiTitleFromString(std::to_string(i + 1));
    }
    if (srcLabel_) {
        srcLabel_->setDigiTitle("Source:");
        srcLabel_->setHasFrame(false);
    }
    if (srcButton_) {
        srcButton_->setDigiTitle("Source Param");
        srcButton_->setDark(true);
        srcButton_->setCentered(true);
    }
    for (int32_t d = 0; d < kDestinations; ++d) {
        const auto i = static_cast<size_t>(d);
        const std::string n = std::to_string(d + 1);
        if (dstLabels_[i]) {
            dstLabels_[i]->setDigiTitleFromString("Dest  " + n + ":");
            dstLabels_[i]->setHasFrame(false);
        }
        if (dstButtons_[i]) {
            dstButtons_[i]->setDigiTitleFromString("Dest " + n + " Param");
            dstButtons_[i]->setCentered(true);
        }
        if (dstSliders_[i]) {
            dstSliders_[i]->setVertical(false);
            dstSliders_[i]->setCentered(true);
        }
    }
    srcSelectViewController_.reset();
    dstSelectViewController_.reset();
    // Set before the refresh, which derives the highlighted button and the parameter indexes from
    // it.
    slotIdx_ = 0;
    updateGuiFromParams();
}

// Null stands for both an index out of range and an unconnected outlet, so callers need one test.
DigiButton* MatrixViewController::slotButton(int32_t i) const {
    return i >= 0 && i < kSlotButtons ? slotButtons_[static_cast<size_t>(i)].get() : nullptr;
}

DigiButton* MatrixViewController::dstButton(int32_t d) const {
    return d >= 0 && d < kDestinations ? dstButtons_[static_cast<size_t>(d)].get() : nullptr;
}

OrvoDigiSlider* MatrixViewController::dstSlider(int32_t d) const {
    return d >= 0 && d < kDestinations ? dstSliders_[static_cast<size_t>(d)].get() : nullptr;
}

// Changes which slot the page shows, not any parameter. The null test matters because an
// unconnected button is null too and would otherwise match a null sender. An unknown sender keeps
// the slot but still refreshes the page.
void MatrixViewController::setSlot(ui::Control* sender) {
    for (int32_t i = 0; i < kSlotButtons; ++i) {
        if (sender != nullptr && slotButton(i) == sender) slotIdx_ = i;
    }
    updateGuiFromParams();
}

int32_t MatrixViewController::getSrcParamIdx() const { return ovMatSrcParam(slotIdx_); }

// The index depends on both the button and the selected slot, so it is valid only until the slot
// changes. A button that is not one of the destinations reaches the assert; -1 is the answer if
// execution continues past it.
int32_t MatrixViewController::getDestParamIdx(const ui::Control* button) const {
    for (int32_t d = 0; d < kDestinations; ++d) {
        if (button != nullptr && dstButton(d) == button) return ovMatDstParam(slotIdx_, d);
    }
    ORVO_ASSERT(0);
    return -1;
}

// Ignores the sender, as a slot has a single source button.
void MatrixViewController::setSrc(ui::Control*) {
    openPicker(srcSelectViewController_, kOVMatSrcCount, srcButton_.get(), getSrcParamIdx(), "Set Source:");
}

void MatrixViewController::setDest(ui::Control* sender) {
    const auto found = std::find_if(dstButtons_.begin(), dstButtons_.end(),
                                    [sender](const std::shared_ptr<DigiButton>& b) { return b && b.get() == sender; });
    // Leaving here keeps a foreign or null sender from reaching the assert in getDestParamIdx.
    if (found == dstButtons_.end()) return;
    openPicker(dstSelectViewController_, kOVMatDstCount, found->get(), getDestParamIdx(sender), "Set Dest:");
}

// The picker comes by reference so that one made here stays in the caller's member and is reused
// next time. Source and destination keep separate pickers because the item count is set only at
// creation, and the callbacks tell them apart by pointer.
void MatrixViewController::openPicker(std::shared_ptr<ItemSelectViewController>& picker, int32_t count,
                                      DigiButton* sender, int32_t param, const char* title) {
    // Checked before anything is hidden, so without a rack the page stays as it was.
    if (rack() == nullptr) return;
    if (!picker) {
        picker = std::make_shared<ItemSelectViewController>();
        const std::shared_ptr<ui::View>& v = picker->view();
        ui::Rect f = v->frame();
        f.origin.y = kPickerY;
        v->setFrame(f);
        picker->setTarget(this);
        picker->setItemCount(count);
    }
    // Stays hidden until select shows it again.
    if (guiView_) guiView_->setHidden(true);
    lastButtonSender_ = sender;
    // Remembered because select is told the item and the picker, but not the parameter to write.
    lastParamIdx_ = param;
    // A stored value outside the table opens on the first item; nothing is written before OK.
    const int32_t item = ovMatIndexFromValue(rack()->getParam({param, kVoiceGroup, currentInstrument()}), count);
    picker->setTitle(title, std::max(item, 0));
    view()->addSubview(picker->view());
    // The picker reaches below the page: the page grows to hold it while it is open, else its
    // lowest row (OK and Cancel) would lie outside the page and never get a touch.
    ui::Rect f = view()->frame();
    // The picker is a subview of the page, so its lower edge is already in the page's coordinates
    // and compares directly with the height.
    const float needed = picker->view()->frame().maxY();
    if (needed > f.size.height) {
        // Holds the height from before the first growth; zero means not grown. If a page of 200
        // has grown to 260 and a picker then needs 300, 200 is still the height to restore.
        if (grownFrom_ <= 0.0f) grownFrom_ = f.size.height;
        f.size.height = needed;
        view()->setFrame(f);
    }
}

// The null tests keep a null controller from matching a picker that has not been made yet. An item
// outside the table gives null, while a controller that is neither picker gives the default title.
const char* MatrixViewController::getTitleForItem(int item, ItemSelectViewController* controller) {
    if (controller != nullptr && controller == srcSelectViewController_.get())
        return item >= 0 && item < kOVMatSrcCount ? OVMatSrcNames[item] : nullptr;
    if (controller != nullptr && controller == dstSelectViewController_.get())
        return item >= 0 && item < kOVMatDstCount ? OVMatDstNames[item] : nullptr;
    return "Default";
}

// Restores the page before judging the answer, so Cancel or an unusable item also brings the
// controls and the old height back.
void MatrixViewController::select(bool ok, int item, ItemSelectViewController* controller) {
    if (guiView_) guiView_->setHidden(false);
    if (grownFrom_ > 0.0f) {
        ui::Rect f = view()->frame();
        f.size.height = grownFrom_;
        view()->setFrame(f);
        grownFrom_ = 0.0f;
    }
    // A controller that is neither picker gets a count of 0, which makes the range test below turn
    // down every item.
    const int32_t count = controller == srcSelectViewController_.get()   ? kOVMatSrcCount
                          : controller == dstSelectViewController_.get() ? kOVMatDstCount
                                                                         : 0;
    if (!ok || lastParamIdx_ < 0 || rack() == nullptr || item < 0 || item >= count) return;
    // The instrument is asked for again here, so the choice goes to the one current at OK, even if
    // another was current at opening.
    rack()->setParam({lastParamIdx_, kVoiceGroup, currentInstrument()}, static_cast<float>(item) / 100.0f);
    updateGuiFromParams();
}

// Does nothing without a rack. Otherwise it points the whole page at the selected slot, which is
// why setSlot and select both end by calling it.
void MatrixViewController::updateGuiFromParams() {
    if (rack() == nullptr) return;
    for (int32_t i = 0; i < kSlotButtons; ++i) {
        if (DigiButton* b = slotButton(i)) b->setInverse(i == slotIdx_);
    }
    for (int32_t d = 0; d < kDestinations; ++d)
        setControlIdx(d, ovMatAmountParam(slotIdx_, d), kVoiceGroup, kCurrentInstrument);
    const int32_t inst = currentInstrument();
    if (srcButton_)
        srcButton_->setDigiTitle(
            nameOf(rack()->getParam({getSrcParamIdx(), kVoiceGroup, inst}), OVMatSrcNames, kOVMatSrcCount));
    for (int32_t d = 0; d < kDestinations; ++d) {
        if (DigiButton* b = dstButton(d))
            b->setDigiTitle(nameOf(rack()->getParam({ovMatDstParam(slotIdx_, d), kVoiceGroup, inst}), OVMatDstNames,
                                   kOVMatDstCount));
    }
    // Comes last because the sliders must first be tied to the selected slot's amounts; run
    // earlier, it would work from the previous slot's.
    ElementViewController::updateGuiFromParams();
}

}  // namespace orvo::app
