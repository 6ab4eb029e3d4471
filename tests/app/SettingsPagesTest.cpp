// The settings screen on a prepared main screen with its real rack and factory bank, and the
// platform MIDI handler on the fake MIDI service: targets shown and assigned through the picker,
// the controller map they make, unison and tuning steps and their bounds, the MIDI channel and
// controllers, damaged settings and programs, a restart, and pictures of every page at both
// idioms (PNG files under reports/screens/ of the build tree).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include "SettingsRig.h"
#include "app/MainSettings.h"
#include "app/OrvoDigiControl.h"
#include "engine/core/AudioEvent.h"
#include "engine/mod/OVSynthParams.h"
#include "platform/base/UserDefaults.h"

namespace orvo::app {
namespace {

using Unison = PitchSettingsViewController::Unison;

// The menu positions double as indexes into the titles array of the first test, so that array must
// list its names in the order of these constants.
constexpr int32_t kPitch = SettingsViewController::kPitchItem;
constexpr int32_t kPerf = SettingsViewController::kPerfItem;
constexpr int32_t kWheels = SettingsViewController::kWheelsItem;
constexpr int32_t kXY = SettingsViewController::kXYItem;
constexpr int32_t kEnv = SettingsViewController::kEnvItem;
constexpr int32_t kMidi = SettingsViewController::kMidiItem;

// A null button or a null title comes back as an empty string, so a missing control fails as a
// readable mismatch instead of a crash.
std::string title(const DigiButton* b) { return b != nullptr && b->digiTitle() != nullptr ? b->digiTitle() : ""; }
// Asks the select's target for its text now, where title() on digiLabel() reads what the label
// already holds. That suits tests that call incValue or decValue directly instead of tapping.
std::string text(DigiSelect* s) { return s != nullptr && s->target() != nullptr ? s->target()->getValueString(s) : ""; }

// ---- the screen

TEST(SettingsScreen, OpensOnThePitchPageAndSwitchesPagesByItsMenu) {
    SettingsRig rig;
    SettingsViewController& s = rig.settings();
    ASSERT_TRUE(s.loadError().empty()) << s.loadError();
    const char* titles[] = {"Pitch", "Perf", "Wheels", "XY", "Env", "MIDI"};
    for (int32_t i = 0; i < SettingsViewController::kMenuItems; ++i) EXPECT_EQ(title(s.menuButton(i)), titles[i]);
    EXPECT_NE(dynamic_cast<PitchSettingsViewController*>(s.lastViewController()), nullptr);
    // The page open at the start is Pitch, so the walk begins elsewhere and goes backwards. The
    // second kMidi returns to a page that was already made and then left, which has to be put back
    // under the screen's view.
    for (int32_t i : {kMidi, kEnv, kXY, kWheels, kPerf, kPitch, kMidi}) {
        SCOPED_TRACE(titles[i]);
        rig.tap(s.menuButton(i));
        SettingsSubviewController* page = s.lastViewController();
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(page->loadError().empty()) << page->loadError();
        EXPECT_EQ(page, s.subview(i)) << "each page is made once and kept";
        EXPECT_EQ(page->view()->superview(), s.view().get());
        EXPECT_FLOAT_EQ(page->view()->frame().origin.y, SettingsViewController::kSubviewY);
        EXPECT_TRUE(s.view()->bounds().contains(page->view()->frame()));
        int shown = 0;
        for (int32_t k = 0; k < SettingsViewController::kMenuItems; ++k) {
            EXPECT_EQ(s.menuButton(k)->isInverse(), k == i);
            // Pages not yet visited may be null or have no view loaded, so both are checked before
            // the superview is read.
            if (s.subview(k) != nullptr && s.subview(k)->isViewLoaded() && s.subview(k)->view()->superview()) ++shown;
        }
        EXPECT_EQ(shown, 1) << "one page at a time";
    }
}

// ---- targets shown

// The picker's items are the parameters' file keys, in the table's order.
TEST(SettingsTargets, ThePickerOffersTheAssignableParametersByKey) {
    // The positions matter beyond this test: others choose items by number, such as 2 for
    // DelayMix, 5 for ChorusSpeed and 20 for Lfo1Frequence, and expect 16 for VcfCutOff and 41 for
    // Env1Release. Inserting a key shifts those numbers. Too few keys would leave null entries at
    // the end, which the string comparison reports.
    const char* keys[kPerfParamCount] = {
        "SynthVolume",   "SynthPan",      "DelayMix",      "DelayLeft",     "DelayRight",   "ChorusSpeed",
        "ChorusDepth",   "DistortionDrive", "DistortionDryWet", "Osc1Pitch", "Osc1PW",       "Osc2Pitch",
        "OscFM",         "OscRing",       "OscMix",        "NoiseVol",      "VcfCutOff",    "VcfResonance",
        "Env2Attack",    "Env2Release",   "Lfo1Frequence", "Lfo1Osc1Mod",   "Lfo1Osc2Mod",  "Lfo1PW1Mod",
        "Lfo1CutOffMod", "Lfo1AmpMod",    "Lfo1PanMod",    "Lfo2Frequence", "Lfo2Osc12Mod", "Lfo2FMMod",
        "Lfo2RingMod",   "Lfo2OscMixMod", "Lfo2NoiseMod",  "Lfo2CutOffMod", "Env3Attack",   "Env3Release",
        "Env3Osc1Mod",   "Env3Osc2Mod",   "Env3NoiseMod",  "Env3FMMod",     "Env1Attack",   "Env1Release"};
    SettingsRig rig;
    PerfSettingsViewController& perf = rig.page<PerfSettingsViewController>(kPerf);
    for (int item = 0; item < kPerfParamCount; ++item) {
        EXPECT_STREQ(perf.getTitleForItem(item, nullptr), keys[item]) << item;
        // Looks the parameter and group pair up again and expects the same position. A pair listed
        // twice would fail here, since one lookup cannot answer with two positions.
        EXPECT_EQ(SettingsSubviewController::findParamIdx(OVperfParamIdx[static_cast<size_t>(item)],
                                                          OVperfGroupIdx[static_cast<size_t>(item)]),
                  item);
    }
    // Both ends of the range are probed: one past the last item and one before the first give
    // null, not a neighbouring key.
    EXPECT_EQ(perf.getTitleForItem(kPerfParamCount, nullptr), nullptr);
    EXPECT_EQ(perf.getTitleForItem(-1, nullptr), nullptr);
}

TEST(SettingsTargets, TheDefaultsShowTheirKeys) {
    SettingsRig rig;
    // The wheel and the pad take their targets from the program, so these are first set to the
    // default references. The four knobs take theirs from the settings and need no such step.
    rig.useDefaultTargets();
    EXPECT_EQ(title(rig.page<WheelsSettingsViewController>(kWheels).wheelButton()), "VcfCutOff");
    XYSettingsViewController& xy = rig.page<XYSettingsViewController>(kXY);
    EXPECT_EQ(title(xy.xButton()), "Osc1Pitch");
    EXPECT_EQ(title(xy.yButton()), "Osc2Pitch");
    PerfSettingsViewController& perf = rig.page<PerfSettingsViewController>(kPerf);
    const char* keys[] = {"VcfCutOff", "Env1Attack", "Env1Release", "DelayMix"};
    // Knobs count from 1 in the page's methods and labels, while the key arrays count from 0,
    // hence n - 1.
    for (int32_t n = 1; n <= 4; ++n) {
        EXPECT_EQ(title(perf.perfButton(n)), keys[n - 1]);
        EXPECT_EQ(title(perf.perfLabel(n)), "Perf Param " + std::to_string(n) + ":");
    }
}

// A program or a settings file from outside: targets that name no parameter show a dash, open
// the picker on its first item and are not mapped.
struct BadTarget {
    // Becomes the suffix of the test's name, so it has to be unique within the suite and made of
    // letters, digits or underscores.
    const char* name;
    float reference;  // the wheel's and the pad's coded references
    int32_t param;    // the first knob's stored parameter and group
    // Group 0 holds the voice parameters and group 1 the master ones.
    int32_t group;
};

class SettingsBadTargets : public ::testing::TestWithParam<BadTarget> {};

TEST_P(SettingsBadTargets, ShowADashOpenTheFirstItemAndMapNothing) {
    const BadTarget& c = GetParam();
    // The knob's bad pair goes in through the settings callback, while the references of the wheel
    // and the pad are written into the program afterwards, because the two kinds of target are
    // kept in different places.
    SettingsRig rig(ui::Idiom::Phone, [&](UserDefaults& d) {
        d.setInt(kPerformanceParameterKeys[0], c.param);
        d.setInt(kPerformanceGroupKeys[0], c.group);
    });
    for (int32_t p : {kVoiceParamWheelParam, kVoiceParamXParam, kVoiceParamYParam}) rig.setVoice(p, c.reference);
    // The values above were written straight into the rack and not through a page, so the map is
    // rebuilt here before it is examined.
    OrvoMidiHandler::refreshMappings(rig.rack, *rig.main);
    EXPECT_FALSE(MidiHandler::isMapped(OrvoMidiHandler::kWheelController));
    // 12 and 13 are the default controllers of the pad's X and Y, and 14 is the first knob's: the
    // knobs follow one another, the third being on 16.
    EXPECT_FALSE(MidiHandler::isMapped(12));
    EXPECT_FALSE(MidiHandler::isMapped(13));
    EXPECT_FALSE(MidiHandler::isMapped(14));

    WheelsSettingsViewController& wheels = rig.page<WheelsSettingsViewController>(kWheels);
    EXPECT_EQ(title(wheels.wheelButton()), SettingsSubviewController::kNoTarget);
    rig.tap(wheels.wheelButton());
    ASSERT_NE(wheels.itemSelectViewController(), nullptr);
    EXPECT_EQ(wheels.itemSelectViewController()->itemIdx(), 0);
    // The picker has to be closed before the next page is opened. It hides the menu buttons, and
    // rig.page() goes through tap(), which fails on a hidden view.
    rig.tap(wheels.itemSelectViewController()->cancelButton().get());

    XYSettingsViewController& xy = rig.page<XYSettingsViewController>(kXY);
    EXPECT_EQ(title(xy.xButton()), SettingsSubviewController::kNoTarget);
    EXPECT_EQ(title(xy.yButton()), SettingsSubviewController::kNoTarget);

    PerfSettingsViewController& perf = rig.page<PerfSettingsViewController>(kPerf);
    EXPECT_EQ(title(perf.perfButton(1)), SettingsSubviewController::kNoTarget);
    rig.tap(perf.perfButton(1));
    ASSERT_NE(perf.itemSelectViewController(), nullptr);
    EXPECT_EQ(perf.itemSelectViewController()->itemIdx(), 0);
}

// Parameter 7 is DelayMix in group 1, so in the two cases that use 7 it is the group, 2 or
// 1000000, that makes the pair name nothing. The other three use a parameter number outside its
// group. The not-a-number and infinite references check that decoding copes with values that have
// no integer form.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsBadTargets,
    ::testing::Values(BadTarget{"PastTheMasterGroup", 0.9f, 400, 1}, BadTarget{"Negative", -0.2f, -3, 0},
                      BadTarget{"NotANumber", std::numeric_limits<float>::quiet_NaN(), 7, 2},
                      BadTarget{"Infinite", std::numeric_limits<float>::infinity(), 7, 1000000},
                      BadTarget{"PastTheVoiceGroup", 0.4f, 143, 0}),
    [](const ::testing::TestParamInfo<BadTarget>& info) { return std::string(info.param.name); });

TEST(SettingsTargets, AnAssignmentOutsideTheTableShowsItsKeyAndOpensTheFirstItem) {
    // Parameter 99 of the voice exists but is not offered.
    SettingsRig rig(ui::Idiom::Phone, [](UserDefaults& d) { d.setInt(kPerformanceParameterKeys[1], 99); });
    // The program keeps a target as one float, so the pair is packed by encodeParamRef, while the
    // settings above hold the parameter and the group as separate integers.
    rig.setVoice(kVoiceParamWheelParam, encodeParamRef(99, kVoiceGroup));
    PerfSettingsViewController& perf = rig.page<PerfSettingsViewController>(kPerf);
    // The expected text comes from the rack, because the picker's table has no key for this
    // parameter.
    EXPECT_EQ(title(perf.perfButton(2)), rig.rack.getName({99, kVoiceGroup, 0}));
    rig.tap(perf.perfButton(2));
    // With no row for parameter 99 the picker has nothing to mark as current and falls back to
    // item 0. Cancelling then keeps the assignment, as the wheel's page shows for the same
    // parameter below.
    EXPECT_EQ(perf.itemSelectViewController()->itemIdx(), 0);
    rig.tap(perf.itemSelectViewController()->cancelButton().get());
    WheelsSettingsViewController& wheels = rig.page<WheelsSettingsViewController>(kWheels);
    EXPECT_EQ(title(wheels.wheelButton()), rig.rack.getName({99, kVoiceGroup, 0}));
}

// ---- assignments through the picker

TEST(SettingsAssign, WheelItemTwoStoresItsReferenceAndMapsTheModWheel) {
    SettingsRig rig;
    rig.useDefaultTargets();
    WheelsSettingsViewController& wheels = rig.page<WheelsSettingsViewController>(kWheels);
    rig.tap(wheels.wheelButton());
    ASSERT_TRUE(wheels.isPickerOpen());
    // The picker opens on the current target, which is the default reference set by
    // useDefaultTargets() and stands at position 16 of the table.
    EXPECT_EQ(wheels.itemSelectViewController()->itemIdx(), 16) << "VcfCutOff";
    EXPECT_TRUE(wheels.wheelButton()->isHidden());
    EXPECT_TRUE(wheels.control(WheelsSettingsViewController::kBendSlot)->isHidden());
    EXPECT_TRUE(rig.settings().menuButton(0)->isHidden()) << "the picker covers the screen";
    // No refreshMappings call follows in this test, so the program value, the button's title and
    // the map checked below must all result from pressing OK.
    rig.choose(wheels, 2, true);
    EXPECT_FALSE(wheels.isPickerOpen());
    // The reference 0.507 stands for parameter 7 of group 1, the same pair that the map is
    // expected to hold for the wheel at the end of this test.
    EXPECT_FLOAT_EQ(rig.voice(kVoiceParamWheelParam), 0.507f);
    EXPECT_EQ(title(wheels.wheelButton()), "DelayMix");
    EXPECT_FALSE(wheels.wheelButton()->isHidden());
    EXPECT_FALSE(rig.settings().menuButton(0)->isHidden());
    EXPECT_FLOAT_EQ(wheels.view()->frame().origin.y, SettingsViewController::kSubviewY);
    // Controller 1 is the modulation wheel in the MIDI standard.
    ASSERT_TRUE(MidiHandler::isMapped(1));
    EXPECT_EQ(MidiHandler::mappedParam(1), 7);
    EXPECT_EQ(MidiHandler::mappedGroup(1), 1);
}

TEST(SettingsAssign, AKnobsChoiceIsStoredAndMappedToItsController) {
    SettingsRig rig;
    PerfSettingsViewController& perf = rig.page<PerfSettingsViewController>(kPerf);
    rig.tap(perf.perfButton(3));
    EXPECT_EQ(perf.perfIdx(), 3);
    // The knob still has its default target here, since the rig was built without changing any
    // settings.
    EXPECT_EQ(perf.itemSelectViewController()->itemIdx(), 41) << "Env1Release";
    rig.choose(perf, 5, true);  // ChorusSpeed, master 12
    // Knob 3 is stored under index 2 of the key arrays. Its parameter and group are two separate
    // settings, and both must change together or the pair would name something else.
    EXPECT_EQ(rig.defaults.getInt(kPerformanceParameterKeys[2]), 12);
    EXPECT_EQ(rig.defaults.getInt(kPerformanceGroupKeys[2]), 1);
    EXPECT_EQ(title(perf.perfButton(3)), "ChorusSpeed");
    // The knobs' default controllers start at 14, so knob 3 answers to 14 + 2 = 16.
    ASSERT_TRUE(MidiHandler::isMapped(16));
    EXPECT_EQ(MidiHandler::mappedParam(16), 12);
    EXPECT_EQ(MidiHandler::mappedGroup(16), 1);
}

// Cancel on each picker page leaves programs, settings and the map as they were.
TEST(SettingsAssign, CancelChangesNothing) {
    SettingsRig rig;
    rig.useDefaultTargets();
    const std::string before = rig.rack.getCoding(0);
    // Flattens the four knobs' pairs into one string, so that a single comparison covers them all
    // and a failure prints both states.
    const auto stored = [&] {
        std::string s;
        for (size_t k = 0; k < 4; ++k)
            s += std::to_string(rig.defaults.getInt(kPerformanceParameterKeys[k])) + "/" +
                 std::to_string(rig.defaults.getInt(kPerformanceGroupKeys[k])) + " ";
        return s;
    };
    // Walks all 128 controller numbers, so an extra mapping shows up as well as a changed one. An
    // entry reads controller:parameter/group, for instance "1:7/1 " for a wheel set to DelayMix.
    const auto map = [] {
        std::string s;
        for (int32_t c = 0; c < 128; ++c)
            if (MidiHandler::isMapped(c))
                s += std::to_string(c) + ":" + std::to_string(MidiHandler::mappedParam(c)) + "/" +
                     std::to_string(MidiHandler::mappedGroup(c)) + " ";
        return s;
    };
    // Both are taken before a picker is opened, so a change made by opening one would be noticed
    // as well as one made by Cancel.
    const std::string settingsBefore = stored(), mapBefore = map();
    PerfSettingsViewController& perf = rig.page<PerfSettingsViewController>(kPerf);
    rig.tap(perf.perfButton(1));
    // Item 3 is DelayLeft, which is none of the three current targets, so each Cancel discards a
    // real choice and not a repeat of the present one.
    rig.choose(perf, 3, false);
    WheelsSettingsViewController& wheels = rig.page<WheelsSettingsViewController>(kWheels);
    rig.tap(wheels.wheelButton());
    rig.choose(wheels, 3, false);
    XYSettingsViewController& xy = rig.page<XYSettingsViewController>(kXY);
    rig.tap(xy.yButton());
    rig.choose(xy, 3, false);
    EXPECT_EQ(rig.rack.getCoding(0), before);
    EXPECT_EQ(stored(), settingsBefore);
    EXPECT_EQ(map(), mapBefore);
    // These references are still good after switching pages, because the screen keeps the pages it
    // has made.
    EXPECT_EQ(title(perf.perfButton(1)), "VcfCutOff");
    EXPECT_EQ(title(wheels.wheelButton()), "VcfCutOff");
    EXPECT_EQ(title(xy.yButton()), "Osc2Pitch");
    EXPECT_FALSE(xy.xButton()->isHidden());
    EXPECT_FALSE(rig.settings().menuButton(kXY)->isHidden());
}

// The pad's X controller raised onto the Y one's: incoming 13 moves only the Y target, whose
// mapping is made after the X one's.
TEST(SettingsMidi, RaisingXOntoYsControllerLeavesItToY) {
    SettingsRig rig;
    rig.useDefaultTargets();
    MidiSettingsViewController& midi = rig.page<MidiSettingsViewController>(kMidi);
    // The selects are numbered with the four knobs on 1 to 4, the pad's X on 5 and its Y on 6. The
    // channel has its own constant.
    DigiSelect* x = midi.select(5);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(text(x), "C12 : X");
    EXPECT_EQ(text(midi.select(6)), "C13 : Y");
    rig.tap(x->digiInc().get());
    EXPECT_EQ(title(x->digiLabel().get()), "C13 : X");
    EXPECT_EQ(rig.defaults.getInt(kXControllerKey), 13);
    // The old number must be released when X moves, or controller 12 would go on driving the X
    // target.
    EXPECT_FALSE(MidiHandler::isMapped(12));
    // Osc1Pitch is the default X target and Osc2Pitch the default Y one. The value is remembered
    // so that a message reaching both targets would be caught.
    const float xBefore = rig.voice(kVoiceParamOsc1Pitch);
    rig.sendController(13, 100);
    // The 7-bit controller value is scaled to 0..1, so 100 becomes 100 / 127, about 0.787.
    EXPECT_FLOAT_EQ(rig.voice(kVoiceParamOsc2Pitch), 100.0f / 127.0f);
    EXPECT_FLOAT_EQ(rig.voice(kVoiceParamOsc1Pitch), xBefore);
}

TEST(SettingsMidi, ControllerNumbersStopAtTheirBounds) {
    // Controller numbers run from 0 to 31. The first two knobs start on the two ends, so a single
    // step outwards is enough to test each bound.
    SettingsRig rig(ui::Idiom::Phone, [](UserDefaults& d) {
        d.setInt(kPerformanceControllerKeys[0], 0);
        d.setInt(kPerformanceControllerKeys[1], 31);
    });
    MidiSettingsViewController& midi = rig.page<MidiSettingsViewController>(kMidi);
    // The steps are called directly on the page, which is the target of the selects, so no taps
    // are involved.
    midi.decValue(midi.select(1));
    midi.incValue(midi.select(2));
    EXPECT_EQ(rig.defaults.getInt(kPerformanceControllerKeys[0]), 0);
    EXPECT_EQ(rig.defaults.getInt(kPerformanceControllerKeys[1]), 31);
    EXPECT_EQ(text(midi.select(1)), "C0 : Perf1");
    EXPECT_EQ(text(midi.select(2)), "C31 : Perf2");
}

TEST(SettingsMidi, ChannelZeroIsOmniForEveryHandler) {
    SettingsRig rig;
    // A second registered handler shows that a channel change reaches the whole list and not just
    // the handler made by the rig.
    MidiHandler second(rig.rack, nullptr);
    ASSERT_TRUE(MidiHandler::addHandler(&second));
    MidiSettingsViewController& midi = rig.page<MidiSettingsViewController>(kMidi);
    DigiSelect* channel = midi.select(MidiSettingsViewController::kChannelSelect);
    EXPECT_EQ(text(channel), "Channel 1");
    rig.tap(channel->digiDec().get());
    EXPECT_EQ(title(channel->digiLabel().get()), "Omni");
    EXPECT_EQ(rig.defaults.getInt(kMidiChannelKey), 0);
    for (MidiHandler* h : MidiHandler::getAllHandler()) EXPECT_TRUE(h->isOnmi());
    // One handler is the rig's and one is local. The list is shared by the whole process, so a
    // handler left registered by another test would show up here.
    EXPECT_EQ(MidiHandler::getAllHandler().size(), 2u);
    rig.tap(channel->digiDec().get());
    EXPECT_EQ(rig.defaults.getInt(kMidiChannelKey), 0) << "0 is the lowest";
    rig.tap(channel->digiInc().get());
    EXPECT_EQ(title(channel->digiLabel().get()), "Channel 1");
    // Stepping up from 0 has to clear the omni state as well as set the channel; otherwise the
    // handlers would go on accepting messages on other channels.
    for (MidiHandler* h : MidiHandler::getAllHandler()) {
        EXPECT_FALSE(h->isOnmi());
        EXPECT_EQ(h->getActiveChannel(), 1);
    }
    // Fifteen steps lead from channel 1 to 16, and the remaining five must leave it there.
    for (int i = 0; i < 20; ++i) midi.incValue(channel);
    EXPECT_EQ(rig.defaults.getInt(kMidiChannelKey), 16);
    EXPECT_EQ(second.getActiveChannel(), 16);
    // The list holds plain pointers, so the local handler has to be taken out before it goes out
    // of scope.
    MidiHandler::removeHandler(&second);
}

TEST(SettingsMidi, ThroughFlipsTheRackAndIsStored) {
    SettingsRig rig;
    MidiSettingsViewController& midi = rig.page<MidiSettingsViewController>(kMidi);
    // The starting state is read, not assumed, and the expectations below are phrased as its
    // opposite.
    const bool was = rig.rack.midiThrough();
    EXPECT_EQ(title(midi.throughButton()), std::string("MIDI Through ") + (was ? "ON" : "OFF"));
    rig.tap(midi.throughButton());
    EXPECT_EQ(rig.rack.midiThrough(), !was);
    EXPECT_EQ(rig.defaults.getBool(kMidiThroughKey), !was);
    EXPECT_EQ(title(midi.throughButton()), std::string("MIDI Through ") + (!was ? "ON" : "OFF"));
}

// ---- pitch and unison

TEST(SettingsPitch, UnisonPlusFromOffEndsAtFourCopies) {
    SettingsRig rig;
    rig.setVoice(kVoiceParamUnisono, 0.0f);
    PitchSettingsViewController& pitch = rig.page<PitchSettingsViewController>(kPitch);
    EXPECT_EQ(title(pitch.label(Unison::Count)), "Unisono OFF");
    // The program stores the copies as a fraction in thirds, copies = 1 + 3 * value: 0 is one copy
    // and shown as OFF, 1/3 is two, 2/3 is three and 1 is four. The last two taps come after the
    // maximum and must write nothing higher.
    const float written[] = {1.0f / 3.0f, 2.0f / 3.0f, 1.0f, 1.0f, 1.0f};
    for (float w : written) {
        rig.tap(pitch.incButton(Unison::Count));
        EXPECT_FLOAT_EQ(rig.voice(kVoiceParamUnisono), w);
    }
    EXPECT_EQ(pitch.unison(Unison::Count), 4);
    EXPECT_EQ(title(pitch.label(Unison::Count)), "Unisono 4");
    // Three steps lead from four copies back to OFF, and the other two check the lower bound.
    for (int i = 0; i < 5; ++i) rig.tap(pitch.decButton(Unison::Count));
    EXPECT_FLOAT_EQ(rig.voice(kVoiceParamUnisono), 0.0f);
    EXPECT_EQ(title(pitch.label(Unison::Count)), "Unisono OFF");
}

// The program's unison values as the page shows them, limited to their ranges.
struct UnisonCase {
    const char* name;
    float value;  // of voice parameters 61..64
    // The number of copies, 1 to 4. A single copy is shown as OFF.
    int32_t count;
    // The shown value of detune, delay and pan alike: ten times the program's value, limited to
    // 0..10.
    int32_t tenths;
};

class SettingsUnisonValues : public ::testing::TestWithParam<UnisonCase> {};

TEST_P(SettingsUnisonValues, FollowTheProgramWithinTheirRanges) {
    const UnisonCase& c = GetParam();
    SettingsRig rig;
    // Relies on the unison parameters having consecutive numbers, from the copies to the pan.
    for (int32_t p = kVoiceParamUnisono; p <= kVoiceParamUnisonoPan; ++p) rig.setVoice(p, c.value);
    PitchSettingsViewController& pitch = rig.page<PitchSettingsViewController>(kPitch);
    EXPECT_EQ(pitch.unison(Unison::Count), c.count);
    EXPECT_EQ(title(pitch.label(Unison::Count)), c.count < 2 ? "Unisono OFF" : "Unisono " + std::to_string(c.count));
    EXPECT_EQ(title(pitch.label(Unison::Detune)), "Detune " + std::to_string(c.tenths));
    EXPECT_EQ(title(pitch.label(Unison::Delay)), "Delay " + std::to_string(c.tenths));
    EXPECT_EQ(title(pitch.label(Unison::Pan)), "Pan " + std::to_string(c.tenths));
    // "+" steps from the shown value; at the bound it leaves the program as it is.
    rig.tap(pitch.incButton(Unison::Detune));
    // Stepping uses the limited value: -2.0 is shown as 0, so "+" writes 0.1 and not -1.9, and
    // not-a-number becomes 0.1 too. 5.0 is shown as 10, which is the bound, so the program keeps
    // 5.0 and is not cut down to 1.0.
    if (c.tenths < 10)
        EXPECT_FLOAT_EQ(rig.voice(kVoiceParamUnisonoDetune), static_cast<float>(c.tenths + 1) / 10.0f);
    else
        EXPECT_FLOAT_EQ(rig.voice(kVoiceParamUnisonoDetune), c.value);
}

// The value 0.7 contains two whole thirds, giving 1 + 2 = 3 copies, and is 7 tenths on the other
// labels. Not-a-number is shown like the lowest value.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsUnisonValues,
                         ::testing::Values(UnisonCase{"Detune7", 0.7f, 3, 7}, UnisonCase{"Zero", 0.0f, 1, 0},
                                           UnisonCase{"One", 1.0f, 4, 10}, UnisonCase{"Huge", 5.0f, 4, 10},
                                           UnisonCase{"Negative", -2.0f, 1, 0},
                                           UnisonCase{"NotANumber", std::numeric_limits<float>::quiet_NaN(), 1, 0}),
                         [](const ::testing::TestParamInfo<UnisonCase>& info) { return std::string(info.param.name); });

