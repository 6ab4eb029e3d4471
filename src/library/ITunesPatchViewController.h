// The patch-file list: the patch files in the top level of the media folder (the documents
// folder the desktop fills), to be loaded into the current instrument, renamed or deleted.
//
// How it works: a patch file is a regular file (or a symbolic link to one) whose extension
// begins with "orvo"; folders, FIFOs, devices and sub-folders are never listed, opened or
// deleted. Loading reads at most kMaxPatchFileBytes without ever waiting on the file, decodes
// the compressed coding and hands it to the rack; a file that does not read, decode or parse
// shows an alert and changes nothing. Renaming edits the selected row's name in place: the name
// taken when the edit began is moved, without replacing anything, to the typed base name with
// the old extension; a name that is not a plain file name is refused with an alert. Deleting
// asks first; "Delete All Files" removes only the patch files the list shows. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "library/MediaListController.h"
#include "platform/ui/controls/ActionSheet.h"
#include "platform/ui/controls/AlertView.h"
#include "platform/ui/controls/TextField.h"

namespace orvo::app {
class MainViewController;
}

namespace orvo::library {

class ITunesPatchViewController : public MediaListController, public ui::TextFieldDelegate {
public:
    // Patch files are read whole; codings are a few kilobytes.
    static constexpr int64_t kMaxPatchFileBytes = int64_t{1} << 20;
    // The longest file name the file systems take (NAME_MAX), in bytes.
    static constexpr size_t kMaxFileNameBytes = 255;
    static constexpr std::string_view kPatchExtensionPrefix = "orvo";
    // The delete question's buttons.
    static constexpr int kDeleteSelectedButton = 0;
    static constexpr int kDeleteAllButton = 1;

    ITunesPatchViewController() = default;
    explicit ITunesPatchViewController(std::string interfaceName) : MediaListController(std::move(interfaceName)) {}

    void declareConnections(ui::InterfaceConnections& connections) override;
    // The base's load, then the buttons' titles.
    void viewDidLoad() override;

    // The patch files of the media folder, sorted in the current order.
    void loadFileList() override;
    // Loads the selected patch into the current instrument and shows the sound page (on a tablet
    // then the start layout).
    void load();
    // Asks whether to delete the selected file or all patch files.
    void deleteFile();
    // The delete question's answer (kDeleteSelectedButton, kDeleteAllButton, else nothing).
    void actionSheetDidDismiss(ui::ActionSheet& sheet, int buttonIndex);
    // Opens the selected row's name for renaming.
    void rename();

    // TextFieldDelegate: Return finishes the rename; any end of the edit refreshes the list.
    bool textFieldShouldReturn(ui::TextField& field) override;
    void textFieldDidEndEditing(ui::TextField& field) override;

    void setEditButtonsEnabled(bool enabled);
    // The media folder joined with the selected row's name; none without a selection.
    std::optional<std::string> getSelectedPath() const;

    // Whether name is a patch file's name (its extension begins with "orvo").
    static bool isPatchFileName(std::string_view name);
    // The file name a rename to typed gives oldName: typed's base with oldName's extension (with
    // keepTypedExtension, typed as it stands when it has an extension of its own); none when
    // typed is not a plain file name (why says what is wrong).
    static std::optional<std::string> renamedFileName(std::string_view typed, std::string_view oldName,
                                                      std::string& why, bool keepTypedExtension = false);
    // Moves dir/oldName to dir/newName without replacing anything; none when it moved, else the
    // alert's text (the failure is logged).
    static std::optional<std::string> moveRenamed(const std::string& dir, const std::string& oldName,
                                                  const std::string& newName);

    ui::Button* deleteButton() const { return deleteButton_.get(); }
    ui::Button* renameButton() const { return renameButton_.get(); }
    ui::Button* loadButton() const { return loadButton_.get(); }
    ui::ActionSheet* deleteActionSheet() const { return deleteActionSheet_.get(); }
    const std::string& oldName() const { return oldName_; }

protected:
    // Name order and date order only.
    int32_t sortModeCount() const override { return 2; }

private:
    app::MainViewController* mainScreen() const;
    std::string mediaDir() const;
    void showAlert(const std::string& title, const std::string& message);
    // The shown rows that are still patch files of the media folder, removed; failures logged.
    void deleteShownFiles();
    void removeFile(const std::string& name);
    // The rename of oldName to the text typed; alerts on a refusal or a failed move. The name the
    // file has afterwards.
    std::string finishRename(const std::string& typed);

    std::shared_ptr<ui::Button> deleteButton_;
    std::shared_ptr<ui::Button> renameButton_;
    std::shared_ptr<ui::Button> loadButton_;
    std::shared_ptr<ui::ActionSheet> deleteActionSheet_;
    std::string oldName_;
    std::string deleteName_;  // the file the delete question names
    std::shared_ptr<ui::AlertView> alert_;
};

}  // namespace orvo::library
