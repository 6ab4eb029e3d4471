// The AudioCopy copy panel.
#include "library/AudioCopyPanel.h"

#include "library/AudioCopyNames.h"
#include "library/PanelButton.h"
#include "platform/audio/AudioFile.h"
#include "platform/audio/WaveChunks.h"
#include "platform/base/OrvoLog.h"
#include "platform/ui/Image.h"
#include "platform/ui/controls/ImageView.h"

namespace orvo::library {

namespace {

// Builds the panel's controls and carries a copy through its stages: copy() gathers the path, name
// and tags, a worker job writes the history board, and copied() finishes with the general
// pasteboard and the status line. Outcome carries the result and the path from the worker back to
// copied(), so both pasteboards receive the same audio file. The delegate supplies the file and
// plays the preview; the panel keeps no playing flag and asks the delegate again after each
// toggle.
const ui::Color kText = ui::Color::rgb(0.92f, 0.94f, 0.96f);

std::shared_ptr<ui::Button> makeButton(ui::View& parent, const char* title, const ui::Rect& frame,
                                       std::function<void()> action) {
    auto button = makePanelButton(title, frame, std::move(action));
    parent.addSubview(button);
    return button;
}

std::shared_ptr<ui::Label> makeLabel(ui::View& parent, const ui::Rect& frame) {
    auto label = std::make_shared<ui::Label>(frame);
    label->setTextColor(kText);
    parent.addSubview(label);
    return label;
}

}  // namespace


AudioCopyPanel::AudioCopyPanel(const AudioCopyPaste& layer, GeneralPasteboard* general, RunLoop& loop,
                               AudioCopyPanelDelegate& delegate)
    : KVTView(ui::Rect{0.0f, 0.0f, 480.0f, 320.0f}), layer_(layer), general_(general), delegate_(delegate),
      worker_(loop) {
    addSubview(std::make_shared<ui::ImageView>(bounds(), ui::Image::named(kImage)));
    lastCopy_ = makeLabel(*this, ui::Rect{30.0f, 60.0f, 420.0f, 24.0f});
    makeLabel(*this, ui::Rect{30.0f, 100.0f, 120.0f, 30.0f})->setText("Copy name");
    name_ = std::make_shared<ui::TextField>(ui::Rect{150.0f, 100.0f, 300.0f, 30.0f});
    name_->setText(kDefaultCopyName);
    name_->setTextColor(kText);
    addSubview(name_);
    status_ = makeLabel(*this, ui::Rect{30.0f, 150.0f, 420.0f, 24.0f});
    previewButton_ = makeButton(*this, "Preview", ui::Rect{30.0f, 250.0f, 130.0f, 40.0f}, [this] { togglePreview(); });
    copyButton_ = makeButton(*this, "Copy", ui::Rect{175.0f, 250.0f, 130.0f, 40.0f}, [this] { copy(); });
    doneButton_ = makeButton(*this, "Done", ui::Rect{320.0f, 250.0f, 130.0f, 40.0f}, [this] { done(); });
    previewButton_->setTitle(delegate_.audioCopyIsPreviewPlaying() ? "Stop" : "Preview");
    showLastCopy();
}

void AudioCopyPanel::showLastCopy() {
    const std::optional<AudioCopyPaste::Dictionary> info = layer_.getMostRecentPasteInfo();
    // Without info the iterator is a mere placeholder that is not compared, because the test below
    // checks info first.
    const auto name = info ? info->find(audiocopy::kCopyNameKey) : AudioCopyPaste::Dictionary::const_iterator();
    lastCopy_->setText(info && name != info->end() && name->second.isString() ? "Last copy: " + name->second.string()
                                                                              : "No copy yet");
}

void AudioCopyPanel::setStatus(const std::string& text) { status_->setText(text); }

bool AudioCopyPanel::copy() {
    const std::optional<std::string> path = delegate_.audioCopyFilePath();
    // A second copy is refused while the worker runs, since it would replace convertFolder_ under
    // the running job.
    if (!path || worker_.isBusy()) return false;
    const std::string name = name_->text().empty() ? std::string(kDefaultCopyName) : name_->text();
    const AudioCopyPaste::Dictionary meta{{audiocopy::kTempoKey, PlistValue(delegate_.audioCopyTempo())},
                                          {audiocopy::kSenderKey, PlistValue(delegate_.audioCopySenderName())},
                                          {audiocopy::kCopyNameKey, PlistValue(name)}};
    // Taken only after the refusals above, so a refused call does not move the ring.
    const std::string board = layer_.incrementPasteIndexAndGetPasteboardName();
    // Another container of 16-bit audio (AIFF, CAF) is converted on the worker first: both
    // pasteboards carry WAVE.
    convertFolder_ = readWaveLayoutOfFile(*path) ? TempFolder() : TempFolder::forOperation("orvo-copy-");
    // An empty wave means no conversion: the source already is a readable WAVE file, or no folder
    // could be made and the source goes to the layer as it is.
    const std::string wave = convertFolder_.isValid() ? convertFolder_ / "AudioCopy.wav" : std::string();
    setStatus("Copying...");
    copyButton_->setEnabled(false);
    // The job gets its strings and tags by value, because copy() returns without waiting for it.
    worker_.start<Outcome>(
        [this, source = *path, wave, meta, board] {
            if (wave.empty()) return Outcome{layer_.copyMappedAudioFileAtPath(source, meta, board), source};
            const WaveWriteResult converted = convertToStereoWave(source, wave);
            if (!converted.ok) {
                OrvoLog("AudioCopy conversion of %s failed: %s", source.c_str(), converted.error.c_str());
                return Outcome{false, wave};
            }
            return Outcome{layer_.copyMappedAudioFileAtPath(wave, meta, board), wave};
        },
        [this, name](Outcome outcome) { copied(std::move(outcome), name); });
    return true;
}

void AudioCopyPanel::copied(Outcome outcome, const std::string& name) {
    copyButton_->setEnabled(true);
    bool ok = outcome.ok;
    // The general pasteboard is tried only after the history board succeeded; with a null general_
    // the history board alone decides.
    if (ok && general_ != nullptr) ok = layer_.copyAudioFileAtPathToGeneralPasteboard(outcome.path, *general_);
    setStatus(ok ? "Copied \"" + name + "\"." : "The copy failed.");
    showLastCopy();
}

void AudioCopyPanel::togglePreview() {
    if (delegate_.audioCopyIsPreviewPlaying())
        delegate_.audioCopyStopPreview();
    else
        delegate_.audioCopyPlayPreview();
    // The title follows what the delegate reports, so a preview that did not start leaves
    // "Preview" on the button.
    previewButton_->setTitle(delegate_.audioCopyIsPreviewPlaying() ? "Stop" : "Preview");
}

void AudioCopyPanel::done() {
    // Stopped before the dismissal is reported, so the preview does not play on after the panel.
    if (delegate_.audioCopyIsPreviewPlaying()) delegate_.audioCopyStopPreview();
    delegate_.audioCopyPanelDismissed();
}

}  // namespace orvo::library