TEST(SettingsPitch, TuningStopsAtItsBoundsAndIsReapplied) {
    // The range is 415 to 466 Hz, so this starts at the upper bound.
    SettingsRig rig(ui::Idiom::Phone, [](UserDefaults& d) { d.setInt(kTuning440Key, 466); });
    PitchSettingsViewController& pitch = rig.page<PitchSettingsViewController>(kPitch);
    EXPECT_EQ(title(pitch.tuningLabel()), "Tuning 466 Hz");
    // Sets the engine's tuning to something the page did not choose. The step at the bound changes
    // neither the number nor the setting, so this is what makes the re-application visible.
    AudioEvent::masterTune440 = 300.0f;
    rig.tap(pitch.incTuningButton());
    EXPECT_EQ(pitch.tuning(), 466);
    EXPECT_FLOAT_EQ(AudioEvent::masterTune440, 466.0f) << "re-applied at the bound";
    EXPECT_EQ(rig.defaults.getInt(kTuning440Key), 466);
    rig.tap(pitch.decTuningButton());
    EXPECT_EQ(title(pitch.tuningLabel()), "Tuning 465 Hz");
    EXPECT_FLOAT_EQ(AudioEvent::masterTune440, 465.0f);
    // Fifty steps lead from 465 down to 415, and the other ten must have no effect.
    for (int i = 0; i < 60; ++i) pitch.decTuning();
    EXPECT_EQ(pitch.tuning(), 415);
    EXPECT_EQ(rig.defaults.getInt(kTuning440Key), 415);
    // The tuning is a static value shared by the process, so it is put back to 440 for the tests
    // that run after this one.
    AudioEvent::masterTune440 = 440.0f;
}

