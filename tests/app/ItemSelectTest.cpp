// The paged item picker made from its interface file: page controls per item count, the page and
// button of a given item, choices by touch, OK and Cancel, items and counts from outside, and
// its picture at both idioms (PNG files under reports/screens/ of the build tree).
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ControlsTestSupport.h"
#include "app/DigiColor.h"
#include "app/ItemSelectViewController.h"
#include "app/ListView.h"
#include "app/ViewRegistration.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/controls/InterfaceRegistry.h"
#include "support/UiControlsTestSupport.h"

namespace orvo::app {
namespace {

using ui::Point;

// Titles "Item n"; a null title for the items listed in nullTitles. Records the reports.
class RecordingPickerTarget final : public ItemSelectTarget {
public:
    // The returned pointer refers to the title member and holds only until the next call that
    // builds a title. A null return leads to a button with an empty title.
    const char* getTitleForItem(int item, ItemSelectViewController*) override {
        for (int n : nullTitles) {
            if (n == item) return nullptr;
        }
        title = "Item " + std::to_string(item);  // the button copies it before the next call
        return title.c_str();
    }
    // Reports are kept in order of arrival, so a test can check both how many came and what each
    // one said.
    void select(bool ok, int item, ItemSelectViewController*) override { reports.push_back({ok, item}); }

    struct Report {
        bool ok;
        int item;
        // The defaulted comparison lets a test compare a whole report, the answer and the item
        // together.
        bool operator==(const Report&) const = default;
    };
    std::vector<int> nullTitles;
    std::vector<Report> reports;

private:
    std::string title;
};

class ItemSelectTest : public ::testing::Test {
protected:
    // The defaults serve the plain tests; the picture tests pass their own idiom and scale.
    // Classes are registered here because every test loads an interface file that names them.
    explicit ItemSelectTest(ui::Idiom idiom = ui::Idiom::Phone, float scale = 1.0f) : screen(idiom, scale) {
        ui::InterfaceRegistry& registry = ui::InterfaceRegistry::shared();
        registerAppBaseClasses(registry);
        registerAppControlsClasses(registry);
    }
    // The picker loaded, its target set, on the window at origin.
    void open(int count, Point origin = {0, 35}) {
        picker = std::make_shared<ItemSelectViewController>();
        // The first request for the view loads the interface file, so loadError means something
        // only after this call. A failed assertion leaves open() but not the test that called it.
        const std::shared_ptr<ui::View>& v = picker->view();
        ASSERT_TRUE(picker->loadError().empty()) << picker->loadError();
        picker->setTarget(&target);
        picker->setItemCount(count);
        // Only the position is changed; the size stays as the interface file gave it.
        v->setFrame(ui::Rect(origin, v->frame().size));
        screen.window.addSubview(v);
    }
    // The touch goes through the window at the button's centre instead of calling the button, so
    // placement and touch delivery are tested as well.
    void tap(const DigiButtonPtr& b) { screen.tap(test::UiHarness::centerOf(*b)); }
    // The result holds positions in the grid, 0 to 11, not item numbers. Item 30 on page 2 appears
    // as 6.
    std::vector<int> invertedItems() const {
        std::vector<int> on;
        for (int k = 0; k < ItemSelectViewController::kItemsPerPage; ++k) {
            if (picker->itemButton(k)->isInverse()) on.push_back(k);
        }
        return on;
    }

