// The performance page, the keys page and its two panels on a prepared main screen: the knobs'
// bindings and MIDI controllers, the modulation wheel's target, the keyboard options and the
// arpeggiator panel's tap tempo.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "MainScreenRig.h"
#include "app/ArpSubviewController.h"
#include "app/DigiButton.h"
#include "app/KeyboardView.h"
#include "app/KeysSubviewController.h"
#include "app/KeysViewController.h"
#include "app/PerformViewController.h"
#include "app/ViewRegistration.h"
#include "engine/mod/OVArpeggioParams.h"
#include "support/MidiHandlerTestSupport.h"

namespace orvo::app {
namespace {

// The main screen with the pages registered, the settings shared as the application shares them.
class PagesRig : public MainScreenRig {
public:
    explicit PagesRig(ui::Idiom idiom = ui::Idiom::Phone, std::function<void(UserDefaults&)> settings = nullptr)
        : MainScreenRig(idiom, 1000, std::move(settings)) {
        rack.midiOut().addOut(&out);
    }
    // The capture output is taken off the rack here because this body runs before the member out
    // is destroyed and before the base class is torn down, so the rack never keeps a pointer to a
    // dead output.
    ~PagesRig() {
        rack.midiOut().removeOut(&out);
    }
    KeysViewController& keysPage() {
        main->showKeysView(nullptr);
        auto* page = dynamic_cast<KeysViewController*>(main->screen(Screen::Keys));
        EXPECT_NE(page, nullptr);
        return *page;
    }
    // Returns the stored unit value, not the displayed one; a tempo has to be scaled by the
    // caller.
    float arpParam(int32_t p) { return rack.getParam({p, kAutoPlayGroup, 0}); }