// ---- the program's own settings

TEST(SettingsProgram, EnvelopeSlopesAndTheBendIntervalStepTheProgram) {
    SettingsRig rig;
    EnvSettingsViewController& env = rig.page<EnvSettingsViewController>(kEnv);
    for (int32_t n = 1; n <= 4; ++n) {
        EXPECT_EQ(title(env.envLabel(n)), "Env" + std::to_string(n) + " Slope:");
        // The page's slots count from 0 and the envelopes from 1, so slot 1 used below is the
        // second envelope. The slope parameters must be numbered consecutively for this to hold.
        EXPECT_EQ(env.paramIdx(n - 1), kVoiceParamEnv1Slope + n - 1);
    }
    auto* slope = dynamic_cast<OrvoDigiControl*>(env.control(1));
    ASSERT_NE(slope, nullptr);
    rig.setVoice(kVoiceParamEnv2Slope, 0.0f);
    // The value was written straight into the program, so the page is told to read it again before
    // the tap steps from it.
    env.updateController();
    rig.tap(slope->digiInc().get());
    EXPECT_FLOAT_EQ(rig.voice(kVoiceParamEnv2Slope), 1.0f / 3.0f);
    char shown[256] = {};
    // The expected text is made by the rack's own display function for the new value, so the test
    // does not repeat the wording of the slopes.
    rig.rack.getDisplayFunction({kVoiceParamEnv2Slope, kVoiceGroup, 0})(1.0f / 3.0f, shown);
    EXPECT_EQ(title(slope->digiLabel().get()), shown);

    WheelsSettingsViewController& wheels = rig.page<WheelsSettingsViewController>(kWheels);
    auto* bend = dynamic_cast<OrvoDigiControl*>(wheels.control(WheelsSettingsViewController::kBendSlot));
    ASSERT_NE(bend, nullptr);
    rig.setVoice(kVoiceParamPitchBendInterval, 0.0f);
    wheels.updateController();
    // The lowest stored value, 0, is displayed as an interval of 1, and one step up from it
    // displays 2.
    EXPECT_EQ(title(bend->digiLabel().get()), "Pitch Bend Interval 1");
    rig.tap(bend->digiInc().get());
    EXPECT_EQ(title(bend->digiLabel().get()), "Pitch Bend Interval 2");
}

