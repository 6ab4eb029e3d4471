// The sound page: loading, patch export to files and mail, and the way to the patch-file list.
#include "library/SoundViewController.h"

#include <algorithm>

#include "app/AboutViewController.h"
#include "app/DigiButton.h"
#include "app/MainSettings.h"
#include "app/MainViewController.h"
#include "engine/core/AudioBank.h"
#include "engine/core/Base64Coding.h"
#include "host/rack/AudioRack.h"
#include "library/FileTitle.h"
#include "platform/base/NewFile.h"
#include "platform/base/OrvoLog.h"
#include "platform/base/OrvoPaths.h"
#include "platform/base/PercentEscape.h"
#include "platform/base/UserDefaults.h"

namespace orvo::library {

using app::DigiButton;

namespace {

// Exports programs as patches by one of two routes, files or mail, and loads the program pressed
// in the inherited grid. An export button opens an action sheet, and actionSheetDidDismiss
// combines the sheet's title (sound or bank) with the pressed button's title to pick one of four
// export methods. Those collect patches through editPatch or bankPatch and pass them to
// writePatches or presentMail. The selection, shown bank, instrument and rack all come from the
// base class. These button titles serve both to build the sheet and to recognise the answer, so
// both uses must share the constants.
constexpr const char* kEmailButton = "Email";
constexpr const char* kITunesButton = "iTunes";
constexpr const char* kCancelButton = "Cancel";

// Names mail attachments: "Lead" becomes "Lead.orvopro". Files in the media folder get their names
// from patchFileName instead.
std::string withExtension(const std::string& base) {
    return base + "." + SoundViewController::kPatchExtension;
}

}  // namespace

void SoundViewController::declareConnections(ui::InterfaceConnections& c) {
    SoundsSelectViewController::declareConnections(c);
    c.outlet("emailLabel", emailLabel_);
    c.outlet("emailSoundButton", emailSoundButton_);
    c.outlet("emailBankButton", emailBankButton_);
    c.outlet("importButton", importButton_);
    c.action("exportSound", [this](ui::Control& sender) { exportSound(&sender); });
    c.action("exportBank", [this](ui::Control& sender) { exportBank(&sender); });
    c.action("import", [this](ui::Control& sender) { import(&sender); });
}

void SoundViewController::viewDidLoad() {
    // The base must load first: it resets the bank indices and caches the rack, which would undo a
    // selection made earlier.
    SoundsSelectViewController::viewDidLoad();
    makeLabel(emailLabel_.get(), "Export:");
    const std::pair<DigiButton*, const char*> buttons[] = {
        {emailSoundButton_.get(), "Sound"}, {emailBankButton_.get(), "Bank"}, {importButton_.get(), "Import"}};
    for (const auto& [b, title] : buttons) {
        // An interface file may leave a button out, in which case its outlet stays null.
        if (b == nullptr) continue;
        b->setDigiTitle(title);
        b->setCentered(true);
        b->setDark(true);
    }
    // Only marks the stored program; performSelect is not called, so opening the page does not
    // load the program again and edits are not disturbed by it. A stored value outside the banks
    // is ignored by selectSound.
    if (app::MainViewController* m = main())
        selectSound(m->defaults().getIntArrayElement(app::kInitialTimbreProgramsKey, m->currentInstrument(), 0));
    // The base already drew the grid while loading, but selectSound changes only the state, so the
    // new mark, bank and page need another redraw.
    updateController();
}

// Called by the base's sound() once soundIdx_ holds the pressed program, so soundIdx() here is
// already the new selection.
void SoundViewController::performSelect() {
    app::MainViewController* m = main();
    if (m == nullptr) return;
    m->setCurrentPrgIdx(soundIdx());
    m->selectProgram(soundIdx(), m->currentInstrument());
}

// ---- the action sheets

void SoundViewController::showExportSheet(const char* title) {
    app::MainViewController* m = main();
    // The sheet is shown over the main screen's view, so without a loaded one there is nowhere to
    // put it and the export ends here.
    if (m == nullptr || !m->isViewLoaded()) return;
    sheet_ = ui::ActionSheet::make(title, kCancelButton, {}, {kEmailButton, kITunesButton});
    // The handler captures this page, which also holds the sheet in sheet_. Opening another sheet
    // replaces the one held.
    sheet_->setDismissedHandler([this](ui::ActionSheet& sheet, int index) { actionSheetDidDismiss(sheet, index); });
    sheet_->showInView(*m->view());
}

void SoundViewController::exportSound(ui::Control*) { showExportSheet(kExportSoundTitle); }

void SoundViewController::exportBank(ui::Control*) { showExportSheet(kExportBankTitle); }

void SoundViewController::actionSheetDidDismiss(ui::ActionSheet& sheet, int buttonIndex) {
    // The button is matched by its title, so the order in which showExportSheet lists the buttons
    // does not matter. "Cancel" matches neither branch and ends the export.
    const std::string button = sheet.buttonTitle(buttonIndex);
    const bool sound = sheet.title() == kExportSoundTitle;
    const bool bank = sheet.title() == kExportBankTitle;
    if (button == kEmailButton) {
        if (sound) emailSound();
        if (bank) emailBank();
    } else if (button == kITunesButton) {
        if (sound) iTunesSound();
        if (bank) iTunesBank();
    }
}

void SoundViewController::import(ui::Control*) {
    if (app::MainViewController* m = main()) m->showITunesView(nullptr);
}

// ---- patches

std::string SoundViewController::patchFileName(std::string_view title) {
    return fileNameForTitle(title, kPatchExtension);
}

// Reads the program as the rack holds it in the bank, whether or not it is the selected one. A
// coding that does not compress gives no patch, and callers leave that program out.
std::optional<SoundViewController::Patch> SoundViewController::bankPatch(int32_t program) const {
    std::optional<std::string> text = compressStrToBase64(rack().getProgramCoding(program, instrument()));
    if (!text) return std::nullopt;
    return Patch{rack().getProgramTitle(program, instrument()), std::move(*text)};
}

// The text comes from the instrument's edit program and so includes unsaved edits, while the title
// is that of the program marked in the grid.
std::optional<SoundViewController::Patch> SoundViewController::editPatch() const {
    std::optional<std::string> text = compressStrToBase64(rack().getCoding(instrument()));
    if (!text) return std::nullopt;
    return Patch{rack().getProgramTitle(soundIdx(), instrument()), std::move(*text)};
}

void SoundViewController::writePatches(const std::vector<Patch>& patches) {
    const app::MainViewController* m = main();
    if (m == nullptr) return;
    int32_t failed = 0;
    std::string firstName;
    std::string firstReason;
    for (const Patch& patch : patches) {
        const std::string name = patchFileName(patch.title);
        const NewFileOutcome written = writeNewFile(m->mediaDir(), name, patch.text);
        // One failed file does not stop the rest; the remaining patches are still written.
        if (written.ok()) continue;
        const std::string reason = written.description();
        OrvoLog("Cannot save patch \"%s\": %s", name.c_str(), reason.c_str());
        // The counter rises with every failure, but the name and reason are kept from the first
        // alone. If three files fail, the alert says "3 of" the number of patches and gives the
        // first one's reason.
        if (failed++ == 0) {
            firstName = name;
            firstReason = reason;
        }
    }
    if (failed == 0) return;
    // A single patch can be named in the alert; for several, the count stands in for the names,
    // which are in the log. An empty list has already returned above, since nothing failed.
    if (patches.size() == 1) {
        showAlert(kCannotSaveTitle, "\"" + firstName + "\" could not be written into the media folder: " + firstReason);
    } else {
        showAlert(kCannotSaveTitle, std::to_string(failed) + " of " + std::to_string(patches.size()) +
                                        " patches could not be written into the media folder: " + firstReason);
    }
}

void SoundViewController::iTunesSound() {
    if (std::optional<Patch> patch = editPatch()) writePatches({std::move(*patch)});
}

void SoundViewController::iTunesBank() {
    std::vector<Patch> patches;
    // The bank shown need not contain the marked program, because browsing banks leaves soundIdx_
    // alone. The export follows the shown bank: bank 2 starts at program 2 * kProgramsPerBank.
    const int32_t first = getBankIdx() * kProgramsPerBank;
    for (int32_t i = 0; i < kProgramsPerBank; ++i)
        if (std::optional<Patch> patch = bankPatch(first + i)) patches.push_back(std::move(*patch));
    writePatches(patches);
}

// ---- mail

void SoundViewController::presentMail(const MailMessage& message) {
    MailComposerBackend& backend = mailComposerBackend();
    // A device that cannot send mail ends the export here, before a composer is made.
    if (!backend.canSendMail()) return;
    // This page is the composer's delegate, so the end of the mail arrives at
    // mailComposeControllerDidFinish, which removes the composer from the main screen.
    std::shared_ptr<ui::ViewController> composer = backend.makeComposer(message, this);
    app::MainViewController* m = main();
    if (!composer || m == nullptr) return;
    m->presentModalViewController(composer, true);
}

void SoundViewController::emailSound() {
    std::optional<Patch> patch = editPatch();
    if (!patch) return;
    const std::string name = app::AboutViewController::kAppDisplayName;
    // The escaped title is used in the subject, the HTML body and the attachment name alike, so
    // all three show the same text.
    const std::string escaped = percentEscape(patch->title);
    MailMessage message;
    message.subject = escaped;
    message.body = "<HTML><head></head><body><h4>" + name + "</h4><p>Sound patch " + escaped + "</p></body></HTML>";
    message.isHTML = true;
    // The patch text is moved out here, so patch->text must not be read after this line.
    message.attachments.push_back(MailAttachment{std::move(patch->text), kPatchMimeType, withExtension(escaped)});
    presentMail(message);
}

void SoundViewController::emailBank() {
    const std::string name = app::AboutViewController::kAppDisplayName;
    MailMessage message;
    message.subject = name + " Bank";
    message.body = "<HTML><head></head><body><h4>" + name + " Bank</h4></body></HTML>";
    message.isHTML = true;
    const int32_t first = getBankIdx() * kProgramsPerBank;
    for (int32_t i = 0; i < kProgramsPerBank; ++i) {
        // The mail backend encodes whatever the title holds.
        if (std::optional<Patch> patch = bankPatch(first + i))
            message.attachments.push_back(
                MailAttachment{std::move(patch->text), kPatchMimeType, withExtension(patch->title)});
    }
    presentMail(message);
}

// The result is not looked at: sent or cancelled, the composer is dismissed in the same way.
void SoundViewController::mailComposeControllerDidFinish(ui::ViewController&, MailComposeResult) {
    if (app::MainViewController* m = main()) m->dismissModalViewController(true);
}

}  // namespace orvo::library
