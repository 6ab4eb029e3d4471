// The sound page: the sound grid, where a press loads the program at once, the exports of the
// selected sound or the shown bank as patch files or mail, and the way to the patch-file list.
//
// How it works: a patch is the compressed Base64 form of a program's text coding (the edit
// program with its unsaved edits for a sound, the bank's programs for a bank). Patch files go
// into the main screen's media folder, named after the program's title made safe ("/" becomes
// "-", then the one safe-name helper; a refused title gives "Untitled") with the extension
// "orvopro", each written whole under a free name, so nothing there is replaced and no cut file
// is left. Writes that fail are logged and end in one alert for the whole export. Mail goes
// through the process's mail composer backend, presented by the main screen. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/SoundsSelectViewController.h"
#include "platform/mail/MailComposer.h"
#include "platform/ui/controls/ActionSheet.h"

namespace orvo::library {

class SoundViewController : public SoundsSelectViewController, public MailComposerDelegate {
public:
    static constexpr const char* kPatchExtension = "orvopro";
    static constexpr const char* kPatchMimeType = "binary/octet-stream";
    static constexpr const char* kExportSoundTitle = "Export Sound";
    static constexpr const char* kExportBankTitle = "Export Bank";
    static constexpr const char* kCannotSaveTitle = "Cannot save patch";

    SoundViewController() : SoundsSelectViewController("SoundsView") {}

    void declareConnections(ui::InterfaceConnections& connections) override;
    // The grid's loading, the labels and button titles, then the stored program of the current
    // instrument ("Initial Timbre Programs") marked.
    void viewDidLoad() override;
    // Records the marked program as the instrument's current one and loads it.
    void performSelect() override;

    // The action sheets ("Email", "iTunes", "Cancel") and what their buttons do.
    void exportSound(ui::Control* sender);
    void exportBank(ui::Control* sender);
    void actionSheetDidDismiss(ui::ActionSheet& sheet, int buttonIndex);
    // The patch-file list.
    void import(ui::Control* sender);

    // The selected sound's / the shown bank's patches into the media folder.
    void iTunesSound();
    void iTunesBank();
    // The same as attachments of a mail composer the main screen presents.
    void emailSound();
    void emailBank();
    void mailComposeControllerDidFinish(ui::ViewController& composer, MailComposeResult result) override;

    // The patch file name of a program title (fileNameForTitle with ".orvopro").
    static std::string patchFileName(std::string_view title);

    app::DigiButton* emailLabel() const { return emailLabel_.get(); }
    app::DigiButton* emailSoundButton() const { return emailSoundButton_.get(); }
    app::DigiButton* emailBankButton() const { return emailBankButton_.get(); }
    app::DigiButton* importButton() const { return importButton_.get(); }
    // The action sheet shown last, while it is shown.
    ui::ActionSheet* shownActionSheet() const { return sheet_ && sheet_->isVisible() ? sheet_.get() : nullptr; }

private:
    struct Patch {
        std::string title;
        std::string text;  // the compressed coding
    };
    // The patch of a bank program / of the edit program; none when its coding does not compress.
    std::optional<Patch> bankPatch(int32_t program) const;
    std::optional<Patch> editPatch() const;
    // Writes patches into the media folder; failures are logged and shown in one alert.
    void writePatches(const std::vector<Patch>& patches);
    void presentMail(const MailMessage& message);
    void showExportSheet(const char* title);

    std::shared_ptr<app::DigiButton> emailLabel_;
    std::shared_ptr<app::DigiButton> emailSoundButton_;
    std::shared_ptr<app::DigiButton> emailBankButton_;
    std::shared_ptr<app::DigiButton> importButton_;
    std::shared_ptr<ui::ActionSheet> sheet_;
};

}  // namespace orvo::library
