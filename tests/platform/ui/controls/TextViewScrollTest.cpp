// Text views and scroll views: appending with scrolling to the end, offsets, dragging.
#include <string>

#include <gtest/gtest.h>

#include "platform/ui/controls/Label.h"
#include "platform/ui/controls/ScrollView.h"
#include "platform/ui/controls/TextView.h"
#include "support/UiControlsTestSupport.h"

namespace orvo::ui {
namespace {

// Checks that text views lay out and scroll appended text, and that scroll views follow a dragging
// finger, limit their offset and clip. The text view tests share a fixture whose fixed-width
// measurer makes line counts and heights predictable; the scroll view tests build their own window
// and measure no text. In both, the visible part is described by a content offset, which the tests
// compare with content size and view size.
class TextViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        view = ui.add(std::make_shared<TextView>(Rect(0, 0, 216, 100)));  // 20 characters a line
    }
    test::FixedWidthMeasurer measurer;
    test::ScopedMeasurer scoped{measurer};
    test::UiHarness ui;
    std::shared_ptr<TextView> view;
};

TEST_F(TextViewTest, AppendAddsALineFeedAndScrollsToTheLastLine) {
    for (int i = 0; i < 20; ++i) view->appendText("line " + std::to_string(i));
    EXPECT_EQ(view->text().substr(0, 14), "line 0\nline 1\n");
    EXPECT_EQ(view->text().back(), '\n');
    // The line feed after the last entry does not start a 21st line.
    ASSERT_EQ(view->lines().size(), 20u);
    // 20 lines of 10 points with 8 points of inset above and below: 216 high.
    EXPECT_EQ(view->contentSize().height, 216.0f);
    // The largest offset that still fills the view: 116, which shows the content from 116 to 216.
    EXPECT_EQ(view->contentOffset().y, 216.0f - 100.0f);
    const Rect last = view->lineRect(19);
    EXPECT_TRUE(view->bounds().contains(last));
}

TEST_F(TextViewTest, IncrementalLayoutMatchesAFullOne) {
    view->setText("start of a paragraph that");
    // Continues the paragraph, so a line already laid out changes: "that" on the second line
    // becomes "that goes on and on", 19 of 20 characters.
    view->appendText(" goes on and on past one line");
    view->appendText("");
    view->appendText("end");
    const std::vector<TextLine> incremental = view->lines();
    TextView fresh(Rect(0, 0, 216, 100));
    // Takes the text from the first view, so both hold the same string however the appends built
    // it.
    fresh.setText(view->text());
    const std::vector<TextLine>& full = fresh.lines();
    ASSERT_EQ(incremental.size(), full.size());
    for (size_t i = 0; i < full.size(); ++i) {
        EXPECT_EQ(incremental[i].start, full[i].start) << i;
        EXPECT_EQ(incremental[i].length, full[i].length) << i;
    }
}

TEST_F(TextViewTest, ReplaceSetsTextWithALineFeedAndScrolls) {
    // Thirty lines are 316 points high with the insets, so the view is scrolled down before the
    // text is replaced; the single new line must bring the offset back to 0.
    for (int i = 0; i < 30; ++i) view->appendText("x");
    view->replaceText("only");
    EXPECT_EQ(view->text(), "only\n");
    EXPECT_EQ(view->lines().size(), 1u);
    EXPECT_EQ(view->contentOffset().y, 0.0f);
}

TEST(ScrollView, DragMovesWithTheFingerAndStopsAtTheEdges) {
    test::UiHarness ui;
    auto scroll = ui.add(std::make_shared<ScrollView>(Rect(100, 100, 200, 200)));
    scroll->setContentSize(Size(200, 500));
    // A label inside takes no touches: a drag that starts on it scrolls.
    auto row = std::make_shared<Label>(Rect(0, 0, 200, 25));
    scroll->addSubview(row);
    ui.down({150, 110});
    ui.move({150, 60});  // finger up 50 points: content moves up
    EXPECT_EQ(scroll->contentOffset(), Point(0, 50));
    EXPECT_TRUE(scroll->isDragging());
    // The finger is far outside the view, yet the drag goes on; the offset stops at 500 - 200 =
    // 300.
    ui.move({150, -900});
    EXPECT_EQ(scroll->contentOffset(), Point(0, 300)) << "stops at content height less the view's";
    ui.move({150, 2000});
    EXPECT_EQ(scroll->contentOffset(), Point(0, 0));
    ui.up({150, 2000});
    EXPECT_FALSE(scroll->isDragging());

    // Code may place the offset anywhere; rect scrolling stays within the content.
    scroll->setContentOffset(Point(0, 480));
    EXPECT_EQ(scroll->contentOffset(), Point(0, 480));
    // The rect lies above the visible part, so its top becomes the offset.
    scroll->scrollRectToVisible(Rect(0, 100, 10, 25));
    EXPECT_EQ(scroll->contentOffset(), Point(0, 100));
    // The rect ends at 475, below the visible 100 to 300, so the view moves just far enough: 475 -
    // 200 = 275.
    scroll->scrollRectToVisible(Rect(0, 450, 10, 25));
    EXPECT_EQ(scroll->contentOffset(), Point(0, 275));
    // Subviews are hit in content coordinates.
    scroll->setContentOffset(Point(0, 0));
    row->setUserInteractionEnabled(true);
    EXPECT_EQ(ui.window.hitTest({150, 110}), row.get());
    // The same window point is now at content height 110, below the row that ends at 25, so the
    // scroll view itself is hit.
    scroll->setContentOffset(Point(0, 100));
    EXPECT_EQ(ui.window.hitTest({150, 110}), scroll.get());
}

TEST(ScrollView, ClipsItsContentToItsFrame) {
    test::UiHarness ui;
    ui.window.setBackgroundColor(Color::black());
    auto scroll = ui.add(std::make_shared<ScrollView>(Rect(100, 100, 100, 100)));
    auto content = std::make_shared<View>(Rect(0, 0, 300, 300));
    content->setBackgroundColor(Color::white());
    scroll->addSubview(content);
    ui.backend.render(true);
    EXPECT_EQ(ui.backend.pixelAt({150, 150}).r, 255);
    // This point is inside the 300-point content but outside the scroll view's frame, so the
    // window's black must show.
    EXPECT_EQ(ui.backend.pixelAt({250, 250}).r, 0);
}

}  // namespace
}  // namespace orvo::ui
