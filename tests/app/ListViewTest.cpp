// The row list: height and selection after a re-lay, touches, renaming, finding a name, the
// columns and the row stripes as drawn inside a scroll view.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/ListView.h"
#include "platform/ui/controls/ScrollView.h"
#include "support/UiControlsTestSupport.h"

namespace orvo::app {
namespace {

using ui::Point;
using ui::Rect;

std::vector<ListItemPtr> rows(int n) {
    std::vector<ListItemPtr> list;
    for (int i = 0; i < n; ++i) {
        list.push_back(std::make_shared<ListItem>("Take " + std::to_string(i), "0:1" + std::to_string(i), "WAV"));
    }
    return list;
}

// Records the end of a renaming.
struct RenameDelegate : ui::TextFieldDelegate {
    void textFieldDidEndEditing(ui::TextField& field) override { ended.push_back(field.text()); }
    std::vector<std::string> ended;
};

// A list in a phone-sized scroll view (480 x 200) on a black ground, at window (0, 40).
class ListViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto ground = screen.add(std::make_shared<ui::View>(Rect(0, 0, 480, 320)));
        ground->setBackgroundColor(ui::Color::black());
        scroll = screen.add(std::make_shared<ui::ScrollView>(Rect(0, 40, 480, 200)));
        list = std::make_shared<ListView>(Rect(0, 0, 480, 10));
        scroll->addSubview(list);
        // As the application wires it: the first responder turns the backend's text input on.
        screen.window.setTextInputHandler([this](bool active) { screen.backend.setTextInputActive(active); });
    }
    void show(int n, int selIdx) {
        list->setList(rows(n));
        list->setSelIdx(selIdx);
        list->updateList();
        scroll->setContentSize(list->frame().size);
    }
    // Window point of row r (in the middle of its name column), the list not scrolled.
    static Point rowPoint(int r) { return Point{100.0f, 40.0f + ListView::kRowHeight * static_cast<float>(r) + 12.0f}; }

    test::UiHarness screen{ui::Idiom::Phone};
    std::shared_ptr<ui::ScrollView> scroll;
    std::shared_ptr<ListView> list;
};

TEST_F(ListViewTest, UpdateListSizesTheViewAndMakesTheSelectionARow) {
    struct Case {
        int rows;
        int selIdx;
        int expectedSel;
        float expectedHeight;
    };
    const Case cases[] = {
        {5, -1, 4, 200.0f},    // none selected: the last row; short list: the scroll view's height
        {0, -1, -1, 200.0f},   // no rows: nothing selected
        {0, 3, -1, 200.0f},    // a row of the old list is gone
        {5, 7, 4, 200.0f},     // past the end: the last row
        {5, 2, 2, 200.0f},     // a row stays selected
        {20, 19, 19, 500.0f},  // 20 rows of 25 points
    };
    for (const Case& c : cases) {
        show(c.rows, c.selIdx);
        EXPECT_EQ(list->selIdx(), c.expectedSel) << c.rows << " rows, selIdx " << c.selIdx;
        EXPECT_EQ(list->frame(), Rect(0, 0, 480, c.expectedHeight)) << c.rows << " rows";
        EXPECT_EQ(list->nameViews().size(), static_cast<size_t>(c.rows));
        EXPECT_EQ(list->info1Views().size(), static_cast<size_t>(c.rows));
        EXPECT_EQ(list->info2Views().size(), static_cast<size_t>(c.rows));
        EXPECT_EQ(list->subviews().size(), static_cast<size_t>(3 * c.rows)) << "old row views were left behind";
    }
    // Without a superview the height is the rows' alone, 100 points without rows.
    ListView alone(Rect(0, 0, 300, 10));
    alone.updateList();
    EXPECT_EQ(alone.frame(), Rect(0, 0, 300, 100));
}

TEST_F(ListViewTest, RowsHoldTheirTextsInDisabledFields) {
    std::vector<ListItemPtr> list3 = rows(2);
    list3.push_back(nullptr);  // a missing row shows empty texts
    list->setList(list3);
    list->updateList();
    ASSERT_EQ(list->nameViews().size(), 3u);
    EXPECT_EQ(list->nameViews()[1]->text(), "Take 1");
    EXPECT_EQ(list->info1Views()[1]->text(), "0:11");
    EXPECT_EQ(list->info2Views()[1]->text(), "WAV");
    EXPECT_EQ(list->nameViews()[2]->text(), "");
    for (const auto& field : list->nameViews()) {
        EXPECT_FALSE(field->isEnabled());
        EXPECT_TRUE(field->enablesReturnKeyAutomatically());
        EXPECT_FALSE(field->autocorrection());
        EXPECT_FALSE(field->autocapitalization());
    }
}

