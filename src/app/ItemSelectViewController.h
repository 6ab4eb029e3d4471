// The paged item picker: up to 48 items in pages of 12 buttons (three rows of four), page
// buttons, a title, OK and Cancel. It asks its target for the titles and tells it the choice.
//
// The owner makes it once from the interface file "ItemSelectView", sets its target and item
// count, and adds its view whenever a choice starts; OK and Cancel take the view off again and
// then report to the target. Items and counts from outside are limited to what the picker holds.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "app/BaseViewController.h"
#include "app/DigiButton.h"

namespace orvo::app {

class ItemSelectViewController;

class ItemSelectTarget {
public:
    virtual ~ItemSelectTarget() = default;
    // The title of item (the button copies it); null shows an empty button.
    virtual const char* getTitleForItem(int item, ItemSelectViewController* controller) = 0;
    // The picker closed: ok for OK, false for Cancel; item is the one chosen last either way.
    virtual void select(bool ok, int item, ItemSelectViewController* controller) = 0;
};

class ItemSelectViewController : public BaseViewController {
public:
    static constexpr int kRows = 3;
    static constexpr int kColumns = 4;
    static constexpr int kItemsPerPage = kRows * kColumns;
    static constexpr int kPages = 4;
    static constexpr int kMaxItems = kItemsPerPage * kPages;

    ItemSelectViewController() : BaseViewController("ItemSelectView") {}
    explicit ItemSelectViewController(std::string interfaceName) : BaseViewController(std::move(interfaceName)) {}

    void declareConnections(ui::InterfaceConnections& connections) override;
    // Captions and titles, the grid and the page buttons gathered, page and item 0.
    void viewDidLoad() override;

    // Not owned: the target outlives the picker or clears itself (the owner holds the picker).
    ItemSelectTarget* target() const { return target_; }
    void setTarget(ItemSelectTarget* target) { target_ = target; }

    // Stores n (limited to 0..48) and shows only the page controls needed, then refreshes.
    void setItemCount(int n);
    int itemCount() const { return itemCount_; }
    // Shows title and opens the page of item (limited to the items) with it chosen.
    void setTitle(std::string_view title, int item);

    // Shows page index (0..3; limited to the pages there are).
    void page(int index);
    void page1() { page(0); }
    void page2() { page(1); }
    void page3() { page(2); }
    void page4() { page(3); }
    // The item of the pressed grid button on the shown page.
    void item(ui::Control* sender);
    // Take the view off, then report the choice with yes (OK) or no (Cancel).
    void ok();
    void cancel();

    // Refreshes the grid (shown items, titles, the chosen one inverse) and the page buttons.
    void updateController() override;

    int pageIdx() const { return pageIdx_; }
    int itemIdx() const { return itemIdx_; }
    // Grid button k (row k / 4, column k mod 4) of a page; null when the file lacks it.
    const DigiButtonPtr& itemButton(int k) const { return itemButtonArray_.at(static_cast<size_t>(k)); }
    const DigiButtonPtr& pageButton(int index) const { return pageButtonArray_.at(static_cast<size_t>(index)); }
    const DigiButtonPtr& pageLabel() const { return pageLabel_; }
    const DigiButtonPtr& itemLabel() const { return itemLabel_; }
    const DigiButtonPtr& cancelButton() const { return cancelButton_; }
    const DigiButtonPtr& okButton() const { return okButton_; }

private:
    // Pages the items fill: 1 for up to 12 (also for none), at most 4.
    int pageCount() const;
    void close(bool accepted);

    // The outlets itemButton11 .. itemButton34 (row digit, then column digit).
    std::array<DigiButtonPtr, kItemsPerPage> itemButtonArray_;
    std::array<DigiButtonPtr, kPages> pageButtonArray_;
    DigiButtonPtr pageLabel_;
    DigiButtonPtr itemLabel_;
    DigiButtonPtr cancelButton_;
    DigiButtonPtr okButton_;
    int pageIdx_ = 0;
    int itemIdx_ = 0;
    ItemSelectTarget* target_ = nullptr;
    int itemCount_ = 0;
};

}  // namespace orvo::app
