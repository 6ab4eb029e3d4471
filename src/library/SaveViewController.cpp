// The save page: a name for the edit program, a user slot for it, and the bank file written.
#include "library/SaveViewController.h"

#include "app/DigiButton.h"
#include "app/DigiField.h"
#include "app/MainViewController.h"
#include "engine/core/AudioBank.h"
#include "engine/mod/OVArpeggioParams.h"
#include "engine/synth/ProgramLayout.h"
#include "host/rack/AudioRack.h"

namespace orvo::library {

void SaveViewController::declareConnections(ui::InterfaceConnections& c) {
    SoundsSelectViewController::declareConnections(c);
    c.outlet("saveButton", saveButton_);
    c.outlet("digiField", digiField_);
    c.action("save", [this](ui::Control& sender) { save(&sender); });
    c.action("touchOutside", [this](ui::Control&) { touchesEndedOnPage(); });
}

void SaveViewController::viewDidLoad() {
    SoundsSelectViewController::viewDidLoad();
    if (digiField_) digiField_->setDelegate(this);
    if (saveButton_) {
        saveButton_->setDigiTitle("Save");
        saveButton_->setCentered(true);
        saveButton_->setDark(true);
    }
    reload();
}

void SaveViewController::reload() {
    const app::MainViewController* m = main();
    const int32_t current = m != nullptr ? m->currentPrgIdx() : -1;
    selectSound(current);
    // Factory programs cannot be overwritten: a factory sound is offered the first user slot.
    if (soundIdx() != current || !isUserBank()) selectSound(OrvoNextUserBank(0) * kProgramsPerBank);
    updateController();
}

void SaveViewController::save(ui::Control*) {
    if (!digiField_) return;
    const AudioParamAddress arp{kArpParamOn, kAutoPlayGroup, instrument()};
    // While an entry runs the switch is already off: keeping it again would lose it.
    if (!digiField_->isEditing()) {
        arpOn_ = rack().getParam(arp);
        if (arpOn_ > app::MainViewController::kSwitchOn) rack().setParam(arp, 0.0f);
    }
    digiField_->setText(defaultName_ ? *defaultName_ : rack().getProgramTitle(soundIdx(), instrument()));
    // A field that cannot take the keyboard (the page is in no window) begins no entry.
    if (!digiField_->becomeFirstResponder()) endEntry();
}

void SaveViewController::restoreArp() {
    if (arpOn_ != 0.0f) rack().setParam({kArpParamOn, kAutoPlayGroup, instrument()}, arpOn_);
}

void SaveViewController::saveAction() {
    if (!digiField_) return;
    // Before the program is stored, so that it keeps its arpeggiator.
    restoreArp();
    const std::string name = digiField_->text();
    bool bankWritten = true;
    app::MainViewController* m = main();
    if (!name.empty() && m != nullptr) {
        const int32_t inst = instrument();
        m->setCurrentPrgIdx(soundIdx());
        rack().saveEditsToBank(soundIdx(), name, inst);
        bankWritten = rack().saveDefaultBank(inst, m->privateDir());
        updateController();
    }
    endEntry();
    if (!bankWritten)
        showAlert(kCannotSaveBankTitle,
                  "The sound is in its slot, but the bank file could not be written; the bank file keeps "
                  "the sounds saved before. Saving again tries once more.");
}

void SaveViewController::endEntry() {
    if (!digiField_) return;
    digiField_->setText({});
    if (digiField_->isEditing())
        digiField_->resignFirstResponder();  // textFieldDidEndEditing gives the arpeggiator back
    else
        textFieldDidEndEditing(*digiField_);
}

bool SaveViewController::textFieldShouldReturn(ui::TextField&) {
    saveAction();
    return false;
}

void SaveViewController::textFieldDidEndEditing(ui::TextField& field) {
    field.setText({});
    restoreArp();
    // Given back once: a later entry keeps the switch anew.
    arpOn_ = 0.0f;
}

void SaveViewController::touchesEndedOnPage() {
    if (digiField_ && digiField_->isEditing()) endEntry();
}

}  // namespace orvo::library
