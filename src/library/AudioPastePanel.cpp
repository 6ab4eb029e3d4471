// The AudioCopy paste panel.
#include "library/AudioPastePanel.h"

#include <algorithm>

#include "library/AudioCopyNames.h"
#include "library/PanelButton.h"
#include "platform/ui/Image.h"
#include "platform/ui/controls/ImageView.h"

namespace orvo::library {

namespace {

// Gathers the sources that can be pasted and turns the chosen one into a worker job. The
// constructor lays out the controls, then listEntries fills entries_ and rows_ in the same order,
// so one index serves both. choose keeps that index in chosen_, paste starts the job for it, and
// pasted takes the outcome of either route, board or general pasteboard. Replies of the general
// pasteboard can come after the panel has stopped, so they check alive_ before they touch any
// member.
constexpr float kRowHeight = 28.0f;
const ui::Color kText = ui::Color::rgb(0.92f, 0.94f, 0.96f);

std::string copyNameOf(const std::optional<AudioCopyPaste::Dictionary>& info) {
    if (!info) return {};
    const auto it = info->find(audiocopy::kCopyNameKey);
    return it != info->end() && it->second.isString() ? it->second.string() : std::string();
}

}  // namespace

AudioPastePanel::AudioPastePanel(const AudioCopyPaste& layer, GeneralPasteboard* general, RunLoop& loop,
                                 AudioPastePanelDelegate& delegate)
    : KVTView(ui::Rect{0.0f, 0.0f, 480.0f, 320.0f}), layer_(layer), general_(general), delegate_(delegate),
      worker_(loop) {
    addSubview(std::make_shared<ui::ImageView>(bounds(), ui::Image::named(kImage)));
    list_ = std::make_shared<ui::ScrollView>(ui::Rect{30.0f, 56.0f, 420.0f, 150.0f});
    addSubview(list_);
    status_ = std::make_shared<ui::Label>(ui::Rect{30.0f, 214.0f, 420.0f, 24.0f});
    status_->setTextColor(kText);
    addSubview(status_);
    pasteButton_ = makePanelButton("Paste", ui::Rect{100.0f, 250.0f, 130.0f, 40.0f}, [this] { paste(); });
    doneButton_ = makePanelButton("Done", ui::Rect{250.0f, 250.0f, 130.0f, 40.0f}, [this] { done(); });
    addSubview(pasteButton_);
    addSubview(doneButton_);
    pasteButton_->setEnabled(false);
    // Without a general pasteboard there is no answer to wait for, so the boards are listed at
    // once.
    if (general_ == nullptr) {
        listEntries(false);
        return;
    }
    // The callback holds its own share of alive_, which outlives the panel; stop and the
    // destructor set it to false.
    general_->requestTypes([this, alive = alive_](PasteboardTypesReply reply) {
        if (!*alive) return;
        // A failed reply counts as no audio, and the boards are still listed.
        const bool audio = reply.status.ok() &&
                           std::find(reply.types.begin(), reply.types.end(), kAudioWaveType) != reply.types.end();
        listEntries(audio);
    });
}

void AudioPastePanel::listEntries(bool generalHasAudio) {
    entries_.clear();
    if (generalHasAudio)
        entries_.push_back({std::string(audiocopy::kGeneralPasteboardName), "General pasteboard", {}});
    if (const std::optional<AudioCopyPaste::Dictionary> info = layer_.getPasteInfo())
        entries_.push_back({std::string(audiocopy::kVersion1Board), "Older copy: " + copyNameOf(info), copyNameOf(info)});
    // Newest first: the index, then backwards, wrapping from 0 to 11.
    const int32_t newest = layer_.getPasteIndex();
    for (int32_t k = 0; k < audiocopy::kHistoryBoards; ++k) {
        // Adding the board count before the remainder keeps the index from going negative. With
        // twelve boards and newest = 1, k = 0, 1, 2 gives 1, 0, 11.
        const int32_t i = (newest - k + audiocopy::kHistoryBoards) % audiocopy::kHistoryBoards;
        const std::optional<AudioCopyPaste::Dictionary> info = layer_.getPasteInfoForIndex(i);
        if (!info) continue;
        const std::string name = copyNameOf(info);
        // The placeholder goes into the title alone. The entry's copyName stays empty, so that
        // paste can put kDefaultCopyName in its place.
        entries_.push_back({AudioCopyPaste::historyBoardName(i), name.empty() ? "(no name)" : name, name});
    }
    for (const auto& row : rows_) row->removeFromSuperview();
    rows_.clear();
    for (size_t i = 0; i < entries_.size(); ++i) {
        // Row i starts at 28 * i, so row 3 is at 84, and its height of 26 leaves a gap of 2. The
        // handler captures i by value and relies on entries_ keeping its order.
        auto row = makePanelButton(entries_[i].title, ui::Rect{0.0f, kRowHeight * static_cast<float>(i), 420.0f, kRowHeight - 2.0f},
                              [this, i] { choose(i); });
        list_->addSubview(row);
        rows_.push_back(row);
    }
    list_->setContentSize(ui::Size{420.0f, kRowHeight * static_cast<float>(entries_.size())});
    status_->setText(entries_.empty() ? "Nothing to paste." : "Choose what to paste.");
}

void AudioPastePanel::choose(size_t index) {
    // A choice made during a paste would switch the Paste button back on, so it is ignored while
    // the worker is busy.
    if (index >= entries_.size() || worker_.isBusy()) return;
    chosen_ = index;
    for (size_t i = 0; i < rows_.size(); ++i) rows_[i]->setSelected(i == index);
    pasteButton_->setEnabled(true);
}

bool AudioPastePanel::paste() {
    if (!chosen_ || worker_.isBusy()) return false;
    const Entry entry = entries_[*chosen_];
    const std::vector<std::string> targets = delegate_.audioPasteTargets();
    if (targets.empty()) {
        status_->setText("There is no file to paste into.");
        return false;
    }
    status_->setText("Pasting...");
    pasteButton_->setEnabled(false);
    const std::string copyName = entry.copyName.empty() ? std::string(kDefaultCopyName) : entry.copyName;
    const auto report = [this, copyName](bool ok) { pasted(ok, copyName); };
    if (entry.board != audiocopy::kGeneralPasteboardName) {
        // The job gets copies of the board name and targets, so the worker thread never reads
        // entries_. The source is written once from frame 0, without block callbacks.
        return worker_.start<bool>(
            [this, board = entry.board, targets] {
                return layer_.pasteAudioFileFromPasteboard(board, targets, 1, 0, nullptr);
            },
            report);
    }
    if (general_ == nullptr) return false;
    general_->requestItems(std::string(kAudioWaveType),
                           [this, alive = alive_, targets, report](PasteboardItemsReply reply) {
                               if (!*alive) return;
                               if (!reply.status.ok()) {
                                   pasted(false, {});
                                   return;
                               }
                               worker_.start<bool>(
                                   [this, items = std::move(reply.items), targets] {
                                       return layer_.pasteAudioFileFromGeneralPasteboard(items, targets, 1, 0, nullptr);
                                   },
                                   report);
                           });
    // True means here that the items were asked for; a later failure is reported through pasted.
    return true;
}

void AudioPastePanel::pasted(bool ok, const std::string& copyName) {
    // The choice outlives the paste, so the button comes back after a failure too and the same
    // entry can be tried again.
    pasteButton_->setEnabled(chosen_.has_value());
    status_->setText(ok ? "Pasted \"" + copyName + "\"." : "The paste failed.");
    if (ok) delegate_.audioPasteSucceeded(copyName);
}

void AudioPastePanel::done() { delegate_.audioPastePanelDismissed(); }

}  // namespace orvo::library