TEST_F(ListViewTest, ColumnsAreMeasuredOnTheFirstRowOnly) {
    test::FixedWidthMeasurer measurer;  // 10 points a character
    test::ScopedMeasurer scoped(measurer);
    list->setList({std::make_shared<ListItem>("first", "abc", "12345"),
                   std::make_shared<ListItem>("second", "a much longer info", "longer still")});
    list->updateList();
    // s1 = 30, s2 = 50 on a width of 480.
    for (int r = 0; r < 2; ++r) {
        const float top = ListView::kRowHeight * static_cast<float>(r);
        EXPECT_EQ(list->info2Views()[r]->frame(), Rect(415, top, 60, 25)) << "row " << r;
        EXPECT_EQ(list->info1Views()[r]->frame(), Rect(370, top, 40, 25)) << "row " << r;
        EXPECT_EQ(list->nameViews()[r]->frame(), Rect(5, top + 4, 360, 21)) << "row " << r;
    }
}

TEST_F(ListViewTest, TouchesSelectRowsAndKeepTheSelectionBelowThem) {
    show(3, 0);
    screen.tap(rowPoint(2));
    EXPECT_EQ(list->selIdx(), 2);
    screen.tap(Point{100, 40 + 150});  // below the three rows
    EXPECT_EQ(list->selIdx(), 2);
    list->setEnabled(false);
    screen.tap(rowPoint(1));
    EXPECT_EQ(list->selIdx(), 2) << "a disabled list took the touch";
}

TEST_F(ListViewTest, RenamingTakesTheTypingUntilATouchBelowTheRows) {
    show(3, 1);
    RenameDelegate delegate;
    list->setSelectedEditable(&delegate);
    const ui::TextFieldPtr& field = list->nameViews()[1];
    ASSERT_TRUE(field->isFirstResponder());
    EXPECT_TRUE(screen.backend.isTextInputActive());
    screen.backend.typeText("b");
    EXPECT_EQ(field->text(), "Take 1b");

    screen.tap(Point{100, 40 + 150});
    EXPECT_EQ(list->selIdx(), 1);
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_FALSE(field->isEnabled());
    EXPECT_FALSE(screen.backend.isTextInputActive());
    EXPECT_EQ(delegate.ended, std::vector<std::string>{"Take 1b"});
    screen.backend.typeText("c");
    EXPECT_EQ(field->text(), "Take 1b") << "typing still reached the row";
}

TEST_F(ListViewTest, RenamingAnotherRowEndsOnTheFirstTouchElsewhere) {
    show(3, 0);
    list->setSelectedEditable(nullptr);
    screen.tap(Point{100, 40 + 62});  // on row 2's name: a disabled field lets the touch through
    EXPECT_EQ(list->selIdx(), 2);
    EXPECT_FALSE(list->nameViews()[0]->isEnabled());
    EXPECT_FALSE(list->nameViews()[0]->isFirstResponder());
}

TEST_F(ListViewTest, NoSelectionMeansNoNameAndNoRenaming) {
    for (int sel : {-1, 3, 99}) {
        show(3, 0);
        list->setSelIdx(sel);
        EXPECT_EQ(list->getSelectedName(), std::nullopt) << sel;
        list->setSelectedEditable(nullptr);
        list->finishEditSelected();
        for (const auto& field : list->nameViews()) EXPECT_FALSE(field->isEnabled()) << sel;
        EXPECT_EQ(screen.window.firstResponder(), nullptr) << sel;
    }
}

TEST_F(ListViewTest, SelectNameAnswersTheRowTop) {
    show(4, 0);
    EXPECT_FLOAT_EQ(list->selectName("Take 2"), 50.0f);
    EXPECT_EQ(list->selIdx(), 2);
    EXPECT_EQ(list->getSelectedName(), "Take 2");
    EXPECT_FLOAT_EQ(list->selectName("Take 9"), 0.0f);
    EXPECT_EQ(list->selIdx(), 2) << "an unknown name moved the selection";
}

// Stripes on black: even rows white at 0.2, odd rows at 0.1, the selected row blue at 0.3, also
// after scrolling (the list draws the rows in sight from its own drawing, not kept pixels).
TEST_F(ListViewTest, DrawsTheStripesOfTheRowsInSight) {
    show(40, 11);
    const auto stripe = [&](Point p) {
        screen.backend.render();
        return screen.backend.pixelAt(Point{477, p.y});
    };
    const ui::Rgba8 even = stripe(rowPoint(0));
    const ui::Rgba8 odd = stripe(rowPoint(1));
    EXPECT_NEAR(even.r, 51, 2);
    EXPECT_NEAR(odd.r, 26, 2);
    scroll->setContentOffset(Point{0, 250});  // row 10 at the top
    const ui::Rgba8 row10 = stripe(rowPoint(0));
    const ui::Rgba8 row11 = stripe(rowPoint(1));
    EXPECT_NEAR(row10.r, 51, 2);
    EXPECT_NEAR(row11.r, 15, 2);
    EXPECT_NEAR(row11.b, 77, 2);
    EXPECT_FALSE(list->keepsDrawing());
}

}  // namespace
}  // namespace orvo::app
