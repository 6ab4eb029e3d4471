// View controllers: loading on first use, a broken file, modal presentation and its calls.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/InterfaceRegistry.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/controls/ViewController.h"
#include "support/UiControlsTestSupport.h"

namespace orvo::ui {
namespace {

// Loads screens from interface files and checks when their views are made, what a malformed file
// leaves behind, and how one screen covers another and goes away again. The test screen writes its
// lifecycle calls, prefixed with its own name, into a journal owned by the fixture, so calls from
// two screens appear in one sequence. It holds that journal by reference, so the journal must
// outlive the screens. Interface folders have to be registered before a view is first asked for,
// because that is when its file is read.
class Screen : public ViewController, public test::PanelOutlets {
public:
    Screen(std::string name, std::vector<std::string>& journal, std::string who)
        : ViewController(std::move(name)), journal_(journal), who_(std::move(who)) {}

    int edits = 0;

    void declareConnections(InterfaceConnections& c) override {
        declare(c);
        // Counts presses that reach the action, which shows later whether a tap got through to
        // this screen.
        c.action("showEdit", [this](Control&) { ++edits; });
    }
    // Notes whether button1 is set at this moment, which proves that outlets are connected before
    // the call.
    void viewDidLoad() override { note(std::string("didLoad") + (button1 ? " with outlets" : " without outlets")); }
    void viewWillAppear(bool) override { note("willAppear"); }
    void viewDidAppear(bool) override { note("didAppear"); }
    void viewWillDisappear(bool) override { note("willDisappear"); }
    void viewDidDisappear(bool) override { note("didDisappear"); }

private:
    void note(const std::string& what) { journal_.push_back(who_ + " " + what); }
    std::vector<std::string>& journal_;
    std::string who_;
};

class ViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        InterfaceRegistry::shared().registerView<View>("AwakeProbe", "View");
        addInterfaceFolder(std::string(ORVO_TEST_DATA) + "/ui");
    }
    // The folder list is not part of the fixture, so without this it would carry over into the
    // next test.
    void TearDown() override { clearInterfaceFolders(); }
    std::vector<std::string> journal;
};

TEST_F(ViewControllerTest, ViewLoadsOnceOnFirstUseWithOutletsSet) {
    test::UiHarness ui(Idiom::Tablet);
    auto screen = std::make_shared<Screen>("Panel", journal, "main");
    EXPECT_FALSE(screen->isViewLoaded());
    const std::shared_ptr<View> view = screen->view();
    ASSERT_TRUE(view);
    // A second request returns the same view, and the single journal entry shows that nothing was
    // loaded twice.
    EXPECT_EQ(screen->view(), view);
    EXPECT_EQ(journal, (std::vector<std::string>{"main didLoad with outlets"}));
    EXPECT_TRUE(screen->loadError().empty());
    EXPECT_EQ(view->frame().width(), 1024.0f) << "the tablet variant";
    ASSERT_TRUE(screen->sub);
    EXPECT_EQ(screen->sub->view()->tag(), 7) << "a screen made along with the file loads its own file";
}

TEST_F(ViewControllerTest, BrokenFileGivesAnEmptyScreenAndKeepsTheError) {
    test::UiHarness ui(Idiom::Phone);
    auto screen = std::make_shared<Screen>("Malformed", journal, "main");
    const std::shared_ptr<View> view = screen->view();
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->subviews().empty());
    // Even after a failed load there is a view, empty and of the phone's size, and viewDidLoad
    // still runs.
    EXPECT_EQ(view->frame(), Rect(0, 0, 480, 320));
    EXPECT_NE(screen->loadError().find("Malformed.json"), std::string::npos);
    EXPECT_FALSE(screen->button1);
    EXPECT_EQ(journal, (std::vector<std::string>{"main didLoad without outlets"}));
}

TEST_F(ViewControllerTest, ModalPresentationCoversTheWindowAndReportsAppearance) {
    test::UiHarness ui(Idiom::Phone);
    auto main = std::make_shared<Screen>("Panel", journal, "main");
    main->addViewTo(ui.window.rootView());
    auto modal = std::make_shared<Screen>("Sub", journal, "modal");
    // Drops what main reported while loading. The modal screen is only constructed so far, so its
    // didLoad appears in the next sequence.
    journal.clear();

    ASSERT_TRUE(main->presentModalViewController(modal, true));
    EXPECT_EQ(main->modalViewController(), modal.get());
    EXPECT_EQ(modal->presentingViewController(), main.get());
    EXPECT_EQ(modal->view()->frame(), ui.window.bounds());
    EXPECT_EQ(modal->view()->window(), &ui.window);
    // Presenting loads the modal view first; the two "will" calls then come before the two "did"
    // calls, with main leaving before modal arrives and modal settled before main is reported
    // gone.
    EXPECT_EQ(journal, (std::vector<std::string>{"modal didLoad without outlets", "main willDisappear", "modal willAppear",
                                                 "modal didAppear", "main didDisappear"}));
    // Refused with false while another screen is shown.
    EXPECT_FALSE(main->presentModalViewController(std::make_shared<ViewController>(), false)) << "one at a time";

    // The modal screen takes the touches: the main screen's button below gets none.
    ui.tap(test::UiHarness::centerOf(*main->button1));
    EXPECT_EQ(main->edits, 0);

    journal.clear();
    // Called on the presented screen, it still clears the link on both sides and takes the modal
    // view out of the window.
    modal->dismissModalViewController(true);  // asked of the modal screen itself
    EXPECT_EQ(main->modalViewController(), nullptr);
    EXPECT_EQ(modal->presentingViewController(), nullptr);
    EXPECT_EQ(modal->view()->window(), nullptr);
    // The returning screen opens and closes the sequence, with both calls of the leaving one in
    // between.
    EXPECT_EQ(journal, (std::vector<std::string>{"main willAppear", "modal willDisappear", "modal didDisappear",
                                                 "main didAppear"}));
    // The same tap that was blocked above now reaches the button, so main was usable again without
    // being reloaded.
    ui.tap(test::UiHarness::centerOf(*main->button1));
    EXPECT_EQ(main->edits, 1);
    main->dismissModalViewController(false);  // nothing shown: nothing happens
}

}  // namespace
}  // namespace orvo::ui
