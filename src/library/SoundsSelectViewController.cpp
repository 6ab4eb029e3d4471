// The sound grid of the sound page and the save page.
#include "library/SoundsSelectViewController.h"

#include "app/DigiButton.h"
#include "app/MainViewController.h"
#include "engine/core/AudioBank.h"
#include "host/rack/AudioRack.h"
#include "platform/base/OrvoLog.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace orvo::library {

using app::DigiButton;
using app::DigiSelect;

namespace {

// Shows the programs of one bank as pages of buttons and keeps track of which program is marked.
// The shown bank and page (factoryBankIdx_, userBankIdx_, isUserBank_, pageIdx_) are separate from
// the marked program (soundIdx_), so browsing does not change the selection. Handlers change this
// state and then call updateController, which redraws the grid from it. A press on a sound button
// also calls performSelect, where a derived page acts on the new selection. viewDidLoad must run
// before the grid is used, as it picks the first banks and makes this object the selectors'
// target.
constexpr int32_t kBankPrograms = kNumBanks * kProgramsPerBank;
// updateController hides the last row of the last page without looking at the program number, so
// that row must begin exactly where the bank ends. The same sum keeps the page worked out in
// selectSound below kPages.
static_assert(SoundsSelectViewController::kSlotsPerPage * (SoundsSelectViewController::kPages - 1) +
                      SoundsSelectViewController::kColumns * (SoundsSelectViewController::kRows - 1) ==
                  kProgramsPerBank,
              "the last page shows the bank's last programs in all but its last row");

constexpr const char* kPageTitles[SoundsSelectViewController::kPages] = {"1", "2", "3"};

}  // namespace

void SoundsSelectViewController::declareConnections(ui::InterfaceConnections& c) {
    c.outlet("factoryBankSelect", factoryBankSelect_);
    c.outlet("userBankSelect", userBankSelect_);
    // Outlet names count rows and columns from 1 while the array counts from 0: "soundButton12" is
    // row 0, column 1. Names in the interface file must follow this pattern.
    for (int32_t r = 0; r < kRows; ++r)
        for (int32_t col = 0; col < kColumns; ++col)
            c.outlet("soundButton" + std::to_string(r + 1) + std::to_string(col + 1),
                     soundButtonArray_[static_cast<size_t>(r)][static_cast<size_t>(col)]);
    c.outlet("pageLabel", pageLabel_);
    for (int32_t p = 0; p < kPages; ++p)
        c.outlet("pageButton" + std::to_string(p + 1), pageButtonArray_[static_cast<size_t>(p)]);
    c.action("sound", [this](ui::Control& sender) { sound(&sender); });
    c.action("page1", [this](ui::Control&) { page1(); });
    c.action("page2", [this](ui::Control&) { page2(); });
    c.action("page3", [this](ui::Control&) { page3(); });
}

app::MainViewController* SoundsSelectViewController::main() const {
    // Gives null when there is no main screen or when it is of another type, so callers have to
    // check the result.
    return dynamic_cast<app::MainViewController*>(mainViewController());
}

// Without a main screen the grid shows the titles of instrument 0.
int32_t SoundsSelectViewController::instrument() const {
    const app::MainViewController* m = main();
    return m != nullptr ? m->currentInstrument() : 0;
}

AudioRack& SoundsSelectViewController::rack() const {
    // viewDidLoad stores the rack found here, and from then on that one is used. Before loading,
    // each call looks again: first the main screen's rack, then the shared one.
    if (rack_ != nullptr) return *rack_;
    const app::MainViewController* m = main();
    return m != nullptr ? m->rack() : AudioRack::sharedRack();
}

// Turns a button into a plain caption by taking away its frame and its reaction to presses. A null
// button, from an outlet the interface file lacks, is accepted.
void SoundsSelectViewController::makeLabel(DigiButton* button, const char* title) {
    if (button == nullptr) return;
    button->setDigiTitle(title);
    button->setHasFrame(false);
    button->setEnabled(false);
}

void SoundsSelectViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    makeLabel(pageLabel_.get(), "Page:");
    for (int32_t p = 0; p < kPages; ++p) {
        if (DigiButton* b = pageButton(p)) {
            b->setDigiTitle(kPageTitles[p]);
            b->setCentered(true);
        }
    }
    rack_ = &rack();
    // Passing -1, the position before bank 0, starts each search at the beginning of the bank
    // list. The banks must be chosen before updateController below, which computes program numbers
    // from them.
    factoryBankIdx_ = OrvoNextFactoryBank(-1);
    userBankIdx_ = OrvoNextUserBank(-1);
    for (DigiSelect* s : {factoryBankSelect_.get(), userBankSelect_.get()}) {
        if (s == nullptr) continue;
        s->setSelectable(true);
        s->setTarget(this);
    }
    updateController();
}

// Each side keeps its own bank, so switching between factory and user returns to the bank last
// shown there.
int32_t SoundsSelectViewController::getBankIdx() const { return isUserBank_ ? userBankIdx_ : factoryBankIdx_; }

// Changes the state only, neither redrawing nor loading the program; a caller whose view is loaded
// follows it with updateController.
void SoundsSelectViewController::selectSound(int32_t program) {
    // The main screen also sends -1 (the kept edits came back): that is no program of the bank.
    if (program < 0 || program >= kBankPrograms) return;
    soundIdx_ = program;
    const int32_t bank = program / kProgramsPerBank;
    // The flag decides which side shows the program. The other side's bank index stays as it was.
    if (OrvoBankUserFlag[bank] != 0) {
        userBankIdx_ = bank;
        isUserBank_ = true;
    } else {
        factoryBankIdx_ = bank;
        isUserBank_ = false;
    }
    // The offset within the bank gives the page: program kProgramsPerBank + kSlotsPerPage is in
    // bank 1 at offset kSlotsPerPage, hence on page index 1, the second page.
    pageIdx_ = (program - bank * kProgramsPerBank) / kSlotsPerPage;
}

DigiButton* SoundsSelectViewController::soundButton(int32_t row, int32_t column) const {
    if (row < 0 || row >= kRows || column < 0 || column >= kColumns) return nullptr;
    return soundButtonArray_[static_cast<size_t>(row)][static_cast<size_t>(column)].get();
}

DigiButton* SoundsSelectViewController::pageButton(int32_t page) const {
    return page >= 0 && page < kPages ? pageButtonArray_[static_cast<size_t>(page)].get() : nullptr;
}

void SoundsSelectViewController::updateController() {
    BaseViewController::updateController();
    // Selection changes may come before the view exists; they stay in the members and are drawn by
    // the call at the end of viewDidLoad.
    if (!isViewLoaded()) return;
    if (factoryBankSelect_) {
        factoryBankSelect_->setSelected(!isUserBank_);
        factoryBankSelect_->updateLabel();
    }
    if (userBankSelect_) {
        userBankSelect_->setSelected(isUserBank_);
        userBankSelect_->updateLabel();
    }
    // The number of the page's first program across all banks; each button adds row * kColumns +
    // col to it, the same sum sound() uses to find the pressed program.
    const int32_t base = getBankIdx() * kProgramsPerBank + pageIdx_ * kSlotsPerPage;
    const int32_t inst = instrument();
    const AudioRack& r = rack();
    for (int32_t row = 0; row < kRows; ++row) {
        for (int32_t col = 0; col < kColumns; ++col) {
            DigiButton* b = soundButton(row, col);
            if (b == nullptr) continue;
            // These slots would hold programs of the next bank, so they are hidden and disabled.
            // On other pages the same buttons are shown and enabled again, which is why both
            // properties are set on each pass.
            const bool beyondBank = pageIdx_ == kPages - 1 && row == kRows - 1;
            b->setHidden(beyondBank);
            b->setEnabled(!beyondBank);
            if (beyondBank) continue;
            const int32_t program = base + row * kColumns + col;
            // No button is marked when the selected program is on another page or in another bank.
            b->setInverse(program == soundIdx_);
            b->setDigiTitleFromString(r.getProgramTitle(program, inst));
        }
    }
    for (int32_t p = 0; p < kPages; ++p)
        if (DigiButton* b = pageButton(p)) b->setInverse(p == pageIdx_);
}

