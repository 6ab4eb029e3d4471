// The media list base on rows of its own: the orders, the sort button, the selection and its
// scrolling rule, selections outside the list, and the rows' date and length texts.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/DigiButton.h"
#include "library/MediaListController.h"
#include "platform/ui/controls/ScrollView.h"
#include "support/UiControlsTestSupport.h"

namespace orvo::library {
namespace {

using Clock = std::chrono::system_clock;

Clock::time_point at(int64_t secondsSinceEpoch) { return Clock::time_point(std::chrono::seconds(secondsSinceEpoch)); }

// One file of the list as plain values: date in seconds since the epoch, secs its length, type one
// of MediaListItem's kinds.
struct Row {
    std::string name;
    int64_t date;
    float secs;
    int type;
};

// A list screen built in code: a scroll view of the given height holding the list view, and a
// sort button; its rows are the ones given.
class RowsController : public MediaListController {
public:
    RowsController(std::vector<Row> rows, float visibleHeight) : rows_(std::move(rows)), height_(visibleHeight) {}

    // Rows are sorted before the view takes them up, and the content size is read last, from the
    // frame updateList leaves. With a stale size the scroll tests would work against the wrong
    // range.
    void loadFileList() override {
        fileList_.clear();
        for (const Row& r : rows_)
            fileList_.push_back(std::make_shared<MediaListItem>(r.name, at(r.date), r.secs, r.type, "en_US"));
        sortList();
        listView_->updateList();
        scrollView_->setContentSize(listView_->frame().size);
    }

protected:
    // Runs when the view is first asked for, after the constructor has set height_. The list fills
    // the scroll view exactly at first; the sort button sits below it, where it hides no row.
    void loadView() override {
        auto root = std::make_shared<ui::View>(ui::Rect(0, 0, 400, height_ + 60));
        scrollView_ = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, 300, height_));
        listView_ = std::make_shared<MediaListView>(ui::Rect(0, 0, 300, height_));
        auto sort = std::make_shared<app::DigiButton>(ui::Rect(0, height_, 150, 50));
        sortButton_ = sort;
        scrollView_->addSubview(listView_);
        root->addSubview(scrollView_);
        root->addSubview(sort);
        setView(root);
    }

private:
    std::vector<Row> rows_;
    float height_;
};

// A button of another class or without a title gives an empty text, so a test fails on the
// comparison instead of on a null pointer.
std::string sortTitle(const MediaListController& c) {
    auto* digi = dynamic_cast<app::DigiButton*>(c.sortButton());
    return digi != nullptr && digi->digiTitle() != nullptr ? digi->digiTitle() : "";
}

// A loaded list screen inside a UI harness. Asking for the view to add it is what loads the
// screen, so its rows are in place once the constructor returns. The default height of 100 shows
// four rows of 25 points.
struct ListScreen {
    ListScreen(std::vector<Row> rows, float height = 100.0f)
        : screen(std::make_shared<RowsController>(std::move(rows), height)) {
        ui.add(screen->view());
    }
    test::UiHarness ui{ui::Idiom::Phone};
    std::shared_ptr<RowsController> screen;
};

// Given in none of the tested orders. By name they run a, b, c, d; by date, newest first, d, b, c,
// a; by length, longest first, a, d, b, c.
const std::vector<Row> kMixedRows{
    {"b.wav", 300, 2.0f, MediaListItem::kAudio},
    {"a.mid", 100, 9.0f, MediaListItem::kMidi},
    {"d.wav", 400, 5.0f, MediaListItem::kAudio},
    {"c.mid", 200, 1.0f, MediaListItem::kMidi},
};