    // Destruction runs in reverse order, so the fixture lets go of the picker before the target it
    // reports to and the window its view was placed in.
    test::UiHarness screen;
    RecordingPickerTarget target;
    std::shared_ptr<ItemSelectViewController> picker;
};

TEST_F(ItemSelectTest, LoadsWithItsCaptionsAndTitles) {
    open(12);
    // The labels and buttons are used through their pointers below, so a missing outlet has to end
    // the test here.
    ASSERT_TRUE(picker->pageLabel() && picker->itemLabel() && picker->okButton() && picker->cancelButton());
    for (int k = 0; k < ItemSelectViewController::kItemsPerPage; ++k) ASSERT_TRUE(picker->itemButton(k)) << k;
    EXPECT_STREQ(picker->pageLabel()->digiTitle(), "Page:");
    EXPECT_STREQ(picker->okButton()->digiTitle(), "OK");
    EXPECT_STREQ(picker->cancelButton()->digiTitle(), "Cancel");
    EXPECT_TRUE(picker->okButton()->isDark());
    for (int p = 0; p < ItemSelectViewController::kPages; ++p) {
        EXPECT_EQ(picker->pageButton(p)->digiTitle(), std::to_string(p + 1));
    }
    // Outlet itemButton23 is row 2, column 3: grid position 6.
    EXPECT_STREQ(picker->itemButton(6)->digiTitle(), "Item 6");
    EXPECT_EQ(picker->pageIdx(), 0);
    EXPECT_EQ(picker->itemIdx(), 0);
    // The grid is in row order on the screen: four to a row.
    EXPECT_GT(picker->itemButton(1)->frame().x(), picker->itemButton(0)->frame().x());
    EXPECT_GT(picker->itemButton(4)->frame().y(), picker->itemButton(3)->frame().y());
    EXPECT_EQ(picker->itemButton(4)->frame().x(), picker->itemButton(0)->frame().x());
}

TEST_F(ItemSelectTest, ShowsOnlyThePageControlsNeeded) {
    // The pages needed are the count divided by 12, rounded up. Up to 12 items fit on one page and
    // need no page controls; 13 bring in the label and the first two buttons, 25 the third, and 42
    // need all four.
    struct Case {
        int count;
        bool page12AndLabel, page3, page4;
    };
    const Case cases[] = {
        {0, false, false, false}, {12, false, false, false}, {13, true, false, false},
        {25, true, true, false},  {42, true, true, true},    {48, true, true, true},
    };
    // One picker goes through all the counts, so controls hidden for a small count must come back
    // for a larger one.
    open(0);
    for (const Case& c : cases) {
        picker->setItemCount(c.count);
        EXPECT_EQ(!picker->pageButton(0)->isHidden(), c.page12AndLabel) << c.count;
        EXPECT_EQ(!picker->pageButton(1)->isHidden(), c.page12AndLabel) << c.count;
        EXPECT_EQ(!picker->pageLabel()->isHidden(), c.page12AndLabel) << c.count;
        EXPECT_EQ(!picker->pageButton(2)->isHidden(), c.page3) << c.count;
        EXPECT_EQ(!picker->pageButton(3)->isHidden(), c.page4) << c.count;
    }
}

TEST_F(ItemSelectTest, TitleAndItemOpenThePageWithTheItemInverse) {
    open(42);
    picker->setTitle("Set Param 1:", 30);
    EXPECT_STREQ(picker->itemLabel()->digiTitle(), "Set Param 1:");
    // Item 30 lies on page 30 / 12 = 2, at position 30 - 24 = 6, and the first button of that page
    // shows item 24.
    EXPECT_EQ(picker->pageIdx(), 2);
    EXPECT_EQ(invertedItems(), std::vector<int>{6});
    EXPECT_STREQ(picker->itemButton(0)->digiTitle(), "Item 24");
    for (int p = 0; p < ItemSelectViewController::kPages; ++p) EXPECT_EQ(picker->pageButton(p)->isInverse(), p == 2);

    // The last page holds items 36..41: six shown, the rest hidden and off.
    picker->page(3);
    for (int k = 0; k < ItemSelectViewController::kItemsPerPage; ++k) {
        EXPECT_EQ(picker->itemButton(k)->isHidden(), k >= 6) << k;
        EXPECT_EQ(picker->itemButton(k)->isEnabled(), k < 6) << k;
    }
    // Turning the page leaves item 30 chosen, but its position 6 on page 2 must not be marked on
    // page 3.
    EXPECT_TRUE(invertedItems().empty()) << "the chosen item is on another page";
}

TEST_F(ItemSelectTest, TouchesChooseAndOkOrCancelReport) {
    open(42);
    picker->setTitle("Set X Param:", 5);
    // Pages count from 0, so this is the second one, with items 12 to 23. Item 5 stays chosen
    // although it is no longer visible.
    tap(picker->pageButton(1));
    EXPECT_EQ(picker->pageIdx(), 1);
    EXPECT_EQ(picker->itemIdx(), 5) << "a page change chose an item";
    tap(picker->itemButton(9));
    // Button 9 of page 1 is item 12 + 9 = 21.
    EXPECT_EQ(picker->itemIdx(), 21);
    EXPECT_EQ(invertedItems(), std::vector<int>{9});

    tap(picker->cancelButton());
    EXPECT_EQ(picker->view()->superview(), nullptr);
    ASSERT_EQ(target.reports.size(), 1u);
    // Cancel reports the item chosen at that moment, 21, and not the 5 the picker was opened with.
    // Telling the two answers apart is left to the flag.
    EXPECT_EQ(target.reports[0], (RecordingPickerTarget::Report{false, 21}));

    // Closing took the view off the window but kept the picker's state. Once the view is back the
    // picker is still on page 1, so button 2 is item 14.
    screen.window.addSubview(picker->view());
    tap(picker->itemButton(2));
    tap(picker->okButton());
    EXPECT_EQ(picker->view()->superview(), nullptr);
    ASSERT_EQ(target.reports.size(), 2u);
    EXPECT_EQ(target.reports[1], (RecordingPickerTarget::Report{true, 14}));
}

// Items and counts from outside are limited to what the picker holds; a missing title or target
// shows empty buttons and reports to nobody.
TEST_F(ItemSelectTest, LimitsItemsAndCountsFromOutside) {
    struct Case {
        int count, item;
        int expectedCount, expectedItem, expectedPage;
    };
    // The count is held to 0..48, four pages of twelve, and the item to 0..count - 1. For count
    // 100 and item 60 that gives 48, 47 and page 47 / 12 = 3. An empty picker keeps item 0 and
    // page 0, not -1.
    const Case cases[] = {
        {42, -19, 42, 0, 0},  {42, 48, 42, 41, 3}, {42, 41, 42, 41, 3}, {48, 48, 48, 47, 3},
        {100, 60, 48, 47, 3}, {-5, 7, 0, 0, 0},    {0, -1, 0, 0, 0},    {13, 2147483647, 13, 12, 1},
    };
    open(0);
    for (const Case& c : cases) {
        // The count is set first because the item is limited by the count in force when the title
        // is set.
        picker->setItemCount(c.count);
        picker->setTitle("Set Dest:", c.item);
        EXPECT_EQ(picker->itemCount(), c.expectedCount) << c.count << ", " << c.item;
        EXPECT_EQ(picker->itemIdx(), c.expectedItem) << c.count << ", " << c.item;
        EXPECT_EQ(picker->pageIdx(), c.expectedPage) << c.count << ", " << c.item;
    }
    // A lower count takes a chosen item beyond it back to the last one.
    picker->setItemCount(42);
    picker->setTitle("Set Dest:", 40);
    // Item 40 was on page 3. With 11 items the last one is 10, so the page has to move back to 0
    // together with the item.
    picker->setItemCount(11);
    EXPECT_EQ(picker->itemIdx(), 10);
    EXPECT_EQ(picker->pageIdx(), 0);

    target.nullTitles = {3};
    // The picker cannot know that the target now answers differently, so it is told to fetch the
    // titles again.
    picker->updateController();
    EXPECT_STREQ(picker->itemButton(3)->digiTitle(), "");
    picker->setTarget(nullptr);
    picker->updateController();
    EXPECT_STREQ(picker->itemButton(0)->digiTitle(), "");
    // The recording target was detached above, so this cancel must get by with no target and add
    // nothing to the reports.
    picker->cancel();
    EXPECT_TRUE(target.reports.empty());
}

// A screen's file makes a list (woken: row 0 selected, touches on) and a picker by class name.
TEST_F(ItemSelectTest, ScreenFilesMakeTheListAndThePicker) {
    // The owner receives what the loader makes, matched by outlet name: the list from the view
    // tree and the picker from the separate objects section.
    struct Screen : ui::InterfaceOwner {
        std::shared_ptr<ListView> list;
        std::shared_ptr<ItemSelectViewController> picker;
        void declareConnections(ui::InterfaceConnections& c) override {
            c.outlet("listView", list);
            c.outlet("itemSelectViewController", picker);
        }
    } owner;
    const char* text = R"({
      "format": "orvo-interface", "version": 1,
      "view": { "class": "ScrollView", "frame": [0, 40, 480, 200], "subviews": [
        { "class": "ListView", "frame": [0, 0, 480, 200], "outlet": "listView" }
      ]},
      "objects": [
        { "class": "ItemSelectViewController", "interface": "ItemSelectView", "outlet": "itemSelectViewController" }
      ]
    })";
    const ui::InterfaceLoadResult result = ui::loadInterfaceText(text, "lists", &owner);
    ASSERT_TRUE(result.ok()) << result.error;
    ASSERT_TRUE(owner.list && owner.picker);
    EXPECT_EQ(owner.list->selIdx(), 0);
    EXPECT_TRUE(owner.list->isEnabled());
    // The picker knows its interface name from the screen's file, while its own view is requested
    // only on the next line.
    EXPECT_EQ(owner.picker->interfaceName(), "ItemSelectView");
    ASSERT_TRUE(owner.picker->view());
    EXPECT_TRUE(owner.picker->loadError().empty()) << owner.picker->loadError();
    ASSERT_TRUE(owner.picker->okButton());
    EXPECT_STREQ(owner.picker->okButton()->digiTitle(), "OK");
}

