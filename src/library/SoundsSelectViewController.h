// The sound grid shared by the sound page and the save page: the 288 programs of the current
// instrument's bank, shown as nine banks of 32 on three pages of 12 buttons.
//
// How it works: program = bank * 32 + page * 12 + row * 4 + column; the third page holds the
// bank's last 8 programs, so its third row is hidden. Two selectors step through the factory
// banks (0, 4..8) and the user banks (1..3); the one whose bank the grid shows looks selected,
// and pressing a selector's label switches the grid to its bank. soundIdx is the program marked
// in the grid; selectSound (sent by the main screen whenever a program is selected elsewhere)
// moves the grid to it and ignores anything outside the bank. Pressing a sound button marks it
// and runs performSelect, which subclasses fill. The page and the sound page's alerts are shown
// in the main screen's window. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "app/BaseViewController.h"
#include "app/DigiSelect.h"
#include "platform/ui/controls/AlertView.h"

namespace orvo {
class AudioRack;
}

namespace orvo::ui {
class Control;
}

namespace orvo::app {
class DigiButton;
class MainViewController;
}  // namespace orvo::app

namespace orvo::library {

class SoundsSelectViewController : public app::BaseViewController, public app::DigiSelectTarget {
public:
    static constexpr int32_t kRows = 3;
    static constexpr int32_t kColumns = 4;
    static constexpr int32_t kSlotsPerPage = kRows * kColumns;
    static constexpr int32_t kPages = 3;

    explicit SoundsSelectViewController(std::string interfaceName) : BaseViewController(std::move(interfaceName)) {}

    void declareConnections(ui::InterfaceConnections& connections) override;
    // Titles the page controls, takes the main screen's rack, starts on the first factory and the
    // first user bank and hands both selectors this screen as their target; then redraws.
    void viewDidLoad() override;

    // The bank the grid shows: the user bank or the factory bank, as isUserBank says.
    int32_t getBankIdx() const;
    // Moves the grid to program (its bank, kind and page) without redrawing; a program outside
    // the bank changes nothing.
    void selectSound(int32_t program) override;
    // Redraws the selectors, the grid and the page buttons.
    void updateController() override;

    // A sound button: marks its program, redraws, then performSelect.
    void sound(ui::Control* sender);
    // What a press of a sound button does besides marking it; nothing here.
    virtual void performSelect() {}
    void page1() { showPage(0); }
    void page2() { showPage(1); }
    void page3() { showPage(2); }

    // The selectors: the bank's display name; a step to the next or previous bank of the
    // selector's kind (showing that kind, from page 1); a press on the label shows its kind.
    std::string getValueString(app::DigiSelect* sender) override;
    void incValue(app::DigiSelect* sender) override;
    void decValue(app::DigiSelect* sender) override;
    void didSelect(app::DigiSelect* sender) override;

    // The rack used from viewDidLoad on; the main screen's (else the process's) when none is set
    // before.
    void setRack(AudioRack* rack) { rack_ = rack; }

    int32_t soundIdx() const { return soundIdx_; }
    int32_t pageIdx() const { return pageIdx_; }
    bool isUserBank() const { return isUserBank_; }
    int32_t factoryBankIdx() const { return factoryBankIdx_; }
    int32_t userBankIdx() const { return userBankIdx_; }
    // The grid's button at row, column (from 0); null outside the grid or when the file lacks it.
    app::DigiButton* soundButton(int32_t row, int32_t column) const;
    // The page button of page (from 0), or null.
    app::DigiButton* pageButton(int32_t page) const;
    app::DigiButton* pageLabel() const { return pageLabel_.get(); }
    app::DigiSelect* factoryBankSelect() const { return factoryBankSelect_.get(); }
    app::DigiSelect* userBankSelect() const { return userBankSelect_.get(); }
    // The alert shown last by this screen, while it is shown.
    ui::AlertView* shownAlert() const { return alert_ && alert_->isVisible() ? alert_.get() : nullptr; }

protected:
    app::MainViewController* main() const;
    // The main screen's current instrument (0 without a main screen).
    int32_t instrument() const;
    // The rack set, else the main screen's, else the process's.
    AudioRack& rack() const;
    // Shows an alert with an OK button over the main screen's window, and logs it.
    void showAlert(const std::string& title, const std::string& message);
    // A label of the page: text only, no frame, not pressable.
    static void makeLabel(app::DigiButton* button, const char* title);

private:
    void showPage(int32_t page);

    std::shared_ptr<app::DigiSelect> factoryBankSelect_;
    std::shared_ptr<app::DigiSelect> userBankSelect_;
    std::array<std::array<std::shared_ptr<app::DigiButton>, kColumns>, kRows> soundButtonArray_;
    std::shared_ptr<app::DigiButton> pageLabel_;
    std::array<std::shared_ptr<app::DigiButton>, kPages> pageButtonArray_;
    int32_t factoryBankIdx_ = 0;
    int32_t userBankIdx_ = 1;
    int32_t pageIdx_ = 0;
    int32_t soundIdx_ = 0;
    bool isUserBank_ = false;
    AudioRack* rack_ = nullptr;
    std::shared_ptr<ui::AlertView> alert_;
};

}  // namespace orvo::library