// Checks what a sort needs of its comparison: one direction true, the other false, and neither
// true for equal keys. The third item of each case differs from the first in other fields, which
// must not break the tie.
TEST(MediaListOrder, EachOrderRanksByItsKeyAndEqualKeysCompareEqual) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        int32_t mode;
        Row first, second;  // first comes before second
        Row same;           // the same key as first
    };
    // Names rank capitals first, dates the newest first, lengths the longest first and MIDI ahead
    // of audio. NaN, infinite and negative lengths count as zero: 0.5 comes before NaN, while 0
    // and infinity tie.
    const Case cases[] = {
        {MediaListController::kSortNames, {"A", 1, 0, 0}, {"a", 1, 0, 0}, {"A", 9, 5, 1}},
        {MediaListController::kSortDates, {"x", 200, 0, 0}, {"y", 100, 0, 0}, {"z", 200, 3, 1}},
        {MediaListController::kSortLengths, {"x", 0, 3.5f, 0}, {"y", 0, 1.0f, 0}, {"z", 5, 3.5f, 1}},
        {MediaListController::kSortLengths, {"x", 0, 0.5f, 0}, {"y", 0, nan, 0}, {"z", 0, 0.5f, 0}},
        {MediaListController::kSortLengths, {"x", 0, 0.0f, 0}, {"y", 0, -1.0f, 0}, {"z", 0, inf, 0}},
        {MediaListController::kSortTypes,
         {"x", 0, 0, MediaListItem::kMidi},
         {"y", 0, 0, MediaListItem::kAudio},
         {"z", 7, 2, MediaListItem::kMidi}},
        {7, {"a", 1, 0, 0}, {"b", 0, 9, 1}, {"a", 5, 5, 0}},  // an order outside the table: by name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + ", " + c.first.name + " before " + c.second.name);
        const MediaListItem first(c.first.name, at(c.first.date), c.first.secs, c.first.type);
        const MediaListItem second(c.second.name, at(c.second.date), c.second.secs, c.second.type);
        const MediaListItem same(c.same.name, at(c.same.date), c.same.secs, c.same.type);
        EXPECT_TRUE(MediaListController::comesBefore(first, second, c.mode));
        EXPECT_FALSE(MediaListController::comesBefore(second, first, c.mode));
        EXPECT_FALSE(MediaListController::comesBefore(first, same, c.mode)) << "equal keys";
        EXPECT_FALSE(MediaListController::comesBefore(same, first, c.mode)) << "equal keys";
    }
}

TEST(MediaListOrder, LengthsThatAreNotFiniteSortAsNone) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<Row> rows;
    // A third of the rows each are NaN, infinite and finite (2, 5, 8 up to 38). Compared raw, NaN
    // is neither above nor below anything, which breaks the ordering a standard sort relies on.
    for (int i = 0; i < 40; ++i) {
        const float secs = i % 3 == 0 ? nan : (i % 3 == 1 ? std::numeric_limits<float>::infinity() : float(i));
        rows.push_back(Row{"take" + std::to_string(i), i, secs, 0});
    }
    ListScreen s(rows);
    // Each press moves one order on from names, so two presses reach the lengths.
    s.screen->sort();  // dates
    s.screen->sort();  // lengths
    ASSERT_EQ(s.screen->sortMode(), MediaListController::kSortLengths);
    const auto& list = s.screen->fileList();
    ASSERT_EQ(list.size(), rows.size());
    float before = std::numeric_limits<float>::max();
    for (const auto& item : list) {
        // The same reading as the comparison's: the list must fall from 38 to 2 and then hold only
        // lengths that count as zero.
        const float secs = std::isfinite(item->secs()) ? item->secs() : 0.0f;
        EXPECT_LE(secs, before) << item->name();
        before = secs;
    }
}

TEST(MediaListSort, FourPressesReturnToNamesWithTheSameFileSelected) {
    ListScreen s(kMixedRows);
    MediaListController& c = *s.screen;
    EXPECT_EQ(sortTitle(c), "Sorted Names");
    ASSERT_EQ(c.getSelectedName(), "a.mid") << "the first row is selected at load";
    // A row that moves: c.mid stands at index 2 by name and by date, 3 by length and 1 by type. A
    // selection kept by index instead of by name would land on another file.
    c.selectName("c.mid");
    const char* const titles[] = {"Sorted Dates", "Sorted Lengths", "Sorted Types", "Sorted Names"};
    // The newest date is d.wav's 400 and the greatest length a.mid's 9 seconds. By type a.mid and
    // c.mid tie in the comparison, so a.mid leading there depends on how the sort leaves equal
    // keys.
    const char* const firsts[] = {"d.wav", "a.mid", "a.mid", "a.mid"};
    for (int press = 0; press < 4; ++press) {
        SCOPED_TRACE(titles[press]);
        c.sort();
        EXPECT_EQ(sortTitle(c), titles[press]);
        EXPECT_EQ(c.getSelectedName(), "c.mid");
        EXPECT_EQ(c.listView()->list().front()->name(), firsts[press]);
        EXPECT_EQ(c.listView()->list().size(), c.fileList().size()) << "the view shows the sorted rows";
    }
    EXPECT_EQ(c.sortMode(), MediaListController::kSortNames);
}

// With no rows a press must not advance the order, so the title still matches the mode, and asking
// for the selection gives nothing rather than reading past the list.
TEST(MediaListSort, AnEmptyListKeepsItsOrderAndTitle) {
    ListScreen s({});
    MediaListController& c = *s.screen;
    c.sort();
    EXPECT_EQ(c.sortMode(), MediaListController::kSortNames);
    EXPECT_EQ(sortTitle(c), "Sorted Names");
    EXPECT_FALSE(c.getSelectedName().has_value());
    EXPECT_EQ(c.getSelectedItem(), nullptr);
}