// ---- pictures of the picker

class ItemSelectSnapshot : public ItemSelectTest, public ::testing::WithParamInterface<ui::Idiom> {
protected:
    static constexpr float kScale = 2.0f;
    // The test framework sets the parameter before it constructs the fixture, so GetParam() can
    // already be used here to choose the idiom.
    ItemSelectSnapshot() : ItemSelectTest(GetParam(), kScale) {}
};

TEST_P(ItemSelectSnapshot, PickerOnTheDigitalBackground) {
    const bool tablet = GetParam() == ui::Idiom::Tablet;
    // The background is added before the picker is opened, so that the picker is drawn over it.
    screen.add(std::make_shared<ui::ImageView>(ui::Rect(Point{}, screen.window.size()),
                                               ui::Image::named(tablet ? "back_digi-iPad.png" : "back_digi.png")));
    // Over the digital panel: the phone's editor page, the tablet's right-hand frame.
    open(42, tablet ? Point{528, 45} : Point{0, 35});
    picker->setTitle("Set Param 1:", 30);
    // The snapshot and the pixel checks below read what was drawn, so rendering has to follow the
    // last change to the picker.
    screen.backend.render(true);
    std::filesystem::create_directories(ORVO_SCREENS_DIR);
    // The idiom in the name keeps the phone and tablet runs from overwriting each other, and the
    // suffix matches the scale of 2.
    const std::string file = std::string(ORVO_SCREENS_DIR) + "/ItemSelectView-" + ui::idiomName(GetParam()) + "@2x.png";
    ASSERT_TRUE(screen.backend.writeSnapshot(file)) << file;
    // A picture with real content takes more than this many bytes; a smaller file points to an
    // empty or broken one.
    EXPECT_GT(std::filesystem::file_size(file), 5000u);
    // The chosen item's panel is filled with the foreground colour; another's shows the ground.
    const auto panelCorner = [](const DigiButtonPtr& b) {
        const ui::Rect inner = b->innerRect();
        return b->convertPointToView(Point{inner.maxX() - 4, inner.maxY() - 3}, nullptr);
    };
    // Item 30 is at position 6 of its page. Its neighbour at position 5 is the counter-check:
    // without it, a screen filled with the foreground colour would pass.
    EXPECT_TRUE(
        test::showsColor(screen.backend.pixelAt(panelCorner(picker->itemButton(6))), DigiColor::foregroundColor()));
    EXPECT_FALSE(
        test::showsColor(screen.backend.pixelAt(panelCorner(picker->itemButton(5))), DigiColor::foregroundColor(), 40));
}

INSTANTIATE_TEST_SUITE_P(Idioms, ItemSelectSnapshot, ::testing::Values(ui::Idiom::Phone, ui::Idiom::Tablet),
                         [](const ::testing::TestParamInfo<ui::Idiom>& info) {
                             // The idiom's name becomes the end of the test's name, so a failure
                             // tells which layout broke.
                             return std::string(ui::idiomName(info.param));
                         });

}  // namespace
}  // namespace orvo::app