    miditest::CaptureOut out;
};

// ---- the arpeggiator panel's tap tempo

struct TapCase {
    const char* name;
    float startBpm;              // stored before the first tap (NaN: a damaged value)
    std::vector<double> taps;    // time stamps, seconds
    float bpm;                   // the tempo afterwards
};

class TapTempo : public ::testing::TestWithParam<TapCase> {};

// The tempo parameter holds 40 to 320 bpm as a unit value, (bpm - 40) / 280, so 120 bpm is stored
// as 80 / 280, about 0.286. A NaN start value passes through the scaling unchanged, so the panel
// itself has to cope with it.
TEST_P(TapTempo, MovesTheTempoHalfWayEachTapWithinItsRange) {
    const TapCase& c = GetParam();
    PagesRig rig;
    KeysViewController& keys = rig.keysPage();
    keys.showArpSubview();
    ArpSubviewController* arp = keys.arpSubviewController();
    ASSERT_NE(arp, nullptr);
    rig.rack.setParam({ArpSubviewController::kTempoParam, kAutoPlayGroup, 0},
                      std::isnan(c.startBpm) ? c.startBpm : (c.startBpm - 40.0f) / 280.0f);
    // Two taps dt seconds apart ask for 60 / dt bpm, and the tempo moves to the mean of the old
    // and the asked value. From 100, taps 1 s apart give (100 + 60) / 2 = 80. From 120, taps 0.1 s
    // apart give (120 + 600) / 2 = 360, which is held at 320.
    for (double t : c.taps) arp->tapAt(t);
    EXPECT_NEAR(arp->bpm(), c.bpm, 0.01f) << c.name;
    const float stored = rig.arpParam(ArpSubviewController::kTempoParam) * 280.0f + 40.0f;
    EXPECT_TRUE(std::isfinite(stored)) << c.name;
    // The stored value is compared when a tempo was tapped from a finite start; the NaN case asks
    // just for a finite parameter. The tolerance is wider than for bpm() because the value has
    // gone through the unit scale and back.
    if (c.taps.size() > 1 && std::isfinite(c.startBpm)) {
        EXPECT_NEAR(stored, c.bpm, 0.05f) << c.name;
    }
}

// The pause case shows that a long gap is not averaged in: 3 s would be 20 bpm and would pull 120
// down to 70. The tests are named by index because the case names contain spaces, which gtest does
// not accept in a test name; the readable name appears in the failure text.
INSTANTIATE_TEST_SUITE_P(
    Cases, TapTempo,
    ::testing::Values(TapCase{"half a second from 120 keeps 120", 120.0f, {10.0, 10.5, 11.0, 11.5}, 120.0f},
                      TapCase{"a pause of three seconds starts again", 120.0f, {10.0, 13.0}, 120.0f},
                      TapCase{"a tenth of a second goes half way to 600 and stops at 320", 120.0f, {10.0, 10.1}, 320.0f},
                      TapCase{"from 200, taps of 600 go to 320", 200.0f, {10.0, 10.1}, 320.0f},
                      TapCase{"from 100, one tap of 60 bpm gives 80", 100.0f, {10.0, 11.0}, 80.0f},
                      TapCase{"two taps with one time stamp are the fastest", 120.0f, {10.0, 10.0}, 320.0f},
                      TapCase{"a stored tempo that is not a number starts at 120", std::numeric_limits<float>::quiet_NaN(),
                              {10.0, 10.5}, 120.0f},
                      TapCase{"a clock that went back starts again", 120.0f, {10.0, 9.0}, 120.0f}),
    [](const ::testing::TestParamInfo<TapCase>& info) { return "Case" + std::to_string(info.index); });

TEST(ArpPanel, TransposerOnWhileTheDualKeyboardHoldsAChordPressesItsLowestNote) {
    PagesRig rig;
    KeysViewController& keys = rig.keysPage();
    keys.showArpSubview();
    ArpSubviewController* arp = keys.arpSubviewController();
    ASSERT_NE(arp, nullptr);
    rig.rack.setParam({kArpParamOn, kAutoPlayGroup, 0}, 1.0f);
    rig.main->updateKeyboards();
    // The arpeggio's chord is held on the performance keyboard in the main place.
    KeyboardView* perf = rig.main->perfKeysView();
    // Precondition of the swap checked below: the performance keyboard has to be in the main place
    // before the transposer is switched on.
    ASSERT_EQ(rig.main->keysView(), perf);
    for (int32_t n : {55, 59, 62}) perf->pressKey(n, KeySource::Screen);
    OrvoControl* transposer = arp->control(ArpSubviewController::kTransposeSlot);
    // The control is toggled until the parameter itself reads as on, so the test depends neither
    // on the transposer's start value nor on the number of steps to reach it.
    ASSERT_NE(transposer, nullptr);
    while (!transposerIsOn(rig.arpParam(kArpParamTranspose))) arp->toggleValueFrom(transposer);
    // The transposing keyboard takes the main place and starts from the chord's lowest note.
    EXPECT_EQ(rig.main->keysView(), rig.main->transKeysView());
    EXPECT_EQ(rig.main->dualKeysView(), perf);
    // Of the held chord 55, 59, 62 the lowest note is taken over as the pressed key, and 59 must
    // not come along. The view centre is compared too, so the new main keyboard shows the same
    // range as the old one.
    EXPECT_TRUE(rig.main->transKeysView()->isKeyDown(55));
    EXPECT_FALSE(rig.main->transKeysView()->isKeyDown(59));
    EXPECT_FLOAT_EQ(rig.main->transKeysView()->getVirtualCenter(), perf->getVirtualCenter());
}

// ---- the keys panel

TEST(KeysPanel, LegatoCyclesBothKeyboardsAndStoresTheModeUnlessTheArpeggiatorIsOn) {
    PagesRig rig;
    KeysSubviewController* panel = rig.keysPage().keysSubviewController();
    ASSERT_NE(panel, nullptr);
    // Three presses go once round the cycle, 0 to 1 to 2 and back to 0. The order relies on a
    // fresh rig starting in mode 0, and the panel has to keep both performers and the stored
    // setting in step at each press.
    for (int32_t mode : {1, 2, 0}) {
        panel->legato(nullptr);
        EXPECT_EQ(rig.rack.getPerformerMode(0), mode);
        EXPECT_EQ(rig.rack.getPerformerMode(1), mode);
        EXPECT_EQ(rig.defaults.getInt(kKeyboardModeKey), mode);
    }
    EXPECT_STREQ(panel->legatoButton()->digiTitle(), "Poly");
    // The cycle has ended in mode 0, so a press that still got through with the arpeggiator on
    // would show up as mode 1.
    rig.rack.setParam({kArpParamOn, kAutoPlayGroup, 0}, 1.0f);
    panel->legato(nullptr);
    EXPECT_EQ(rig.rack.getPerformerMode(0), 0) << "the arpeggiator keeps the play mode";
}

TEST(KeysPanel, VelocityAndLockGoToBothKeyboardsAndAreStored) {
    PagesRig rig;
    KeysSubviewController* panel = rig.keysPage().keysSubviewController();
    ASSERT_NE(panel, nullptr);
    // Velocity is compared with its value before the press, so the test holds for either default.
    // Lock and hold are expected to be on after one press, which needs a rig that starts with both
    // off.
    const bool velocity = rig.main->keysView()->useVelocity();
    panel->velo(nullptr);
    EXPECT_EQ(rig.main->keysView()->useVelocity(), !velocity);
    EXPECT_EQ(rig.main->dualKeysView()->useVelocity(), !velocity);
    EXPECT_EQ(rig.defaults.getBool(KeyboardView::kUseVelocityKey), !velocity);
    panel->lock(nullptr);
    EXPECT_TRUE(rig.main->keysView()->isLocked());
    EXPECT_TRUE(rig.main->dualKeysView()->isLocked());
    EXPECT_TRUE(rig.defaults.getBool(KeyboardView::kKeyboardLockKey));
    panel->hold(nullptr);
    EXPECT_TRUE(rig.main->keysView()->isHold());
    EXPECT_STREQ(panel->holdButton()->digiTitle(), "Hold");
    EXPECT_STREQ(panel->holdButton()->line2(), "On");
}

// ---- the performance page

TEST(PerformPage, KnobsOneToFourSendTheirControllersFiveToEightNone) {
    PagesRig rig(ui::Idiom::Tablet, [](UserDefaults& d) {
        // Masking 300 with 0xFF would give 44, a valid controller number, so the damage would go
        // unnoticed and knob 2 would send on a wrong controller.
        d.setInt("Perf2 Controller v2", 300);  // damaged: read as its default, 15 (never 300 & 0xFF)
    });
    PerformViewController page;
    page.setRack(&rig.rack);
    page.setMainViewController(rig.main.get());
    // The eight outlets are set before the view is asked for and before updateController(), so the
    // controls are in place when the page binds them.
    for (int32_t s = 0; s < 8; ++s) page.setControlOutlet(s, std::make_shared<OrvoControl>(ui::Rect{0, 0, 40, 40}));
    page.view();
    page.updateController();
    // Each knob gets a value of its own, 0.25 plus 0.05 per slot: knob 2 (slot 1) gets 0.30 and
    // knob 7 (slot 6) gets 0.55. A knob bound to another's parameter would therefore fail the
    // checks below.
    for (int32_t s = 0; s < 8; ++s) page.setValue(0.25f + 0.05f * static_cast<float>(s), page.control(s));
    // Controller messages are collected in the order they were sent, so the comparison also
    // catches a doubled message or a wrong order.
    std::vector<int32_t> sent;
    for (const auto& m : rig.out.sent())
        if (m.kind == 'c') sent.push_back(m.number);
    EXPECT_EQ(sent, (std::vector<int32_t>{14, 15, 16, 17}))
        << "knob 2's damaged controller is its default; knobs 5..8 send none";
    EXPECT_FLOAT_EQ(rig.rack.getParam({55, 0, 0}), 0.30f) << "knob 2 writes its parameter";
    EXPECT_FLOAT_EQ(rig.rack.getParam({60, 0, 0}), 0.55f) << "knob 7 writes Glide";
}

struct WheelCase {
    float reference;
    int32_t param;  // kUnbound: the wheel is not bound
    int32_t group;
};

TEST(PerformPage, TheModulationWheelFollowsItsCheckedReference) {
    // The expected pairs follow from the reference times 1000, where 500 and above means group 1:
    // 0.527 is 527, so parameter 27 of group 1, and 0.065 is parameter 65 of group 0. 0.9 would be
    // parameter 400, and it has to leave the wheel unbound, as do a negative value and NaN. The
    // group of an unbound case is not compared.
    const WheelCase cases[] = {{0.527f, 27, 1}, {0.065f, 65, 0}, {0.512f, 12, 1}, {0.015f, 15, 0},
                               {0.9f, ElementViewController::kUnbound, 0}, {-0.1f, ElementViewController::kUnbound, 0},
                               {std::numeric_limits<float>::quiet_NaN(), ElementViewController::kUnbound, 0}};
    PagesRig rig;
    PerformViewController page;
    page.setRack(&rig.rack);
    page.setMainViewController(rig.main.get());
    for (const WheelCase& c : cases) {
        // One page goes through all the cases, and updateController() makes it read the new
        // reference. The unbound cases come after bound ones, so they also prove that an old
        // binding is dropped.
        rig.rack.setParam({PerformViewController::kWheelParam, 0, 0}, c.reference);
        page.updateController();
        EXPECT_EQ(page.wheelParam(), c.param) << c.reference;
        if (c.param != ElementViewController::kUnbound) {
            EXPECT_EQ(page.wheelGroup(), c.group) << c.reference;
        }
    }
}

}  // namespace
}  // namespace orvo::app