// The leading zero makes name order equal number order for up to 100 rows, so row NN lies at NN *
// 25 points.
std::vector<Row> numberedRows(int n) {
    std::vector<Row> rows;
    for (int i = 0; i < n; ++i)
        rows.push_back(Row{"row" + std::string(i < 10 ? "0" : "") + std::to_string(i), 0, 0, 0});
    return rows;
}

TEST(MediaListScroll, ARowIsScrolledToTheTopOnlyWhenItIsOutOfSight) {
    struct Case {
        const char* what;
        float visibleHeight;
        float offsetBefore;
        const char* name;
        float offsetAfter;
    };
    // Rows are 25 points high. Row03 spans 75 to 100: it just fits a height of 100, but at 99 its
    // last point is cut off and it moves to the top, offset 75. Row04 spans 100 to 125, inside the
    // visible 50 to 150.
    const Case cases[] = {
        {"top exactly one row above the bottom edge: stays", 100.0f, 0.0f, "row03", 0.0f},
        {"one point lower: to the top", 99.0f, 0.0f, "row03", 75.0f},
        {"inside the visible part: stays", 100.0f, 50.0f, "row04", 50.0f},
        {"above the visible part: to the top", 100.0f, 200.0f, "row02", 50.0f},
        {"a name not in the list: to the top", 100.0f, 200.0f, "nothing", 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ListScreen s(numberedRows(20), c.visibleHeight);
        MediaListController& m = *s.screen;
        m.selectName("row05");
        // Set after the first selection, which itself scrolls: row05 begins at 125, below the
        // visible part, and would overwrite an offset set earlier.
        m.scrollView()->setContentOffset({0.0f, c.offsetBefore});
        m.selectName(c.name);
        EXPECT_FLOAT_EQ(m.scrollView()->contentOffset().y, c.offsetAfter);
        EXPECT_FLOAT_EQ(m.scrollView()->contentOffset().x, 0.0f);
        // A missing name scrolls to the top but leaves the earlier selection alone.
        EXPECT_EQ(m.getSelectedName(), std::string(c.name) == "nothing" ? "row05" : c.name);
    }
}

// Row01 is already in sight at offset 0, where selectName would leave the list still; here it must
// move to 25.
TEST(MediaListScroll, SelectNameTopAlwaysPutsTheRowAtTheTop) {
    ListScreen s(numberedRows(20));
    s.screen->selectNameTop("row01");
    EXPECT_FLOAT_EQ(s.screen->scrollView()->contentOffset().y, 25.0f);
}

TEST(MediaListSelection, IndicesOutsideTheListSelectNothing) {
    ListScreen s(kMixedRows);
    MediaListController& c = *s.screen;
    // One before the first row, one past the last (4), and one far outside.
    for (int idx : {-1, static_cast<int>(kMixedRows.size()), 1000}) {
        SCOPED_TRACE(idx);
        c.listView()->setSelIdx(idx);
        EXPECT_FALSE(c.getSelectedName().has_value());
        EXPECT_EQ(c.getSelectedItem(), nullptr);
    }
    // A valid index works again afterwards. It counts in the sorted order, where 3 is d.wav; in
    // the rows as given it would be c.mid.
    c.listView()->setSelIdx(3);
    ASSERT_NE(c.getSelectedItem(), nullptr);
    EXPECT_EQ(c.getSelectedItem()->name(), "d.wav");
}

TEST(MediaListItemText, DatesInTheLocaleAndLengthsInSeconds) {
    // 2025-06-15 12:00 UTC: the same day in every time zone within eleven hours of UTC.
    const Clock::time_point noon = at(1749988800);
    const MediaListItem us("take.wav", noon, 12.34f, MediaListItem::kAudio, "en_US");
    const MediaListItem de("take.wav", noon, 12.34f, MediaListItem::kAudio, "de_DE");
    // Only the date part is searched for, so whatever else the text holds does not matter.
    EXPECT_NE(us.info1().find("Jun 15, 2025"), std::string::npos) << us.info1();
    EXPECT_NE(de.info1().find("15.06.2025"), std::string::npos) << de.info1();
    EXPECT_NE(us.info1(), de.info1());
    EXPECT_EQ(us.info2(), "12.3 sec");
    // Built without length and type, an item has length 0, an empty length text and the audio
    // type.
    const MediaListItem patch("p.orvopro", noon, "en_US");
    EXPECT_EQ(patch.info1(), us.info1());
    EXPECT_EQ(patch.info2(), "");
    EXPECT_EQ(patch.secs(), 0.0f);
    EXPECT_EQ(patch.type(), MediaListItem::kAudio);
}

}  // namespace
}  // namespace orvo::library
