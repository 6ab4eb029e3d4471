// The paged item picker.
#include "app/ItemSelectViewController.h"

#include <algorithm>

#include "engine/core/SaturatingIndex.h"

namespace orvo::app {

// Keeps a shown page and a chosen item as two indices, and redraws the grid from them through
// updateController() whenever either changes. Button presses arrive as the actions declared here;
// page() moves the page alone, item() turns a grid position into an item number. ok() and cancel()
// both end in close(), which reports to the target. The outlets may be null, so they are tested
// before use.
void ItemSelectViewController::declareConnections(ui::InterfaceConnections& connections) {
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            // Row 2, column 3 (counted from 0) is "itemButton34" and lands at index 2 * 4 + 3 =
            // 11.
            const std::string name = "itemButton" + std::to_string(row + 1) + std::to_string(column + 1);
            connections.outlet(name, itemButtonArray_[static_cast<size_t>(row * kColumns + column)]);
        }
    }
    for (int p = 0; p < kPages; ++p) {
        connections.outlet("pageButton" + std::to_string(p + 1), pageButtonArray_[static_cast<size_t>(p)]);
        // p is captured by value, so "page3" keeps calling page(2) after the loop has ended.
        connections.action("page" + std::to_string(p + 1), [this, p](ui::Control&) { page(p); });
    }
    connections.outlet("pageLabel", pageLabel_);
    connections.outlet("itemLabel", itemLabel_);
    connections.outlet("cancelButton", cancelButton_);
    connections.outlet("okButton", okButton_);
    connections.action("item", [this](ui::Control& sender) { item(&sender); });
    connections.action("ok", [this](ui::Control&) { ok(); });
    connections.action("cancel", [this](ui::Control&) { cancel(); });
}

void ItemSelectViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    if (pageLabel_) {
        pageLabel_->setDigiTitle("Page:");
        pageLabel_->setHasFrame(false);
    }
    if (itemLabel_) {
        itemLabel_->setDigiTitle("");
        itemLabel_->setHasFrame(false);
    }
    for (int p = 0; p < kPages; ++p) {
        if (const DigiButtonPtr& b = pageButtonArray_[static_cast<size_t>(p)]) {
            b->setDigiTitleFromString(std::to_string(p + 1));
            b->setCentered(true);
        }
    }
    for (auto [button, title] : {std::pair{cancelButton_.get(), "Cancel"}, std::pair{okButton_.get(), "OK"}}) {
        if (button == nullptr) continue;
        button->setDigiTitle(title);
        button->setCentered(true);
        button->setDark(true);
    }
    // Loading drops an earlier choice, so setTitle() has to follow it.
    pageIdx_ = 0;
    itemIdx_ = 0;
    updateController();
}

int ItemSelectViewController::pageCount() const {
    // Rounds up: 24 items give 2 pages, 25 give 3. No items give 0, which is why callers take at
    // least 1.
    return itemCount_ / kItemsPerPage + (itemCount_ % kItemsPerPage != 0 ? 1 : 0);
}

void ItemSelectViewController::setItemCount(int n) {
    itemCount_ = std::clamp(n, 0, kMaxItems);
    // A choice beyond the new count falls back to the last item, and its page is shown.
    itemIdx_ = clampIndex(itemIdx_, itemCount_);
    // The page moves only when it no longer exists. With item 40 on page 3, a count of 20 leaves 2
    // pages and chooses item 19, so page 19 / 12 = 1 opens.
    if (pageIdx_ >= std::max(1, pageCount())) pageIdx_ = itemIdx_ / kItemsPerPage;
    const int pages = pageCount();
    const auto hide = [](const DigiButtonPtr& b, bool hidden) {
        if (b) b->setHidden(hidden);
    };
    hide(pageButtonArray_[0], pages < 2);
    hide(pageButtonArray_[1], pages < 2);
    hide(pageLabel_, pages < 2);
    hide(pageButtonArray_[2], pages < 3);
    hide(pageButtonArray_[3], pages < 4);
    updateController();
}

void ItemSelectViewController::setTitle(std::string_view title, int item) {
    if (itemLabel_) itemLabel_->setDigiTitleFromString(title);
    // Limited by the count in force, so setItemCount() must come first.
    itemIdx_ = clampIndex(item, itemCount_);
    pageIdx_ = itemIdx_ / kItemsPerPage;
    updateController();
}

void ItemSelectViewController::page(int index) {
    pageIdx_ = clampIndex(index, std::max(1, pageCount()));
    updateController();
}

void ItemSelectViewController::item(ui::Control* sender) {
    // The position in the array is the place on the page: index 9 on page 1 is item 12 + 9 = 21.
    const auto found = std::find_if(itemButtonArray_.begin(), itemButtonArray_.end(),
                                    [sender](const DigiButtonPtr& b) { return b && b.get() == sender; });
    if (found == itemButtonArray_.end()) return;
    const int chosen = pageIdx_ * kItemsPerPage + static_cast<int>(found - itemButtonArray_.begin());
    if (chosen >= itemCount_) return;
    itemIdx_ = chosen;
    updateController();
}

void ItemSelectViewController::ok() { close(true); }

void ItemSelectViewController::cancel() { close(false); }

void ItemSelectViewController::close(bool accepted) {
    // Removed before the report, so a target that adds the view again inside select() keeps it on
    // screen.
    if (isViewLoaded()) view()->removeFromSuperview();
    // Last: the target may put the picker away.
    if (target_ != nullptr) target_->select(accepted, itemIdx_, this);
}

void ItemSelectViewController::updateController() {
    for (int k = 0; k < kItemsPerPage; ++k) {
        const DigiButtonPtr& b = itemButtonArray_[static_cast<size_t>(k)];
        if (!b) continue;
        const int itemNo = pageIdx_ * kItemsPerPage + k;
        const bool shown = itemNo < itemCount_;
        b->setHidden(!shown);
        b->setEnabled(shown);
        // Testing shown as well keeps button 0 plain in an empty picker, where itemIdx_ can still
        // be 0.
        b->setInverse(shown && itemNo == itemIdx_);
        if (!shown) continue;
        const char* title = target_ != nullptr ? target_->getTitleForItem(itemNo, this) : nullptr;
        b->setDigiTitle(title != nullptr ? title : "");
    }
    for (int p = 0; p < kPages; ++p) {
        if (const DigiButtonPtr& b = pageButtonArray_[static_cast<size_t>(p)]) b->setInverse(p == pageIdx_);
    }
}

}  // namespace orvo::app