namespace orvo::app {
namespace {

// ---- pictures of the pages (PNG files under reports/screens/ of the build tree)

class PagesSnapshot : public ::testing::TestWithParam<ui::Idiom> {
protected:
    // Has to agree with the "@2x" that snapshot() puts into the file names.
    static constexpr float kScale = 2.0f;
    void snapshot(test::PreparedMainScreen& rig, const std::string& file) {
        std::filesystem::create_directories(ORVO_SCREENS_DIR);
        // The screen is rendered before the picture is written, so that it shows the page just
        // opened. The idiom in the file name keeps the phone and tablet runs from overwriting each
        // other's pictures.
        rig.ui.backend.render(true);
        const std::string path = std::string(ORVO_SCREENS_DIR) + "/" + file + "-" + ui::idiomName(GetParam()) + "@2x.png";
        EXPECT_TRUE(rig.ui.backend.writeSnapshot(path)) << path;
    }
};

TEST_P(PagesSnapshot, PerformKeysArpAndXYPages) {
    // Declared before the rig, so the home folder outlives the main screen that uses its path.
    RigHome home;
    test::PreparedMainScreen rig(home.home.path(), GetParam(), kScale);
    ASSERT_TRUE(rig.error().empty()) << rig.error();
    MainViewController& main = *rig.main;
    // On the phone the pages are opened one after another, with the keys page last because the
    // checks below look it up. The tablet needs no such call: its keys page is already there.
    if (GetParam() == ui::Idiom::Phone) {
        main.showPerformView(nullptr);
        ASSERT_NE(main.screen(Screen::Perform), nullptr);
        EXPECT_TRUE(main.screen(Screen::Perform)->loadError().empty()) << main.screen(Screen::Perform)->loadError();
        snapshot(rig, "PerformView");
        main.showXYView(nullptr);
        snapshot(rig, "XYView");
        main.showKeysView(nullptr);
        snapshot(rig, "KeysView");
    }
    auto* keys = dynamic_cast<KeysViewController*>(main.screen(Screen::Keys));
    ASSERT_NE(keys, nullptr) << "the keys page (a permanent panel on the tablet)";
    EXPECT_TRUE(keys->loadError().empty()) << keys->loadError();
    ASSERT_NE(keys->keysSubviewController(), nullptr);
    EXPECT_TRUE(keys->keysSubviewController()->loadError().empty()) << keys->keysSubviewController()->loadError();
    snapshot(rig, "KeysSubview");
    keys->showArpSubview();
    ASSERT_NE(keys->arpSubviewController(), nullptr);
    EXPECT_TRUE(keys->arpSubviewController()->loadError().empty()) << keys->arpSubviewController()->loadError();
    snapshot(rig, "ArpSubview");
    // On the tablet both pages must exist without having been opened and must sit directly in the
    // main view.
    if (GetParam() == ui::Idiom::Tablet) {
        for (Screen s : {Screen::Perform, Screen::XY}) {
            ASSERT_NE(main.screen(s), nullptr);
            EXPECT_TRUE(main.screen(s)->loadError().empty()) << main.screen(s)->loadError();
            EXPECT_EQ(main.screen(s)->view()->superview(), main.view().get());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Idioms, PagesSnapshot, ::testing::Values(ui::Idiom::Phone, ui::Idiom::Tablet),
                         [](const ::testing::TestParamInfo<ui::Idiom>& info) { return std::string(ui::idiomName(info.param)); });

}  // namespace
}  // namespace orvo::app
