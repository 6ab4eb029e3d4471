// The file-list screens' base: the orders, the selection and its scrolling.
#include "library/MediaListController.h"

#include <algorithm>
#include <cmath>

#include "app/DigiButton.h"

namespace orvo::library {

namespace {

// Keeps fileList_ and the list view on the same rows in the same order, so that a selected index
// in the view stands for an entry of the vector. Filling is left to the virtual loadFileList;
// sortList then orders the vector and hands it over, and changing fileList_ without that handover
// would make the selection name the wrong file. Stepping to the next order carries the selection
// across by name, because its index changes.
constexpr const char* kSortTitles[MediaListController::kSortModes] = {"Sorted Names", "Sorted Dates", "Sorted Lengths",
                                                                      "Sorted Types"};

// A length that is not finite (a file of sample rate 0) would break the order's transitivity.
float sortableSecs(const MediaListItem& item) { return std::isfinite(item.secs()) ? item.secs() : 0.0f; }

}  // namespace

void setButtonTitle(ui::Button* button, const std::string& title) {
    if (button == nullptr) return;
    if (auto* digi = dynamic_cast<app::DigiButton*>(button)) {
        digi->setDigiTitleFromString(title);
        digi->setNeedsDisplay();
    } else {
        button->setTitleForNormalAndHighlighted(title);
    }
}

void MediaListController::declareConnections(ui::InterfaceConnections& connections) {
    ElementViewController::declareConnections(connections);
    connections.outlet("playButton", playButton_);
    connections.outlet("sortButton", sortButton_);
    connections.outlet("listView", listView_);
    connections.outlet("scrollView", scrollView_);
    connections.action("play", [this](ui::Control&) { play(); });
    connections.action("sort", [this](ui::Control&) { sort(); });
}

void MediaListController::viewDidLoad() {
    ElementViewController::viewDidLoad();
    fileList_.clear();
    loadFileList();
    if (listView_) listView_->setList({fileList_.begin(), fileList_.end()});
    sortMode_ = kSortNames;
    updateSortButton();
    if (!fileList_.empty()) selectName(fileList_.front()->name());
}

void MediaListController::updateController() {
    ElementViewController::updateController();
    loadFileList();
}

// Dates run newest first, lengths longest first and names upwards. By type, MIDI rows come before
// the others, and two MIDI rows compare false both ways. std::sort relies on that strictness and
// promises no fixed order among equals.
bool MediaListController::comesBefore(const MediaListItem& a, const MediaListItem& b, int32_t mode) {
    switch (mode) {
        case kSortDates: return a.date() > b.date();
        case kSortLengths: return sortableSecs(a) > sortableSecs(b);
        case kSortTypes: return a.type() == MediaListItem::kMidi && b.type() != MediaListItem::kMidi;
        default: return a.name() < b.name();
    }
}

const char* MediaListController::sortTitle(int32_t mode) {
    // A mode outside the table gets the name order's title, which matches the default branch of
    // comesBefore.
    return mode >= 0 && mode < kSortModes ? kSortTitles[mode] : kSortTitles[kSortNames];
}

void MediaListController::setPlayButtonPlaying(bool playing) {
    if (playButton_ == nullptr) return;
    const ui::ImagePtr& image = playing ? stopImage_ : playImage_;
    if (auto* digi = dynamic_cast<app::DigiButton*>(playButton_.get()))
        digi->setImage(image);
    else
        playButton_->setImage(image);
    setButtonTitle(playButton_.get(), playing ? "Stop" : "Play");
}

void MediaListController::sortList() {
    const int32_t mode = sortMode_;
    // The comparison dereferences both pointers, so loadFileList must not put a null row into
    // fileList_.
    std::sort(fileList_.begin(), fileList_.end(),
              [mode](const MediaListItemPtr& a, const MediaListItemPtr& b) { return comesBefore(*a, *b, mode); });
    if (listView_) listView_->setList({fileList_.begin(), fileList_.end()});
}

void MediaListController::sort() {
    if (fileList_.empty()) return;
    // Read before sorting, as the view's index still refers to the old order.
    const std::optional<std::string> selected = getSelectedName();
    // Wraps round: with four orders, 3 becomes (3 + 1) % 4 = 0. An override of sortModeCount must
    // return at least 1.
    sortMode_ = (sortMode_ + 1) % sortModeCount();
    sortList();
    selectName(selected.value_or(std::string()));
    if (listView_) listView_->updateList();
    updateSortButton();
}

void MediaListController::updateSortButton() { setButtonTitle(sortButton_.get(), sortTitle(sortMode_)); }

void MediaListController::scrollTo(float y) {
    if (scrollView_) scrollView_->setContentOffset({scrollView_->contentOffset().x, y});
}

void MediaListController::selectName(std::string_view name) {
    if (!listView_ || !scrollView_) return;
    const float y = listView_->selectName(name);
    const float oy = scrollView_->contentOffset().y;
    const float h = scrollView_->frame().height();
    // With rows 40 high, an offset of 100 and a height of 300, rows whose top lies from 100 to 360
    // stay put; 99 or 361 scrolls.
    if (oy > y || oy + h - app::ListView::kRowHeight < y) scrollTo(y);
}

void MediaListController::selectNameTop(std::string_view name) {
    if (!listView_) return;
    scrollTo(listView_->selectName(name));
}

std::optional<std::string> MediaListController::getSelectedName() const {
    const MediaListItemPtr item = getSelectedItem();
    if (!item) return std::nullopt;
    return item->name();
}

MediaListItemPtr MediaListController::getSelectedItem() const {
    if (!listView_) return nullptr;
    const int32_t idx = listView_->selIdx();
    // An index outside the vector yields no row, so callers have just the null case to handle.
    if (idx < 0 || static_cast<size_t>(idx) >= fileList_.size()) return nullptr;
    return fileList_[static_cast<size_t>(idx)];
}

}  // namespace orvo::library
