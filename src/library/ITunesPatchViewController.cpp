// The patch-file list: listing, loading, deleting and renaming the patch files of the media folder.
#include "library/ITunesPatchViewController.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "app/DigiButton.h"
#include "app/KeyboardView.h"
#include "app/MainViewController.h"
#include "engine/core/Base64Coding.h"
#include "host/rack/AudioRack.h"
#include "platform/base/DirListing.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Move.h"
#include "platform/base/OrvoLog.h"
#include "platform/base/OrvoPaths.h"
#include "platform/ui/Idiom.h"
#include "platform/ui/Window.h"

namespace orvo::library {

namespace {

// What follows the name's last '.', or none.
std::optional<std::string_view> extensionOf(std::string_view name) {
    // An ending dot gives an empty extension, not none: "lead." yields "", while "lead" yields
    // none. Only the last dot counts, so "lead.v2.orvo" yields "orvo".
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    return name.substr(dot + 1);
}

// What precedes the name's last '.' (the whole name without one).
std::string_view baseOf(std::string_view name) {
    // Splits at the same dot as extensionOf: "lead.v2.orvo" gives "lead.v2", and ".orvo" gives an
    // empty base, which renamedFileName refuses.
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(0, dot);
}

bool hasControlCharacter(std::string_view text) {
    for (const char c : text) {
        // Where char is signed, the bytes of non-ASCII UTF-8 letters are negative and would pass
        // as below 0x20; the cast keeps such names legal.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) return true;
    }
    return false;
}

const char* const kLoadFailedTitle = "Cannot Load Patch";
const char* const kRenameFailedTitle = "Cannot Rename";

}  // namespace

void ITunesPatchViewController::declareConnections(ui::InterfaceConnections& connections) {
    MediaListController::declareConnections(connections);
    connections.outlet("deleteButton", deleteButton_);
    connections.outlet("renameButton", renameButton_);
    connections.outlet("loadButton", loadButton_);
    // The three actions hold a bare this, so the connections must not fire after the controller is
    // gone.
    connections.action("deleteFile", [this](ui::Control&) { deleteFile(); });
    connections.action("rename", [this](ui::Control&) { rename(); });
    connections.action("load", [this](ui::Control&) { load(); });
}

void ITunesPatchViewController::viewDidLoad() {
    MediaListController::viewDidLoad();
    setButtonTitle(loadButton_.get(), "Load");
    setButtonTitle(renameButton_.get(), "Rename");
    setButtonTitle(deleteButton_.get(), "Delete");
    // The cast gives null for a button that is not connected or is of another class, so such a
    // button is simply left as it is.
    for (ui::Button* b : {loadButton_.get(), renameButton_.get(), deleteButton_.get(), sortButton_.get()})
        if (auto* digi = dynamic_cast<app::DigiButton*>(b)) digi->setCentered(true);
}

// Null without a main screen or when it is of another class; the callers test for that before they
// use it.
app::MainViewController* ITunesPatchViewController::mainScreen() const {
    return dynamic_cast<app::MainViewController*>(mainViewController());
}

// An empty string means there is no main screen. loadFileList and deleteShownFiles test for it
// before they list a folder.
std::string ITunesPatchViewController::mediaDir() const {
    const app::MainViewController* main = mainScreen();
    return main != nullptr ? main->mediaDir() : std::string();
}

bool ITunesPatchViewController::isPatchFileName(std::string_view name) {
    const std::optional<std::string_view> ext = extensionOf(name);
    // substr stops at the end of a short extension, so "a.or" compares "or" and fails. "a.orvo2"
    // passes; "a.ORVO" does not, because the test minds case.
    return ext && ext->substr(0, kPatchExtensionPrefix.size()) == kPatchExtensionPrefix;
}

std::optional<std::string> ITunesPatchViewController::getSelectedPath() const {
    const std::optional<std::string> name = getSelectedName();
    if (!name) return std::nullopt;
    return mediaDir() + "/" + *name;
}

void ITunesPatchViewController::loadFileList() {
    fileList_.clear();
    const std::string dir = mediaDir();
    if (!dir.empty()) {
        for (const FileEntry& entry : listRegularFiles(dir))
            if (isPatchFileName(entry.name))
                fileList_.push_back(std::make_shared<MediaListItem>(entry.name, entry.modified));
    }
    // Sorting comes before the view check, so fileList_ is complete and in order even when no list
    // view is connected yet.
    sortList();
    if (!listView_) return;
    listView_->updateList();
    // Must follow updateList: the scroll range is taken from the frame the list has after its rows
    // were renewed.
    if (scrollView_) scrollView_->setContentSize(listView_->frame().size);
}

// Switches the sort button too: rename turns all four off so that no load, delete or re-sort can
// start while a row's name is being edited, and both text field callbacks turn them on again.
void ITunesPatchViewController::setEditButtonsEnabled(bool enabled) {
    for (ui::Button* b : {loadButton_.get(), deleteButton_.get(), renameButton_.get(), sortButton_.get()})
        if (b != nullptr) b->setEnabled(enabled);
}

void ITunesPatchViewController::showAlert(const std::string& title, const std::string& message) {
    OrvoLog("Alert \"%s\": %s", title.c_str(), message.c_str());
    alert_ = ui::AlertView::make(title, message, "OK");
    // The view is asked for its window only once it is loaded; without a window the alert is shown
    // on its own.
    ui::Window* window = isViewLoaded() ? view()->window() : nullptr;
    if (window != nullptr)
        alert_->showIn(*window);
    else
        alert_->show();
}

// ---- loading

void ITunesPatchViewController::load() {
    const std::optional<std::string> name = getSelectedName();
    app::MainViewController* main = mainScreen();
    // No selected row or no main screen ends the load silently. The failures further down log
    // their cause and name the file in an alert.
    if (!name || main == nullptr) return;
    const std::string path = mediaDir() + "/" + *name;
    // Never waits on the file (a FIFO under a patch's name) and never takes more than a coding.
    const std::optional<std::string> text = readWholeFile(path, kMaxPatchFileBytes);
    if (!text) {
        OrvoLog("%s can not be loaded because:not a regular file of at most %lld bytes, or unreadable", path.c_str(),
                static_cast<long long>(kMaxPatchFileBytes));
        showAlert(kLoadFailedTitle, *name + " cannot be read: a patch is a readable file of at most 1 MiB.");
        return;
    }
    const std::optional<std::string> coding = uncompressStrFromBase64(*text);
    if (!coding) {
        OrvoLog("%s can not be loaded because:the contents do not decode", path.c_str());
        showAlert(kLoadFailedTitle, *name + " is not an OrvoSynth patch: its contents do not decode.");
        return;
    }
    // The rack reads the whole coding before it changes the instrument.
    if (!rack()->setProgramCoding(*coding, main->currentInstrument())) {
        OrvoLog("%s can not be loaded because:the coding holds no program", path.c_str());
        showAlert(kLoadFailedTitle, *name + " holds no program OrvoSynth can read.");
        return;
    }
    // Reached only after the rack has taken the program, so a failed load leaves held keys as they
    // are. Either keyboard may be missing.
    for (app::KeyboardView* k : {main->keysView(), main->dualKeysView()})
        if (k != nullptr) k->setHold(false);
    main->updateKeyboards();
    main->loadKeyMapFromLastEdits();
    main->adjustEngineToHardwareAndParams();
    main->showSoundView(nullptr);
    // Asked for after the sound page, so that on a tablet the main view has the last word.
    if (ui::isTablet()) main->showMainView();
}

// ---- deleting

void ITunesPatchViewController::deleteFile() {
    const std::optional<std::string> name = getSelectedName();
    if (!name) return;
    // The answer comes later, when the selection may have changed, so the name in the question is
    // kept apart from the list.
    deleteName_ = *name;
    // actionSheetDidDismiss tells the buttons by index: the named file's button is
    // kDeleteSelectedButton (0), "Delete All Files" is kDeleteAllButton (1). A change of the
    // buttons here must keep those constants in step.
    deleteActionSheet_ = ui::ActionSheet::make("Do you really want to delete " + *name + " ?", "Cancel",
                                               "Delete " + *name, {"Delete All Files"});
    deleteActionSheet_->setDismissedHandler(
        [this](ui::ActionSheet& sheet, int buttonIndex) { actionSheetDidDismiss(sheet, buttonIndex); });
    app::MainViewController* main = mainScreen();
    ui::View& in = main != nullptr && main->isViewLoaded() ? *main->view() : *view();
    // A sheet that could not be shown will get no answer, so it is not kept.
    if (!deleteActionSheet_->showInView(in)) deleteActionSheet_.reset();
}

void ITunesPatchViewController::actionSheetDidDismiss(ui::ActionSheet& sheet, int buttonIndex) {
    // Ignores a sheet that a later deleteFile has replaced: deleteName_ then belongs to the newer
    // question, and the old answer would delete the wrong file.
    if (&sheet != deleteActionSheet_.get()) return;
    if (buttonIndex == kDeleteSelectedButton) {
        // The file the question named, whatever the list shows by now.
        removeFile(deleteName_);
        loadFileList();
    } else if (buttonIndex == kDeleteAllButton) {
        deleteShownFiles();
        loadFileList();
    }
    // This field may hold the last reference to the sheet, so sheet must not be used after this
    // line.
    deleteActionSheet_.reset();
}

void ITunesPatchViewController::removeFile(const std::string& name) {
    // A failure is logged without an alert; the reload that follows in actionSheetDidDismiss shows
    // the file still there. For a symbolic link the link goes and its target stays.
    const std::string path = mediaDir() + "/" + name;
    // unlink: a folder put in the file's place meanwhile stays.
    if (::unlink(path.c_str()) != 0) OrvoLog("%s can not be removed because:%s", path.c_str(), std::strerror(errno));
}

void ITunesPatchViewController::deleteShownFiles() {
    const std::string dir = mediaDir();
    if (dir.empty()) return;
    // Removes what is both shown and still in the folder. With "a.orvo" and "b.orvo" shown and
    // "b.orvo" and "c.orvo" now in the folder, just "b.orvo" goes; "c.orvo" came after the last
    // listing, so the user never saw it.
    std::set<std::string, std::less<>> shown;
    for (const MediaListItemPtr& item : fileList_) shown.insert(item->name());
    // Only what is still a patch file by the list's test: never a folder or a FIFO put there since.
    for (const FileEntry& entry : listRegularFiles(dir))
        if (isPatchFileName(entry.name) && shown.count(entry.name) != 0) removeFile(entry.name);
}

// ---- renaming

std::optional<std::string> ITunesPatchViewController::renamedFileName(std::string_view typed, std::string_view oldName,
                                                                      std::string& why, bool keepTypedExtension) {
    if (typed.find('/') != std::string_view::npos) {
        why = "a file name cannot hold \"/\"";
        return std::nullopt;
    }
    if (hasControlCharacter(typed)) {
        why = "a file name cannot hold control characters";
        return std::nullopt;
    }
    const std::string_view base = baseOf(typed);
    // ".." needs its own test because its base is ".", which is not empty. "." and ".orvo" have
    // empty bases.
    if (typed == "." || typed == ".." || base.empty()) {
        why = "the name before the extension is empty";
        return std::nullopt;
    }
    std::string name(base);
    // By default the typed extension is dropped: "Lead.v2" for "Pad.orvo" becomes "Lead.orvo", so
    // the file stays in the list. With keepTypedExtension "Lead.v2" stands as typed, and a typed
    // "Lead" still gets ".orvo".
    if (keepTypedExtension && extensionOf(typed)) {
        name = std::string(typed);
    } else if (const std::optional<std::string_view> ext = extensionOf(oldName)) {
        name += '.';
        name += *ext;
    }
    // Counted in bytes with the extension added: a base of 250 bytes plus ".orvo" makes 255 and
    // fits, 251 does not. Non-ASCII letters take several bytes.
    if (name.size() > kMaxFileNameBytes) {
        why = "a file name is at most 255 bytes long";
        return std::nullopt;
    }
    // The one rule for names from outside has the last word.
    if (OrvoSafeFileName(name) != name) {
        // Taken both when no safe name exists (an empty optional differs from any string) and when
        // the safe name is another one: the user is told, rather than given a name they did not
        // type.
        why = "it is not a plain file name";
        return std::nullopt;
    }
    return name;
}

void ITunesPatchViewController::rename() {
    const std::optional<std::string> name = getSelectedName();
    if (!name || !listView_) return;
    // Carries the file's name through the edit; when Return comes, the row's field holds the typed
    // text instead.
    oldName_ = *name;
    setEditButtonsEnabled(false);
    selectNameTop(oldName_);
    listView_->setSelectedEditable(this);
}

std::string ITunesPatchViewController::finishRename(const std::string& typed) {
    std::string why;
    const std::optional<std::string> newName = renamedFileName(typed, oldName_, why);
    if (!newName) {
        showAlert(kRenameFailedTitle, oldName_ + " keeps its name: " + why + ".");
        return oldName_;
    }
    // Typing "Lead" for "Lead.orvo" arrives here unchanged. Without this test the file itself
    // could be reported as the existing target.
    if (*newName == oldName_) return oldName_;
    if (const std::optional<std::string> failure = moveRenamed(mediaDir(), oldName_, *newName)) {
        showAlert(kRenameFailedTitle, *failure);
        return oldName_;
    }
    return *newName;
}

std::optional<std::string> ITunesPatchViewController::moveRenamed(const std::string& dir, const std::string& oldName,
                                                                  const std::string& newName) {
    const std::string from = dir + "/" + oldName;
    const MoveOutcome moved = moveWithoutReplacing(from, dir + "/" + newName);
    // A taken name is answered by an alert text alone. Only Failed leaves the switch and reaches
    // the log line.
    switch (moved.result) {
        case MoveResult::Moved: return std::nullopt;
        case MoveResult::TargetExists: return oldName + " keeps its name: " + newName + " exists already.";
        case MoveResult::Failed: break;
    }
    OrvoLog("%s can not be renamed because:%s", from.c_str(), moved.description().c_str());
    return oldName + " keeps its name: " + moved.description() + ".";
}

bool ITunesPatchViewController::textFieldShouldReturn(ui::TextField& field) {
    setEditButtonsEnabled(true);
    // Untouched text skips finishRename, so Return on a name its rules would refuse, such as
    // ".orvo", raises no alert.
    const std::string name = field.text() == oldName_ ? oldName_ : finishRename(field.text());
    if (listView_) listView_->finishEditSelected();
    // Comes last, because the end of the edit can reload the list, which would undo an earlier
    // selection. The name is the new one or, after a refusal, the old one.
    selectName(name);
    return false;
}

void ITunesPatchViewController::textFieldDidEndEditing(ui::TextField&) {
    // An edit that ends without Return comes here without finishRename: no file is moved, and the
    // reload lists the name the file has on disk.
    setEditButtonsEnabled(true);
    loadFileList();
}

}  // namespace orvo::library
