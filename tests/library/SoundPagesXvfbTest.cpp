// The sound page and the save page in a real X window at both idioms, played by pointer gestures
// that xdotool sends to the SDL backend under a private Xvfb (the window and the gestures:
// support/XvfbPointerTest.h): a sound pressed in the grid, a bank stepped, a page chosen, and the
// save page's name entry begun and left by a touch beside the field.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/DigiButton.h"
#include "app/DigiField.h"
#include "app/ViewRegistration.h"
#include "engine/core/AudioBank.h"
#include "engine/mod/OVArpeggioParams.h"
#include "engine/synth/ProgramLayout.h"
#include "library/LibraryRegistration.h"
#include "library/SaveViewController.h"
#include "library/SoundViewController.h"
#include "platform/ui/controls/InterfaceRegistry.h"
#include "support/SynthRack.h"
#include "support/XvfbPointerTest.h"

namespace orvo::library {
namespace {

using test::Button;
using test::Gesture;
using ui::Point;

// Runs the two pages inside a live application. The page does not exist when a test starts:
// didFinishLaunching makes it by class name from the registry and ties it to the fixture's rack.
// The points to press are therefore functions, worked out when a gesture needs them. The rack's
// programs are titled by their own numbers, so a button's title tells which program it shows. The
// checks hang on the release gestures and read the page, and for the save page also the rack
// behind it.
constexpr AudioParamAddress kArpOn{kArpParamOn, kAutoPlayGroup, 0};


// A page of the registry in the window, on a synthesizer rack whose programs are named by number.
template <class Page>
class SoundPagesXvfbTest : public test::XvfbPointerTest, public ::testing::WithParamInterface<ui::Idiom> {
protected:
    SoundPagesXvfbTest(const char* title, const char* className) : XvfbPointerTest(title), className_(className) {
        // GetParam can be used in the constructor because gtest sets the parameter before it makes
        // the test object.
        idiom_ = GetParam();
        // The number runs on over all banks: with 32 programs to a bank, bank 2 starts at P64.
        for (int32_t p = 0; p < kNumBanks * kProgramsPerBank; ++p) synth.rack.saveEditsToBank(p, "P" + std::to_string(p), 0);
    }

    // Answers false when the registry gives no controller of type Page or the page reports a load
    // error. The classes are registered first because the controller is looked up by name, and the
    // rack is set before the view is asked for.
    bool didFinishLaunching(ui::Application& app, const ui::LaunchOptions&) override {
        ui::InterfaceRegistry& registry = ui::InterfaceRegistry::shared();
        app::registerAppBaseClasses(registry);
        app::registerAppControlsClasses(registry);
        registerLibraryClasses(registry);
        page = std::dynamic_pointer_cast<Page>(registry.makeController(className_));
        if (!page) return false;
        page->setRack(&synth.rack);
        app.window().addSubview(page->view());
        return page->loadError().empty();
    }

