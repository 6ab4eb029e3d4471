// The AudioCopy paste panel: lists what can be pasted (the general pasteboard when it offers
// audio, the version-1 board, the history boards newest first) and pastes the chosen one into
// the file the screen names.
//
// How it works: the sources are gathered when the panel is made. "Paste" asks the screen for
// its target files; a board is pasted on the worker, and the general pasteboard's items are
// first read on the main thread and then handed to the worker. The outcome comes back on the
// main thread: a finished paste tells the screen the copy's name ("AudioCopy" when it has none).
// Main thread, apart from the worker's job.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/KVTView.h"
#include "library/AudioCopyPaste.h"
#include "library/PanelWorker.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/controls/ScrollView.h"

namespace orvo::library {

// What the paste panel asks of the screen that shows it.
class AudioPastePanelDelegate {
public:
    virtual ~AudioPastePanelDelegate() = default;
    // The files the paste writes into; empty when none can be made.
    virtual std::vector<std::string> audioPasteTargets() = 0;
    virtual void audioPasteSucceeded(const std::string& copyName) = 0;
    virtual void audioPastePanelDismissed() = 0;
};

class AudioPastePanel : public app::KVTView {
public:
    static constexpr const char* kImage = "AudioPastePanel.png";
    static constexpr const char* kDefaultCopyName = "AudioCopy";

    struct Entry {
        std::string board;  // a board's name, or the general pasteboard's
        std::string title;  // as listed
        std::string copyName;
    };

    // The sources are listed once the general pasteboard answered whether it holds audio.
    AudioPastePanel(const AudioCopyPaste& layer, GeneralPasteboard* general, RunLoop& loop,
                    AudioPastePanelDelegate& delegate);
    ~AudioPastePanel() override { *alive_ = false; }

    const std::vector<Entry>& entries() const { return entries_; }
    void choose(size_t index);
    std::optional<size_t> chosen() const { return chosen_; }
    // Starts the paste of the chosen entry; false while one runs, without a choice or targets.
    bool paste();
    void done();
    // Ends the panel's work: a paste that runs is waited for and its outcome dropped.
    void stop() {
        *alive_ = false;
        worker_.stop();
    }

    bool isPasting() const { return worker_.isBusy(); }
    std::string status() const { return status_->text(); }
    // The row listing entry index (null outside the entries) and the panel's buttons.
    ui::Button* rowButton(size_t index) const { return index < rows_.size() ? rows_[index].get() : nullptr; }
    ui::Button& pasteButton() { return *pasteButton_; }
    ui::Button& doneButton() { return *doneButton_; }

private:
    void listEntries(bool generalHasAudio);
    void pasted(bool ok, const std::string& copyName);

    const AudioCopyPaste& layer_;
    GeneralPasteboard* general_;
    AudioPastePanelDelegate& delegate_;
    std::vector<Entry> entries_;
    std::optional<size_t> chosen_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::shared_ptr<ui::ScrollView> list_;
    std::vector<std::shared_ptr<ui::Button>> rows_;
    std::shared_ptr<ui::Label> status_;
    std::shared_ptr<ui::Button> pasteButton_;
    std::shared_ptr<ui::Button> doneButton_;
    PanelWorker worker_;  // last: joined before the rest goes
};

}  // namespace orvo::library