TEST(SettingsProgram, PagesFollowAProgramChange) {
    SettingsRig rig;
    PitchSettingsViewController& pitch = rig.page<PitchSettingsViewController>(kPitch);
    rig.setVoice(kVoiceParamUnisonoDetune, 0.2f);
    // The update goes through the main screen while the page is already open, so it has to be
    // passed down through the settings screen to the page on show.
    rig.main->updateController();
    EXPECT_EQ(title(pitch.label(Unison::Detune)), "Detune 2");
}

// ---- damaged settings and a restart

struct DamagedSetting {
    const char* name;
    const char* key;
    // Written to the settings as it is when the rig is built, without passing through the limits
    // of the pages.
    int32_t stored;
};

class SettingsDamaged : public ::testing::TestWithParam<DamagedSetting> {};

TEST_P(SettingsDamaged, AreReadAsTheirDefaults) {
    const DamagedSetting& c = GetParam();
    SettingsRig rig(ui::Idiom::Phone, [&](UserDefaults& d) { d.setInt(c.key, c.stored); });
    // Held as a string so that the comparisons below are of text and not of pointers.
    const std::string key = c.key;
    if (key == kTuning440Key) {
        PitchSettingsViewController& pitch = rig.page<PitchSettingsViewController>(kPitch);
        EXPECT_EQ(title(pitch.tuningLabel()), "Tuning 440 Hz");
        // The label and the engine must agree: showing the default while the engine keeps the
        // damaged number would not be enough.
        EXPECT_FLOAT_EQ(AudioEvent::masterTune440, 440.0f);
    } else if (key == kMidiChannelKey) {
        MidiSettingsViewController& midi = rig.page<MidiSettingsViewController>(kMidi);
        EXPECT_EQ(text(midi.select(MidiSettingsViewController::kChannelSelect)), "Channel 1");
        // The step starts from the default channel 1 and stores 2. Starting from the damaged
        // number would store something else.
        midi.incValue(midi.select(MidiSettingsViewController::kChannelSelect));
        EXPECT_EQ(rig.defaults.getInt(kMidiChannelKey), 2);
    } else {
        // The pad's X controller: shown, mapped and stepped from its default, never cut to 8 bits.
        MidiSettingsViewController& midi = rig.page<MidiSettingsViewController>(kMidi);
        EXPECT_EQ(text(midi.select(5)), "C12 : X");
        XYSettingsViewController& xy = rig.page<XYSettingsViewController>(kXY);
        rig.tap(xy.xButton());
        // Item 0 is SynthVolume. Pressing OK makes the page map the X controller, so the number it
        // uses can be observed.
        rig.choose(xy, 0, true);
        EXPECT_TRUE(MidiHandler::isMapped(12));
        EXPECT_EQ(MidiHandler::mappedParam(12), kVoiceParamSynthVolume);
        // Cut to 8 bits, 300 would become 44 and -20 would become 236. Neither may appear in the
        // map.
        EXPECT_FALSE(MidiHandler::isMapped(c.stored & 0xFF));
        // The mapping above was made by the page. This rebuilds the map from the settings and the
        // program, which must arrive at controller 12 as well.
        OrvoMidiHandler::refreshMappings(rig.rack, *rig.main);
        EXPECT_EQ(MidiHandler::mappedParam(12), kVoiceParamSynthVolume) << "the map reads the same number";
    }
}

