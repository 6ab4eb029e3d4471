// The media screen's import and export: the two sheets, the e-mail export and the layer that
// carries a pasteboard panel.
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "app/AboutViewController.h"
#include "app/MainViewController.h"
#include "library/HideView.h"
#include "library/MediaViewController.h"
#include "platform/audio/AudioFile.h"
#include "platform/base/OrvoLog.h"
#include "platform/audio/Pcm16WaveFile.h"
#include "platform/audio/WaveChunks.h"
#include "platform/base/Move.h"
#include "platform/base/OrvoPaths.h"
#include "platform/mail/MediaMimeType.h"
#include "platform/pasteboard/XClipboard.h"

namespace orvo::library {

namespace {

// Both pasteboards carry 44.1 kHz 16-bit WAVE audio: only such files are offered to them.
constexpr int32_t kPasteboardRate = 44100;
constexpr int32_t kPasteboardBits = 16;

// Without a "/" rfind gives npos, and npos + 1 wraps to 0, so the whole string is returned.
std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

// The entries exportMedia offers for a file, in sheet order. None means the audio format could not
// be read, and then no sheet opens; the reason is only logged. MIDI files are not probed, since
// they hold no audio format.
std::optional<std::vector<std::string>> MediaViewController::exportEntries(const std::string& path, int type) {
    if (type == kMidiType) return std::vector<std::string>{kEntryEmail, kEntryWiFi};
    std::string why;
    const std::optional<AudioFileInfo> info = probeAudioFile(path, &why);
    if (!info) {
        OrvoLog("The format of %s cannot be read: %s", baseName(path).c_str(), why.c_str());
        return std::nullopt;
    }
    // All three conditions must hold: a 48 kHz or 24-bit file, or a compressed one at 44.1 kHz,
    // gets the shorter list below. The channel count does not matter here.
    if (info->sampleRate == kPasteboardRate && info->bitsPerSample == kPasteboardBits && info->linearPcm)
        return std::vector<std::string>{kEntryEmail, kEntrySoundCloud, kEntrySonoma, kEntryBeatMaker, kEntryWiFi};
    return std::vector<std::string>{kEntryEmail, kEntrySoundCloud, kEntryWiFi};
}

void MediaViewController::showSheet(const std::shared_ptr<ui::ActionSheet>& sheet) {
    // The handler finds out which sheet was answered by comparing addresses with
    // importActionSheet_ and exportActionSheet_, so the caller must store the sheet in its field
    // before calling this.
    sheet->setDismissedHandler([this](ui::ActionSheet& s, int index) { actionSheetDidDismiss(s, index); });
    app::MainViewController* main = mainScreen();
    ui::View& in = main != nullptr && main->isViewLoaded() ? *main->view() : *view();
    sheet->showInView(in);
}

void MediaViewController::importMedia() {
    // The entry strings are also the keys exchangeSheetDidDismiss compares with. An entry added
    // here does nothing until it has a branch there.
    importActionSheet_ = ui::ActionSheet::make(kImportSheetTitle, kEntryCancel, {},
                                               {kEntrySoundCloud, kEntrySonoma, kEntryBeatMaker, kEntryWiFi});
    showSheet(importActionSheet_);
}

void MediaViewController::exportMedia() {
    const MediaListItemPtr item = getSelectedItem();
    const std::optional<std::string> path = getSelectedPath();
    if (!item || !path) return;
    const std::optional<std::vector<std::string>> entries = exportEntries(*path, item->type());
    if (!entries) return;
    exportActionSheet_ = ui::ActionSheet::make("Select export target for " + item->name(), kEntryCancel, {}, *entries);
    showSheet(exportActionSheet_);
}

bool MediaViewController::exchangeSheetDidDismiss(ui::ActionSheet& sheet, int buttonIndex) {
    // False tells the caller that the sheet is neither of these two and still needs handling. An
    // empty field cannot match, because the address of sheet is never null.
    const bool isImport = &sheet == importActionSheet_.get();
    if (!isImport && &sheet != exportActionSheet_.get()) return false;
    // Keeps the sheet while its entry runs; the field is free for a sheet the entry opens.
    const std::shared_ptr<ui::ActionSheet> keep = isImport ? importActionSheet_ : exportActionSheet_;
    (isImport ? importActionSheet_ : exportActionSheet_).reset();
    // Closing without a choice and Cancel both count as handled.
    if (buttonIndex == ui::ChoicePanel::kNoButton || buttonIndex == sheet.cancelButtonIndex()) return true;
    // The title decides, not the index, because the lists differ: the third entry is Wi-Fi in the
    // short export list, Sonoma in the long one and BeatMaker in the import list.
    const std::string title = sheet.buttonTitle(buttonIndex);
    if (title == kEntryWiFi) {
        isImport ? importWiFi() : exportWiFi();
    } else if (title == kEntrySoundCloud) {
        isImport ? importSoundCloud() : exportSoundCloud();
    } else if (title == kEntryBeatMaker) {
        isImport ? importBeatmakerPasteboard() : exportBeatmakerPasteboard();
    } else if (title == kEntrySonoma) {
        isImport ? importSonomaPasteboard() : exportSonomaPasteboard();
    } else if (title == kEntryEmail && !isImport) {
        exportEmail();
    }
    return true;
}

void MediaViewController::exportEmail() {
    const MediaListItemPtr item = getSelectedItem();
    const std::optional<std::string> path = getSelectedPath();
    if (!item || !path) return;
    MailComposerBackend& backend = mailComposerBackend();
    // Asked before the file is read, so that no recording is loaded into memory for a mail that
    // cannot be sent.
    if (!backend.canSendMail()) return;
    std::ifstream in(*path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that did not open has the fail bit without the end bit and is reported here. An empty
    // file passes and is attached without bytes.
    if (!in.good() && !in.eof()) {
        showAlert(item->name() + " cannot be read for the mail.");
        return;
    }
    const std::string product = app::AboutViewController::kAppDisplayName;
    MailMessage message;
    message.subject = product + " Recording";
    message.body = "Made with " + product + " - " + app::AboutViewController::kDefaultMakerUrl;
    message.isHTML = false;
    // The name goes to the composer as it is: the MIME writer encodes it, so a name with line
    // breaks or non-ASCII letters stays one parameter and never becomes a header.
    const std::string mime = item->type() == kMidiType ? std::string("audio/midi") : mediaMimeType(*path);
    // The bytes are moved into the attachment, so bytes must not be used afterwards. A file whose
    // type is not known by its path goes out as audio/wav instead of application/octet-stream.
    message.attachments.push_back(MailAttachment{std::move(bytes),
                                                 mime == "application/octet-stream" ? "audio/wav" : mime, item->name()});
    std::shared_ptr<ui::ViewController> composer = backend.makeComposer(message, this);
    app::MainViewController* main = mainScreen();
    // With no composer or no main screen to present it, the message is dropped without an alert.
    if (!composer || main == nullptr) return;
    main->presentModalViewController(composer, true);
}

// Sent, cancelled or failed, the composer is closed the same way; the result is not looked at.
void MediaViewController::mailComposeControllerDidFinish(ui::ViewController&, MailComposeResult) {
    if (app::MainViewController* main = mainScreen()) main->dismissModalViewController(true);
}

void MediaViewController::showOverlayPanel(const std::shared_ptr<ui::View>& panel) {
    app::MainViewController* main = mainScreen();
    if (main == nullptr || !main->isViewLoaded()) return;
    // Keeps at most one layer on the screen: the new one takes over the field, and
    // cancelAudioCopyPaste could no longer reach the old one.
    if (hideView_) hideView_->removeFromSuperview();
    const ui::Rect bounds = main->view()->bounds();
    hideView_ = std::make_shared<HideView>(bounds, [this] { cancelAudioCopyPaste(); });
    const float w = bounds.size.width;
    const float h = bounds.size.height;
    // Centres the panel with equal margins. On bounds smaller than the panel the origin turns
    // negative, and it overhangs evenly on both sides.
    panel->setFrame(ui::Rect{{(w - kPanelWidth) * 0.5f, (h - kPanelHeight) * 0.5f}, {kPanelWidth, kPanelHeight}});
    // The panel is a child of the layer, so taking the layer off the screen takes the panel off
    // too.
    hideView_->addSubview(panel);
    main->view()->addSubview(hideView_);
}

void MediaViewController::cancelAudioCopyPaste() {
    // The layer is the mark of an open panel. It is cleared before anything else happens, so a
    // call that comes back here during the clean-up returns at once.
    if (!hideView_) return;
    // This can run from the layer's own touch handler; the local reference keeps the layer alive
    // until the end of this function.
    const std::shared_ptr<ui::View> keep = hideView_;
    hideView_.reset();
    keep->removeFromSuperview();
    // The panels go after their own calls have returned.
    const std::shared_ptr<AudioCopyPanel> copy = std::move(copyPanel_);
    const std::shared_ptr<AudioPastePanel> paste = std::move(pastePanel_);
    if (copy) {
        copy->stop();
        // The preview runs on this screen's own player, so it would play on after the panel with
        // its controls is gone.
        if (audioCopyIsPreviewPlaying()) audioCopyStopPreview();
    }
    if (paste) {
        // A paste still running could otherwise land after its file is gone.
        paste->stop();
        // Must come after the stop and decides the file's fate: a finished paste is listed and
        // opened for renaming, an unused target is deleted.
        finishAudioPaste();
    }
    if (app::MainViewController* main = mainScreen()) {
        // The task does nothing but hold the two panels; they can be freed when the run loop drops
        // it, after the current call has unwound. Without a main screen they are released at the
        // end of this function.
        main->runLoop().post([copy, paste] {});
    }
}

// ---- the AudioCopy panels

const AudioCopyPaste& MediaViewController::audioCopy() {
    if (!audioCopy_) audioCopy_ = std::make_unique<AudioCopyPaste>();
    // The flag is separate from the pointer, so an audioCopy_ that exists already still gets its
    // one initPasteBoard call.
    if (!pasteboardsPrepared_) {
        audioCopy_->initPasteBoard();
        pasteboardsPrepared_ = true;
    }
    return *audioCopy_;
}

GeneralPasteboard* MediaViewController::generalPasteboard() {
    // general_ is the pointer in use and ownGeneral_ just the owner of one made here, so a
    // pasteboard set already is used as it is. Without a main screen nothing is stored, and the
    // next call tries again.
    if (general_ != nullptr) return general_;
    app::MainViewController* main = mainScreen();
    if (main == nullptr) return nullptr;
    ownGeneral_ = makeGeneralPasteboard(main->runLoop(), main->privateDir() + "/" + kClipboardFolder);
    general_ = ownGeneral_.get();
    return general_;
}

std::string MediaViewController::audioCopySenderName() { return app::AboutViewController::kAppDisplayName; }

void MediaViewController::audioCopyPlayPreview() {
    // play() is used as a switch for both start and stop. The test keeps a second start request
    // from ending the preview.
    if (!player_) play();
}

void MediaViewController::audioCopyStopPreview() {
    // The same switch the other way: without a player, play() would start one.
    if (player_) play();
}

void MediaViewController::exportSonomaPasteboard() {
    // The path itself is not used here; it just proves that a file is selected before a panel
    // opens.
    if (!getSelectedPath()) return;
    app::MainViewController* main = mainScreen();
    if (main == nullptr) return;
    // Stored before the layer is shown, because cancelAudioCopyPaste finds the panel through this
    // field to stop it.
    copyPanel_ = std::make_shared<AudioCopyPanel>(audioCopy(), generalPasteboard(), main->runLoop(), *this);
    showOverlayPanel(copyPanel_);
}

void MediaViewController::importSonomaPasteboard() {
    app::MainViewController* main = mainScreen();
    if (main == nullptr) return;
    // Must run before the two resets below: closing an open paste panel needs audioPastePath_ to
    // delete or list its file, and a path cleared first would leave that file behind.
    if (hideView_) cancelAudioCopyPaste();
    audioPastePath_.reset();
    didAudioPaste_ = false;
    pastePanel_ = std::make_shared<AudioPastePanel>(audioCopy(), generalPasteboard(), main->runLoop(), *this);
    showOverlayPanel(pastePanel_);
}

std::vector<std::string> MediaViewController::audioPasteTargets() {
    // One target for each paste: the path is remembered, so repeated calls return the same file.
    // importSonomaPasteboard clears it for the next paste, while the temporary folder is used
    // again.
    if (!audioPastePath_) {
        if (!pasteFolder_.isValid()) pasteFolder_ = TempFolder::forOperation("orvo-paste-");
        const std::string path = OrvoUniquePath(pasteFolder_.path(), "Sonoma_Paste.wav");
        Pcm16WaveFile file;
        // The target is made as an empty stereo WAVE. On failure the path is not stored and the
        // empty list means no target, so a later call starts afresh. The folder is tested first,
        // so nothing is created under an invalid one.
        if (!pasteFolder_.isValid() || !file.create(path, 2) || !file.close()) {
            OrvoLog("failed to create file %s", path.c_str());
            return {};
        }
        audioPastePath_ = path;
    }
    return {*audioPastePath_};
}

std::string MediaViewController::pasteFileName(const std::string& copyName) {
    std::optional<std::string> name = OrvoSafeFileName(copyName);
    if (!name) name = AudioPastePanel::kDefaultCopyName;
    static constexpr std::string_view kWave = ".wav";
    // The length is tested first, because for a name such as "a" the subtraction would wrap and
    // compare would throw. The test minds case: "Take" becomes "Take.wav", "Take.wav" stays, and
    // "Take.WAV" becomes "Take.WAV.wav".
    if (name->size() < kWave.size() || name->compare(name->size() - kWave.size(), kWave.size(), kWave) != 0)
        *name += kWave;
    return *name;
}

void MediaViewController::audioPasteSucceeded(const std::string& copyName) {
    didAudioPaste_ = true;
    if (!audioPastePath_) return;
    const std::optional<std::string> target = moveIntoMedia(*audioPastePath_, pasteFileName(copyName));
    // moveIntoMedia has already shown the alert and removed the temporary file. Clearing both
    // fields leaves finishAudioPaste nothing to do.
    if (!target) {
        audioPastePath_.reset();
        didAudioPaste_ = false;
        return;
    }
    // From here on the path lies in the media folder, which is how finishAudioPaste recognises a
    // file to keep.
    audioPastePath_ = *target;
}

void MediaViewController::finishAudioPaste() {
    if (!audioPastePath_) return;
    const std::string path = *audioPastePath_;
    // Cleared before the work, so that a second call returns at once.
    audioPastePath_.reset();
    // rfind from position 0 tests for a prefix. The added "/" keeps a sibling such as "media2"
    // from passing as "media". A path outside the folder is still the temporary target and is
    // deleted.
    if (didAudioPaste_ && path.rfind(mediaDir() + "/", 0) == 0) {
        loadFileList();
        selectName(path.substr(path.rfind('/') + 1));
        rename();
    } else {
        ::unlink(path.c_str());
    }
    didAudioPaste_ = false;
}

}  // namespace orvo::library

namespace orvo::library {

// ---- the general pasteboard (whole WAVE files)

void MediaViewController::exportBeatmakerPasteboard() {
    const std::optional<std::string> path = getSelectedPath();
    if (!path) return;
    std::string why;
    const std::optional<AudioFileInfo> info = probeAudioFile(*path, &why);
    if (!info) {
        OrvoLog("The format of %s cannot be read: %s", baseName(*path).c_str(), why.c_str());
        return;
    }
    GeneralPasteboard* general = generalPasteboard();
    if (general == nullptr) return;
    std::string wave = *path;
    // Declared outside the block so that a converted file lasts until it is mapped below; inside,
    // the folder would take the file with it at the closing brace.
    TempFolder folder;
    // The pasteboard carries WAVE: anything else (AIFF, CAF, compressed) is converted first.
    if (!info->linearPcm || !readWaveLayoutOfFile(*path)) {
        OrvoLog("Do conversion for BM export");
        folder = TempFolder::forOperation("orvo-export-");
        wave = folder / kBeatMakerExportName;
        const WaveWriteResult converted =
            folder.isValid() ? convertToStereoWave(*path, wave) : WaveWriteResult{false, "no temporary folder"};
        if (!converted.ok) {
            // Nothing half-converted is offered: the conversion left no file.
            OrvoLog("BM export of %s failed: %s", baseName(*path).c_str(), converted.error.c_str());
            return;
        }
    }
    std::string error;
    PasteboardBytesPtr bytes = PasteboardBytes::mapFile(wave, &error);
    if (!bytes) {
        OrvoLog("BM export of %s failed: %s", baseName(*path).c_str(), error.c_str());
        return;
    }
    // The mapping outlives the temporary file, which goes with folder.
    const PasteboardStatus status = general->putData(std::string(kAudioWaveType), std::move(bytes));
    // A refusal by the pasteboard is only logged; the user sees no alert.
    if (!status.ok()) OrvoLog("BM export of %s failed: %s", baseName(*path).c_str(), status.message.c_str());
}

void MediaViewController::importBeatmakerPasteboard() {
    GeneralPasteboard* general = generalPasteboard();
    if (general == nullptr) return;
    general->requestItems(std::string(kAudioWaveType),
                          [this, alive = std::weak_ptr<int>(exchangeToken_)](PasteboardItemsReply reply) {
                              // The reply may come after this controller is gone. The token goes
                              // with it, so an expired one means that this must not be touched.
                              if (alive.expired()) return;
                              beatmakerItemsArrived(reply);
                          });
}

void MediaViewController::beatmakerItemsArrived(const PasteboardItemsReply& reply) {
    static const std::string kPrefix = "BeatMaker Pasteboard: ";
    // Tested before the general failure, since it is also a status that is not ok but deserves the
    // milder message.
    if (reply.status.error == PasteboardError::kNotOffered) {
        showAlert(kPrefix + "Nothing to paste.");
        return;
    }
    if (!reply.status.ok()) {
        OrvoLog("BM Paste error: %s", reply.status.message.c_str());
        showAlert(kPrefix + "Can't get item set.");
        return;
    }
    uint64_t total = 0;
    for (const GeneralPasteboardItem& item : reply.items) total += item.length;
    // Items that are all of zero length count as an empty pasteboard, the same as no items.
    if (total == 0) {
        showAlert(kPrefix + "Nothing to paste.");
        return;
    }
    TempFolder folder = TempFolder::forOperation("orvo-import-");
    if (!folder.isValid()) {
        showAlert(kPrefix + "Can't create file");
        return;
    }
    const std::string raw = folder / "BM_Paste";
    {
        std::ofstream out(raw, std::ios::binary | std::ios::trunc);
        if (!out) {
            showAlert(kPrefix + "Can't open file for writing");
            return;
        }
        // The items are joined in their order with nothing between them, so audio split over
        // several items becomes one file again.
        for (const GeneralPasteboardItem& item : reply.items) {
            const std::string_view data = item.data();
            out.write(data.data(), static_cast<std::streamsize>(data.size()));
        }
        // Closing writes out what is still buffered, so a full disk shows in the test below. Left
        // to the destructor, that error would be lost and a cut file converted.
        out.close();
        if (!out) {
            showAlert(kPrefix + "Can't open file for writing");
            return;
        }
    }
    // Whatever the other application put (any PCM width, float, either byte order, any rate)
    // becomes the program's own 44.1 kHz 16-bit stereo WAVE; what cannot be decoded is refused.
    const std::string wave = folder / kBeatMakerPasteName;
    const WaveWriteResult decoded = convertToStereoWave(raw, wave);
    if (!decoded.ok) {
        OrvoLog("BM Paste error: %s", decoded.error.c_str());
        // Audio that cannot be decoded looks to the user like an empty pasteboard; the cause is in
        // the log.
        showAlert(kPrefix + "Nothing to paste.");
        return;
    }
    // Must happen before this function returns, because the temporary folder goes with it. On
    // failure moveIntoMedia has already alerted, so the return is silent.
    std::optional<std::string> target = moveIntoMedia(wave, kBeatMakerPasteName);
    if (!target) return;
    loadFileList();
    // The name is taken from the target, since the file may have got another one when
    // kBeatMakerPasteName was taken.
    selectName(baseName(*target));
    rename();
}

// Moves source into the media folder under name or a free variant and returns the final path.
// After either outcome source is no longer there, moved or deleted, so callers must not use its
// path again.
std::optional<std::string> MediaViewController::moveIntoMedia(const std::string& source, const std::string& name) {
    const std::string folder = mediaDir();
    MoveOutcome moved;
    std::string target;
    // A name taken meanwhile moves on to the next free one.
    for (int tries = 0; tries < kMoveTries; ++tries) {
        target = OrvoUniquePath(folder, name);
        moved = moveWithoutReplacing(source, target);
        // A taken name alone is worth another try; a real failure ends the loop at once. When the
        // last try still meets a taken name, it is reported below like any failure.
        if (moved.result != MoveResult::TargetExists) break;
    }
    if (moved.result == MoveResult::Moved) return target;
    OrvoLog("Paste error: %s cannot be moved to %s: %s", source.c_str(), target.c_str(), moved.description().c_str());
    showAlert("The pasted audio cannot be put into the media folder: " + moved.description() + ".");
    ::unlink(source.c_str());
    return std::nullopt;
}

}  // namespace orvo::library
