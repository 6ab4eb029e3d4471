// The AudioCopy copy panel: names a copy of the screen's file and puts it on the next history
// board and then on the general pasteboard; previews the file through the screen.
//
// How it works: the panel shows the most recent copy's name and a field for this copy's name.
// "Copy" takes the next history board's name on the main thread, then the worker copies the
// file there (a 44.1 kHz 16-bit file in another container, AIFF or CAF, is first converted to a
// WAVE file in a private temporary folder, since both pasteboards carry WAVE); back on the main
// thread the same file goes onto the general pasteboard. Both must succeed for the copy to
// count. Main thread, apart from the worker's job.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/KVTView.h"
#include "library/AudioCopyPaste.h"
#include "library/PanelWorker.h"
#include "platform/base/TempFolder.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/controls/TextField.h"

namespace orvo::library {

// What the copy panel asks of the screen that shows it.
class AudioCopyPanelDelegate {
public:
    virtual ~AudioCopyPanelDelegate() = default;
    virtual std::optional<std::string> audioCopyFilePath() = 0;
    virtual std::string audioCopySenderName() = 0;
    virtual int32_t audioCopyTempo() = 0;
    virtual bool audioCopyIsPreviewPlaying() = 0;
    virtual void audioCopyPlayPreview() = 0;
    virtual void audioCopyStopPreview() = 0;
    virtual void audioCopyPanelDismissed() = 0;
};

class AudioCopyPanel : public app::KVTView {
public:
    static constexpr const char* kImage = "AudioCopyPanel.png";
    static constexpr const char* kDefaultCopyName = "AudioCopy";

    AudioCopyPanel(const AudioCopyPaste& layer, GeneralPasteboard* general, RunLoop& loop,
                   AudioCopyPanelDelegate& delegate);

    // Starts the copy; false while one runs or without a file.
    bool copy();
    void togglePreview();
    void done();
    // Ends the panel's work: a copy that runs is waited for and its outcome dropped.
    void stop() { worker_.stop(); }

    bool isCopying() const { return worker_.isBusy(); }
    // What the status line says: "", "Copying...", "Copied to ...", or why it failed.
    std::string status() const { return status_->text(); }
    ui::TextField& nameField() { return *name_; }
    ui::Button& copyButton() { return *copyButton_; }
    ui::Button& previewButton() { return *previewButton_; }
    ui::Button& doneButton() { return *doneButton_; }

private:
    struct Outcome {
        bool ok = false;
        std::string path;  // the WAVE file copied (the converted one when converted)
    };
    void copied(Outcome outcome, const std::string& name);
    void showLastCopy();
    void setStatus(const std::string& text);

    const AudioCopyPaste& layer_;
    GeneralPasteboard* general_;
    AudioCopyPanelDelegate& delegate_;
    TempFolder convertFolder_;
    std::shared_ptr<ui::Label> lastCopy_;
    std::shared_ptr<ui::TextField> name_;
    std::shared_ptr<ui::Label> status_;
    std::shared_ptr<ui::Button> copyButton_;
    std::shared_ptr<ui::Button> previewButton_;
    std::shared_ptr<ui::Button> doneButton_;
    PanelWorker worker_;  // last: joined before the rest goes
};

}  // namespace orvo::library