void SoundsSelectViewController::sound(ui::Control* sender) {
    for (int32_t row = 0; row < kRows; ++row) {
        for (int32_t col = 0; col < kColumns; ++col) {
            // The null test matters because soundButton also returns null for a missing outlet,
            // and a null sender would otherwise match that slot.
            if (sender == nullptr || soundButton(row, col) != sender) continue;
            soundIdx_ = getBankIdx() * kProgramsPerBank + pageIdx_ * kSlotsPerPage + row * kColumns + col;
            // The mark is drawn before performSelect runs, and soundIdx_ is set before both, since
            // both read it.
            updateController();
            performSelect();
            return;
        }
    }
}

// Expects 0 to kPages - 1; the value is stored as it is and goes into the program numbers.
void SoundsSelectViewController::showPage(int32_t page) {
    pageIdx_ = page;
    updateController();
}

std::string SoundsSelectViewController::getValueString(DigiSelect* sender) {
    // Any sender other than the factory selector, null included, is answered with the user bank.
    const int32_t bank = sender != nullptr && sender == factoryBankSelect_.get() ? factoryBankIdx_ : userBankIdx_;
    // The range check keeps an index outside the bank table from being used and gives an empty
    // name instead.
    return bank >= 0 && bank < kNumBanks ? OrvoBankNames[bank] : "";
}

// Stepping a selector also makes its side the shown one, and the new bank opens on its first page.
// The marked program stays the same until a sound button is pressed.
void SoundsSelectViewController::incValue(DigiSelect* sender) {
    if (sender != nullptr && sender == factoryBankSelect_.get()) {
        isUserBank_ = false;
        factoryBankIdx_ = OrvoNextFactoryBank(factoryBankIdx_);
    } else {
        isUserBank_ = true;
        userBankIdx_ = OrvoNextUserBank(userBankIdx_);
    }
    pageIdx_ = 0;
    updateController();
}

void SoundsSelectViewController::decValue(DigiSelect* sender) {
    if (sender != nullptr && sender == factoryBankSelect_.get()) {
        isUserBank_ = false;
        factoryBankIdx_ = OrvoPrevFactoryBank(factoryBankIdx_);
    } else {
        isUserBank_ = true;
        userBankIdx_ = OrvoPrevUserBank(userBankIdx_);
    }
    pageIdx_ = 0;
    updateController();
}

void SoundsSelectViewController::didSelect(DigiSelect* sender) {
    const bool user = sender != nullptr && sender == userBankSelect_.get();
    // The page is reset only when the side changes: pressing the side already shown on its third
    // page stays on the third page.
    if (user != isUserBank_) pageIdx_ = 0;
    isUserBank_ = user;
    updateController();
}

void SoundsSelectViewController::showAlert(const std::string& title, const std::string& message) {
    OrvoLog("Alert \"%s\": %s", title.c_str(), message.c_str());
    alert_ = ui::AlertView::make(title, message, "OK");
    ui::Window* window = nullptr;
    // The main screen's window is preferred, then this page's own; with neither, the alert is
    // shown without a given window.
    if (app::MainViewController* m = main(); m != nullptr && m->isViewLoaded()) window = m->view()->window();
    if (window == nullptr && isViewLoaded()) window = view()->window();
    if (window != nullptr)
        alert_->showIn(*window);
    else
        alert_->show();
}

}  // namespace orvo::library
