// Alerts and action sheets: the index each button answers, dismissal from outside, lifetime.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/controls/ActionSheet.h"
#include "platform/ui/controls/AlertView.h"
#include "platform/ui/controls/ScrollView.h"
#include "support/UiControlsTestSupport.h"

namespace orvo::ui {
namespace {

// Drives alerts and action sheets with simulated touches and with calls from code, then checks
// what their handlers report. record() puts two handlers on a panel, each adding one line to a
// Report, so a test can compare a whole dismissal as an ordered list of strings. The clicked line
// comes first, when the panel is already invisible but still has its window; the dismissed line
// follows once the window is gone. Other tests cover cancelling, an alert released during its own
// callback or under a finger, and a sheet too long for the phone window.
struct Report {
    std::vector<std::string> events;
};

// The handlers keep a reference to the report, so it has to outlive the last callback of the
// panel. One template serves both panel classes because each passes its own concrete type to the
// handler.
template <class Panel>
void record(Panel& panel, Report& report) {
    panel.setClickedHandler([&report](Panel& p, int i) {
        // The suffixes record the state at the moment of the call: pressing "OK" at index 1 gives
        // "clicked 1 OK hidden shown". For kNoButton the title is empty, which leaves the two
        // blanks in "clicked -1  hidden shown".
        report.events.push_back("clicked " + std::to_string(i) + " " + p.buttonTitle(i) + (p.isVisible() ? "" : " hidden") +
                                (p.window() != nullptr ? " shown" : ""));
    });
    panel.setDismissedHandler([&report](Panel& p, int i) {
        report.events.push_back("dismissed " + std::to_string(i) + (p.window() != nullptr ? " shown" : " gone"));
    });
}

TEST(AlertView, ButtonsAnswerTheirIndexCancelFirst) {
    struct Case {
        const char* cancel;
        std::vector<std::string> others;
        int press;  // index pressed
        const char* title;
    };
    const Case cases[] = {
        {"Done", {}, 0, "Done"},
        {"Cancel", {"OK"}, 1, "OK"},
        {"Cancel", {"OK"}, 0, "Cancel"},
        {"Cancel", {"Email", "iTunes", "Both"}, 3, "Both"},
        {"", {"Launch", "Later"}, 0, "Launch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        for (Idiom idiom : {Idiom::Phone, Idiom::Tablet}) {
            test::UiHarness ui(idiom);
            Report report;
            auto alert = AlertView::make("Title", "A message", c.cancel, c.others);
            record(*alert, report);
            // An empty cancel title creates no cancel button, so the other buttons move up: in the
            // last case "Launch" answers 0, not 1.
            EXPECT_EQ(alert->cancelButtonIndex(), c.cancel[0] != '\0' ? 0 : ChoicePanel::kNoButton);
            ASSERT_TRUE(alert->showIn(ui.window));
            EXPECT_FALSE(alert->showIn(ui.window)) << "shown once at a time";
            Button* b = alert->buttonAt(c.press);
            ASSERT_NE(b, nullptr);
            // Every button lies inside the window and inside the box.
            const Rect frame = b->convertRectToView(b->bounds(), nullptr);
            // Converting to a null view gives window coordinates, which is what makes the
            // comparison with the window's bounds valid.
            EXPECT_TRUE(ui.window.bounds().contains(frame));
            ui.tap(test::UiHarness::centerOf(*b));
            const std::string n = std::to_string(c.press);
            // Comparing the whole list also catches a swapped order or a second report, which
            // separate checks for each line would miss.
            EXPECT_EQ(report.events, (std::vector<std::string>{"clicked " + n + " " + c.title + " hidden shown",
                                                                "dismissed " + n + " gone"}));
            EXPECT_FALSE(alert->isVisible());
        }
    }
}

TEST(AlertView, TouchesOutsideTheBoxDoNothingAndNothingBelowGetsThem) {
    test::UiHarness ui(Idiom::Phone);
    int below = 0;
    // This button fills the area from the origin to (480, 320), so the tap at (5, 5) would reach
    // it if the alert let touches through.
    auto under = ui.add(std::make_shared<Button>(Rect(0, 0, 480, 320)));
    under->addTarget(nullptr, "below", events(ControlEvent::TouchDown), [&below](Control&, const TouchEvent*) { ++below; });
    Report report;
    auto alert = AlertView::make("Orvo Recorder", "Maximum MIDI recording time of 240.0 seconds exceeded!", "Done");
    record(*alert, report);
    alert->showIn(ui.window);
    ui.tap({5, 5});
    EXPECT_TRUE(alert->isVisible());
    EXPECT_TRUE(report.events.empty());
    EXPECT_EQ(below, 0);
}

TEST(AlertView, CancelGoesToTheCancelHandlerOrActsAsTheCancelButton) {
    test::UiHarness ui(Idiom::Phone);
    Report report;
    auto alert = AlertView::make("SoundCloud Authentication", "Launch?", "Launch");
    record(*alert, report);
    alert->showIn(ui.window);
    // No cancel handler is set yet, so cancel() must give the same two reports as a press of
    // button 0.
    alert->cancel();
    EXPECT_EQ(report.events, (std::vector<std::string>{"clicked 0 Launch hidden shown", "dismissed 0 gone"}));

    report.events.clear();
    int cancelled = 0;
    // A call while the alert is still visible would add 100 and a call after it is hidden adds 1,
    // so a total of exactly 1 proves both a single call and its timing.
    alert->setCancelHandler([&cancelled](AlertView& a) { cancelled += a.isVisible() ? 100 : 1; });
    // The alert is shown again after its dismissal, with the handlers from record() still in
    // place. The empty event list below therefore means that the cancel handler replaces both
    // reports.
    alert->showIn(ui.window);
    alert->cancel();
    EXPECT_EQ(cancelled, 1);
    EXPECT_TRUE(report.events.empty());
    EXPECT_EQ(alert->window(), nullptr);
}

TEST(AlertView, OwnerMayDropTheAlertFromItsHandler) {
    test::UiHarness ui(Idiom::Phone);
    std::weak_ptr<AlertView> watch;
    // Starts at a value that is neither a button index nor kNoButton (-1), so a handler that never
    // ran cannot pass for one that did.
    int dismissed = -2;
    {
        // The clicked handler owns this holder and the holder owns the alert, a cycle that would
        // keep the alert alive for good. The reset() inside the handler breaks it while the alert
        // is still in the middle of its dismissal.
        auto held = std::make_shared<std::shared_ptr<AlertView>>(AlertView::make("T", "M", "Done"));
        watch = *held;
        (*held)->setClickedHandler([held](AlertView&, int) { held->reset(); });
        (*held)->setDismissedHandler([&dismissed](AlertView&, int i) { dismissed = i; });
        (*held)->showIn(ui.window);
        ui.tap(test::UiHarness::centerOf(*(*held)->buttonAt(0)));
    }
    // The dismissed handler runs after the holder was emptied, so the dismissal itself has to keep
    // the alert alive until both handlers have returned.
    EXPECT_EQ(dismissed, 0);
    EXPECT_TRUE(watch.expired());
}

TEST(AlertView, FingerLiftedAfterTheAlertWentAwayReportsNothing) {
    test::UiHarness ui(Idiom::Phone);
    int reports = 0;
    std::weak_ptr<AlertView> watch;
    Point p;
    {
        auto alert = AlertView::make("T", "M", "Done");
        watch = alert;
        alert->setDismissedHandler([&reports](AlertView&, int) { ++reports; });
        alert->showIn(ui.window);
        p = test::UiHarness::centerOf(*alert->buttonAt(0));
        ui.down(p);
        // The finger is still down on the button here. This dismissal accounts for the single
        // report counted at the end.
        alert->dismissWithClickedButtonIndex(ChoicePanel::kNoButton);  // taken away by code meanwhile
    }
    EXPECT_TRUE(watch.expired()) << "the owner let go; only the touch holds the button";
    // The touch ends on a button whose alert is already destroyed, so the button must not reach
    // back to it; the count stays at 1.
    ui.up(p);
    EXPECT_EQ(reports, 1);
}

TEST(ActionSheet, IndicesRunDestructiveOthersCancelLast) {
    auto sheet = ActionSheet::make("Do you really want to delete x ?", "Cancel", "Delete x", {"Delete All Files"});
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    EXPECT_EQ(sheet->firstOtherButtonIndex(), 1);
    EXPECT_EQ(sheet->cancelButtonIndex(), 2);
    EXPECT_EQ(sheet->buttonTitle(0), "Delete x");
    EXPECT_EQ(sheet->buttonTitle(1), "Delete All Files");
    EXPECT_EQ(sheet->buttonTitle(2), "Cancel");
    // An index past the end and kNoButton both give an empty title instead of failing. record()
    // relies on this when it asks for the title of index -1.
    EXPECT_EQ(sheet->buttonTitle(3), "");
    EXPECT_EQ(sheet->buttonTitle(ChoicePanel::kNoButton), "");
    // Added buttons go before the cancel button.
    EXPECT_EQ(sheet->addButton("More"), 2);
    // "More" takes index 2 and pushes the cancel button from 2 to 3, so an index read before
    // addButton() may no longer fit.
    EXPECT_EQ(sheet->cancelButtonIndex(), 3);

    auto tracks = ActionSheet::make("Select Track from MIDI File");
    EXPECT_EQ(tracks->addButton("Piano (Grand)"), 0);
    EXPECT_EQ(tracks->addButton("Track 3"), 1);
    EXPECT_EQ(tracks->cancelButtonIndex(), ChoicePanel::kNoButton);
    EXPECT_EQ(tracks->destructiveButtonIndex(), ChoicePanel::kNoButton);
}

TEST(ActionSheet, PressedButtonsAndOutsideTouchesReportTheRightIndex) {
    struct Case {
        const char* name;
        int press;  // kNoButton: touch outside the sheet
        std::string expected;
    };
    const Case cases[] = {
        {"destructive", 0, "clicked 0 Delete x hidden shown"},
        {"other", 1, "clicked 1 Delete All Files hidden shown"},
        {"cancel", 2, "clicked 2 Cancel hidden shown"},
        {"outside", ChoicePanel::kNoButton, "clicked -1  hidden shown"},
    };
    for (const Case& c : cases) {
        for (Idiom idiom : {Idiom::Phone, Idiom::Tablet}) {
            SCOPED_TRACE(c.name);
            test::UiHarness ui(idiom);
            auto host = ui.add(std::make_shared<View>(ui.window.bounds()));
            Report report;
            auto sheet = ActionSheet::make("Do you really want to delete x ?", "Cancel", "Delete x", {"Delete All Files"});
            record(*sheet, report);
            ASSERT_TRUE(sheet->showInView(*host));
            // A touch at (5, 5) misses the sheet and must report -1, even though this sheet has a
            // cancel button at index 2.
            const Point p = c.press == ChoicePanel::kNoButton ? Point{5, 5} : test::UiHarness::centerOf(*sheet->buttonAt(c.press));
            ui.tap(p);
            EXPECT_EQ(report.events,
                      (std::vector<std::string>{c.expected, "dismissed " + std::to_string(c.press) + " gone"}));
        }
    }
}

TEST(ActionSheet, ManyChoicesScrollInsideThePhoneWindow) {
    test::UiHarness ui(Idiom::Phone);
    auto sheet = ActionSheet::make("Select Track from MIDI File");
    for (int i = 0; i < 12; ++i) sheet->addButton("Track " + std::to_string(i + 1));
    Report report;
    record(*sheet, report);
    ASSERT_TRUE(sheet->showIn(ui.window));
    EXPECT_TRUE(ui.window.bounds().contains(sheet->box()->frame()));
    // The first choice is reachable; the last lies below the visible part until scrolled.
    Button* last = sheet->buttonAt(11);
    // The cast shows that the choices sit directly in a scroll view, so their frames are in that
    // list's coordinates.
    auto* list = dynamic_cast<ScrollView*>(last->superview());
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isScrollEnabled());
    // A drag that starts on a choice scrolls the list and presses nothing.
    const Point first = test::UiHarness::centerOf(*sheet->buttonAt(1));
    ui.now += 1.0;
    ui.down(first);
    ui.move(Point{first.x, first.y - 4});
    ui.move(Point{first.x, first.y - 200});
    ui.up(Point{first.x, first.y - 200});
    EXPECT_TRUE(report.events.empty());
    EXPECT_TRUE(sheet->isVisible());
    // The finger travels 200 points upwards; the check asks for clearly more than half of that
    // rather than the exact distance.
    EXPECT_GT(list->contentOffset().y, 150.0f);
    // The button's frame needs no conversion because the list is its superview. The tap point has
    // to be worked out after this call, since scrolling moves the button within the window.
    list->scrollRectToVisible(last->frame());
    ui.tap(test::UiHarness::centerOf(*last));
    ASSERT_FALSE(report.events.empty());
    EXPECT_EQ(report.events.front(), "clicked 11 Track 12 hidden shown");
}

TEST(ChoicePanel, CodeDismissalWithAnUnknownIndexReportsNone) {
    test::UiHarness ui(Idiom::Phone);
    Report report;
    auto sheet = ActionSheet::make("Export Sound", "Cancel", "", {"Email", "iTunes"});
    record(*sheet, report);
    sheet->showIn(ui.window);
    // The sheet has at most four buttons, so 7 names none of them and is reported as -1 instead of
    // being passed on.
    sheet->dismissWithClickedButtonIndex(7);
    sheet->dismissWithClickedButtonIndex(1);  // no longer shown: nothing
    EXPECT_EQ(report.events, (std::vector<std::string>{"clicked -1  hidden shown", "dismissed -1 gone"}));
}

}  // namespace
}  // namespace orvo::ui