// Values beyond a range are replaced by the default and not moved to the nearest bound: 500 gives
// 440 Hz and not 466, and channel 40 gives 1 and not 16.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsDamaged,
                         ::testing::Values(DamagedSetting{"TuningHigh", kTuning440Key, 500},
                                           DamagedSetting{"TuningLow", kTuning440Key, 12},
                                           DamagedSetting{"ChannelHigh", kMidiChannelKey, 40},
                                           DamagedSetting{"ChannelNegative", kMidiChannelKey, -1},
                                           DamagedSetting{"Controller300", kXControllerKey, 300},
                                           DamagedSetting{"ControllerNegative", kXControllerKey, -20}),
                         [](const ::testing::TestParamInfo<DamagedSetting>& info) { return std::string(info.param.name); });

TEST(SettingsRestart, WhatWasSetIsThereAfterARestart) {
    test::TempDir home;
    // Declared after the directory, so it is destroyed first and the directory outlives it.
    test::ScopedEnv env;
    env.set("ORVO_HOME", home.path());
    {
        // The inner block ends the first run before the second one is built on the same home
        // directory.
        test::PreparedMainScreen first(home.path(), ui::Idiom::Phone);
        ASSERT_TRUE(first.error().empty()) << first.error();
        first.main->showSettingsView(nullptr);
        auto* s = dynamic_cast<SettingsViewController*>(first.main->screen(Screen::Settings));
        ASSERT_NE(s, nullptr);
        auto* pitch = dynamic_cast<PitchSettingsViewController*>(s->lastViewController());
        // Five steps from the default 440 Hz give 445.
        for (int i = 0; i < 5; ++i) pitch->incTuning();
        s->menu(kMidi);
        auto* midi = dynamic_cast<MidiSettingsViewController*>(s->lastViewController());
        // One step down from channel 1 gives 0, which is omni. The line after it raises the pad's
        // Y from 13 to 14.
        midi->decValue(midi->select(MidiSettingsViewController::kChannelSelect));
        midi->incValue(midi->select(6));
        midi->through();
        s->menu(kPerf);
        auto* perf = dynamic_cast<PerfSettingsViewController*>(s->lastViewController());
        perf->perf(4);
        // Reports the choice to the page as the picker would: accepted, item 20, which is
        // Lfo1Frequence in the table. The call to perf(4) must come first, since it sets the knob
        // being assigned and makes the picker passed here.
        perf->select(true, 20, perf->itemSelectViewController());
        // No orderly end: the settings were written when they were set.
    }
    test::PreparedMainScreen second(home.path(), ui::Idiom::Phone);
    ASSERT_TRUE(second.error().empty()) << second.error();
    EXPECT_FLOAT_EQ(AudioEvent::masterTune440, 445.0f) << "start-up applies the stored tuning";
    second.main->showSettingsView(nullptr);
    auto* s = dynamic_cast<SettingsViewController*>(second.main->screen(Screen::Settings));
    ASSERT_NE(s, nullptr);
    // The screen opens on the pitch page, so no menu call is needed before this one, unlike the
    // pages below.
    auto* pitch = dynamic_cast<PitchSettingsViewController*>(s->lastViewController());
    EXPECT_EQ(title(pitch->tuningLabel()), "Tuning 445 Hz");
    s->menu(kMidi);
    auto* midi = dynamic_cast<MidiSettingsViewController*>(s->lastViewController());
    EXPECT_EQ(text(midi->select(MidiSettingsViewController::kChannelSelect)), "Omni");
    EXPECT_EQ(text(midi->select(6)), "C14 : Y");
    EXPECT_TRUE(second.rack.midiThrough()) << "start-up applies the stored MIDI through";
    s->menu(kPerf);
    auto* perf = dynamic_cast<PerfSettingsViewController*>(s->lastViewController());
    EXPECT_EQ(title(perf->perfButton(4)), "Lfo1Frequence");
    // Restores the shared tuning, which the start-up had set to 445.
    AudioEvent::masterTune440 = 440.0f;
}

