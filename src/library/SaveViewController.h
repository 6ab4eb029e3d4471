// The save page: the sound grid limited to the user banks, a name field and "Save". The edit
// program (with its unsaved edits) goes into the marked slot under the typed name, and the bank
// file is written at once.
//
// How it works: Save begins the name entry: the field shows the proposed name or the slot's
// title and takes the keyboard, and the arpeggiator stops so that it does not play on while the
// user types. Its switch is kept when the entry begins (not again while one runs: the switch is
// off by then) and given back on every way out of the entry, before anything is saved, so the
// stored program keeps it. Return saves when there is a name; a touch on the page outside the
// field ends the entry without saving. A bank file that cannot be written is shown in an alert:
// the slot keeps the program, the old file stays (the rack writes it whole or not at all), and
// the next save writes it again. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "library/SoundsSelectViewController.h"
#include "platform/ui/controls/TextField.h"

namespace orvo::app {
class DigiField;
}

namespace orvo::library {

class SaveViewController : public SoundsSelectViewController, public ui::TextFieldDelegate {
public:
    static constexpr const char* kCannotSaveBankTitle = "Cannot save bank";

    SaveViewController() : SoundsSelectViewController("SaveView") {}

    void declareConnections(ui::InterfaceConnections& connections) override;
    // The grid's loading, the field's delegate, the Save button's look, then reload.
    void viewDidLoad() override;
    // Marks the main screen's current program, or the first slot of the first user bank when
    // that program is a factory one; then redraws.
    void reload() override;
    // The name offered when Save is pressed; none: the slot's title.
    void setDefaultName(std::optional<std::string> name) override { defaultName_ = std::move(name); }
    const std::optional<std::string>& defaultName() const { return defaultName_; }

    // Begins the name entry (the editor frames' save() is no business of this page).
    using SoundsSelectViewController::save;
    void save(ui::Control* sender);
    // Finishes it: saves the edit program under the typed name (when there is one).
    void saveAction();

    bool textFieldShouldReturn(ui::TextField& field) override;
    void textFieldDidEndEditing(ui::TextField& field) override;
    // A touch ended on the page outside the field: the entry ends without saving.
    void touchesEndedOnPage();

    app::DigiField* digiField() const { return digiField_.get(); }
    app::DigiButton* saveButton() const { return saveButton_.get(); }
    // The arpeggiator switch kept for the entry (0: none kept).
    float arpOn() const { return arpOn_; }

private:
    // Gives the kept arpeggiator switch back, when one is kept.
    void restoreArp();
    void endEntry();

    std::shared_ptr<app::DigiButton> saveButton_;
    std::shared_ptr<app::DigiField> digiField_;
    std::optional<std::string> defaultName_;
    float arpOn_ = 0.0f;
};

}  // namespace orvo::library
