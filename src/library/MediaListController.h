// The base of the file-list screens (media library, patch files, the sharing service's tracks):
// a MediaListView of MediaListItem rows in a scroll view, a play button and a sort button.
//
// How it works: subclasses fill fileList in loadFileList (viewDidLoad and every updateController
// call it) and hand the rows to the list view with sortList, which sorts them in the current
// order. The sort button steps through the orders (sortModeCount of them) and keeps the selected
// file selected. selectName scrolls the selected row into view by the lists' rule: a row above
// the visible part goes to the top, one whose top lies lower than a row's height above the
// bottom edge goes to the top too, any other stays where it is. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ElementViewController.h"
#include "library/MediaListItem.h"
#include "library/MediaListView.h"
#include "platform/ui/Image.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/ScrollView.h"

namespace orvo::library {

class MediaListController : public app::ElementViewController {
public:
    enum SortMode : int32_t { kSortNames = 0, kSortDates = 1, kSortLengths = 2, kSortTypes = 3 };
    static constexpr int32_t kSortModes = 4;

    MediaListController() = default;
    explicit MediaListController(std::string interfaceName) : ElementViewController(std::move(interfaceName)) {}

    void declareConnections(ui::InterfaceConnections& connections) override;
    // Fills the list, hands it to the list view, starts in name order and selects the first row.
    void viewDidLoad() override;
    // The base's refresh, then the list is read again.
    void updateController() override;

    // Fills fileList; nothing here.
    virtual void loadFileList() {}
    // The play button's action; nothing here.
    virtual void play() {}
    // The next order (a subclass may offer fewer of them), keeping the selected file selected;
    // nothing on an empty list.
    virtual void sort();
    // Sorts fileList in the current order and hands it to the list view.
    void sortList();
    void updateSortButton();

    // Selects the row named name and scrolls it into view (see above); a name not in the list
    // keeps the selection and scrolls to the top.
    void selectName(std::string_view name);
    // The same, but the row goes to the top of the visible part.
    void selectNameTop(std::string_view name);
    // The selected row's name / row; none when the list view selects nothing.
    std::optional<std::string> getSelectedName() const;
    MediaListItemPtr getSelectedItem() const;

    // Whether a comes before b in order mode (any mode outside 0..3 orders by name). Strict weak
    // order in every mode: equal keys compare equal, a length that is not finite counts as 0.
    static bool comesBefore(const MediaListItem& a, const MediaListItem& b, int32_t mode);
    // The sort button's title of an order.
    static const char* sortTitle(int32_t mode);

    int32_t sortMode() const { return sortMode_; }
    const std::vector<MediaListItemPtr>& fileList() const { return fileList_; }
    MediaListView* listView() const { return listView_.get(); }
    ui::ScrollView* scrollView() const { return scrollView_.get(); }
    ui::Button* playButton() const { return playButton_.get(); }
    ui::Button* sortButton() const { return sortButton_.get(); }

protected:
    // How many orders the sort button steps through (from 0).
    virtual int32_t sortModeCount() const { return kSortModes; }
    // The play button's image and title: playImage_ and "Play", or stopImage_ and "Stop".
    void setPlayButtonPlaying(bool playing);
    // Sets the content offset's y (x is kept).
    void scrollTo(float y);

    std::shared_ptr<ui::Button> playButton_;
    std::shared_ptr<ui::Button> sortButton_;
    std::shared_ptr<MediaListView> listView_;
    std::shared_ptr<ui::ScrollView> scrollView_;
    std::vector<MediaListItemPtr> fileList_;
    ui::ImagePtr playImage_;
    ui::ImagePtr stopImage_;
    int32_t sortMode_ = kSortNames;
};

// A button's title for its normal and highlighted state; the digital-look button's own title.
void setButtonTitle(ui::Button* button, const std::string& title);

}  // namespace orvo::library