// ---- pictures (PNG files under reports/screens/ of the build tree)

class SettingsSnapshot : public ::testing::TestWithParam<ui::Idiom> {};

TEST_P(SettingsSnapshot, DrawsEveryPageOverTheDisplay) {
    // The drawing scale matches the "@2x" in the file names.
    constexpr float kScale = 2.0f;
    SettingsRig rig(GetParam(), nullptr, kScale);
    SettingsViewController& s = rig.settings();
    // Indexed by menu item, so the names have to stay in the menu's order.
    const char* files[] = {"PitchSettingsView", "PerfSettingsView", "WheelsSettingsView",
                           "XYSettingsView",    "EnvSettingsView",  "MidiSettingsView"};
    std::filesystem::create_directories(ORVO_SCREENS_DIR);
    const std::string idiom = ui::idiomName(GetParam());
    for (int32_t i = 0; i < SettingsViewController::kMenuItems; ++i) {
        s.menu(i);
        rig.ui.backend.render(true);
        const std::string file = std::string(ORVO_SCREENS_DIR) + "/" + files[i] + "-" + idiom + "@2x.png";
        // Stops the test if the file cannot be written, because file_size throws when the file
        // does not exist.
        ASSERT_TRUE(rig.ui.backend.writeSnapshot(file)) << file;
        // No pixels are compared. The size is a rough sign that the picture has content, and the
        // files are there to be looked at.
        EXPECT_GT(std::filesystem::file_size(file), 5000u);
    }
    // The picker over the whole screen.
    s.menu(kPerf);
    auto* perf = dynamic_cast<PerfSettingsViewController*>(s.lastViewController());
    ASSERT_NE(perf, nullptr);
    // Opens the first knob's picker without a tap, and the picture is taken while it is still
    // open.
    perf->perf(1);
    rig.ui.backend.render(true);
    const std::string file = std::string(ORVO_SCREENS_DIR) + "/SettingsView-picker-" + idiom + "@2x.png";
    ASSERT_TRUE(rig.ui.backend.writeSnapshot(file)) << file;
}

// The idiom's name goes into both the test's name and the file names, so the two runs do not
// overwrite each other's pictures.
INSTANTIATE_TEST_SUITE_P(Idioms, SettingsSnapshot, ::testing::Values(ui::Idiom::Phone, ui::Idiom::Tablet),
                         [](const ::testing::TestParamInfo<ui::Idiom>& info) { return std::string(ui::idiomName(info.param)); });

}  // namespace
}  // namespace orvo::app