    // Declared before page, so the fixture lets go of the page while the rack it was given still
    // exists.
    test::SynthRack synth;
    std::shared_ptr<Page> page;

private:
    // Kept as a bare pointer, so the name must outlive the fixture, as the subclasses' string
    // literals do.
    const char* className_;
};

class SoundPageXvfbTest : public SoundPagesXvfbTest<SoundViewController> {
protected:
    SoundPageXvfbTest() : SoundPagesXvfbTest("OrvoSoundPageXvfbTest", "SoundViewController") {}
    // Row and column are captured by value, but page is read only at the call, since it is still
    // empty while the test lists its gestures.
    std::function<Point()> sound(int row, int column) {
        return centreOf([this, row, column] { return page->soundButton(row, column); });
    }
};

// The grid has four columns, so row 1, column 2 of the first page is sound 1 * 4 + 2 = 6. A page
// holds 12 sounds, so a bank of 32 fills three pages with 12, 12 and 8.
TEST_P(SoundPageXvfbTest, ASoundABankAndAPageArePressed) {
    const auto userPlus = centreOf([this] { return page->userBankSelect()->digiInc().get(); });
    const auto page3 = centreOf([this] { return page->pageButton(2); });
    play({
        Gesture{"press a sound", sound(1, 2), Button::Down, nullptr, nullptr},
        Gesture{"release it", sound(1, 2), Button::Up, nullptr,
                [this] {
                    EXPECT_EQ(page->soundIdx(), 6);
                    EXPECT_TRUE(page->soundButton(1, 2)->isInverse());
                }},
        Gesture{"press the user bank's +", userPlus, Button::Down, nullptr, nullptr},
        Gesture{"release it", userPlus, Button::Up, nullptr,
                [this] {
                    EXPECT_TRUE(page->isUserBank());
                    // Program 32, the first user slot, lies in bank 1, so the + has reached the
                    // second user bank, which starts at 2 * 32 = 64.
                    EXPECT_EQ(page->getBankIdx(), 2);
                    EXPECT_STREQ(page->soundButton(0, 0)->digiTitle(), "P64");
                    // This button now stands for program 64 + 6 = 70; the mark belongs to sound 6
                    // and must not stay with the position in the grid.
                    EXPECT_FALSE(page->soundButton(1, 2)->isInverse()) << "the marked sound is in bank 0";
                }},
        Gesture{"press page 3", page3, Button::Down, nullptr, nullptr},
        Gesture{"release it", page3, Button::Up, nullptr,
                [this] {
                    EXPECT_EQ(page->pageIdx(), 2);
                    // 64 + 2 * 12 + 7 = 95: the eighth and last sound of page 3, so the row below
                    // has nothing to show and is hidden.
                    EXPECT_STREQ(page->soundButton(1, 3)->digiTitle(), "P95");
                    EXPECT_TRUE(page->soundButton(2, 0)->isHidden());
                }},
        Gesture{"press its last sound", sound(1, 3), Button::Down, nullptr, nullptr},
        Gesture{"release it", sound(1, 3), Button::Up, nullptr, [this] { EXPECT_EQ(page->soundIdx(), 95); }},
    });
}

class SavePageXvfbTest : public SoundPagesXvfbTest<SaveViewController> {
protected:
    SavePageXvfbTest() : SoundPagesXvfbTest("OrvoSavePageXvfbTest", "SaveViewController") {}
};

// The arpeggiator is switched on along with the press, so the 0 read after the release shows that
// beginning the entry turned it off, and the 1 at the end that leaving the entry brought it back.
TEST_P(SavePageXvfbTest, TheNameEntryHoldsTheArpeggiatorOffUntilATouchBesideIt) {
    const auto save = centreOf([this] { return page->saveButton(); });
    // Given in the page's own coordinates and converted at each call, so the touch follows the
    // page to wherever the window has placed it.
    const auto beside = [this] { return page->view()->convertPointToView(Point{474.0f, 100.0f}, nullptr); };
    play({
        Gesture{"press Save", save, Button::Down, [this] { synth.rack.setParam(kArpOn, 1.0f); }, nullptr},
        Gesture{"release it", save, Button::Up, nullptr,
                [this] {
                    EXPECT_TRUE(page->digiField()->isEditing());
                    EXPECT_EQ(page->digiField()->text(), "P32") << "the first user slot";
                    EXPECT_EQ(synth.rack.getParam(kArpOn), 0.0f);
                }},
        Gesture{"press beside the field", beside, Button::Down, nullptr, nullptr},
        Gesture{"release", beside, Button::Up, nullptr,
                [this] {
                    EXPECT_FALSE(page->digiField()->isEditing());
                    EXPECT_EQ(page->digiField()->text(), "");
                    EXPECT_EQ(synth.rack.getParam(kArpOn), 1.0f);
                    EXPECT_EQ(synth.rack.getProgramTitle(32, 0), "P32") << "nothing saved";
                }},
    });
}

// Runs the suite once for each idiom. The returned text ends the test's name, so gtest needs it to
// be distinct and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Idioms, SoundPageXvfbTest, ::testing::Values(ui::Idiom::Phone, ui::Idiom::Tablet),
                         [](const ::testing::TestParamInfo<ui::Idiom>& info) { return std::string(ui::idiomName(info.param)); });
INSTANTIATE_TEST_SUITE_P(Idioms, SavePageXvfbTest, ::testing::Values(ui::Idiom::Phone, ui::Idiom::Tablet),
                         [](const ::testing::TestParamInfo<ui::Idiom>& info) { return std::string(ui::idiomName(info.param)); });

}  // namespace
}  // namespace orvo::library
