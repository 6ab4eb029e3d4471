// Tests of the factory bank's recipe reader, the Init programs and the bank builder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "factory-bank/FactoryRecipe.h"
#include "engine/core/AudioTime.h"
#include "engine/mod/ADSR.h"
#include "engine/synth/OVInstrument.h"
#include "engine/synth/ProgramLayout.h"
#include "engine/dsp/WavePaths.h"

using namespace orvo;

namespace {

namespace fs = std::filesystem;
using orvo::Recipe;
using orvo::RecipeError;

// The synthesizer's real program layout and default program, built once.
class FactoryRecipeTest : public ::testing::Test {
protected:
    // The instrument receives a bare pointer to the clock, so the clock must exist first, and the
    // defaults are copied from the instrument's own program, so they come last. Tests then compare
    // against this copy and leave the instrument alone.
    static void SetUpTestSuite() {
        clock = std::make_unique<AudioTime>(44100.0f);
        instrument = std::make_unique<OVInstrument>(1, 44100.0f, 2, 512, 128, clock.get(),
                                                    orvo::waveResourcePath);
        defaults = std::make_unique<AudioProgram>();
        defaults->initByCopy(*instrument->getProgram());
    }
    // Reverse order of construction: the instrument was given the clock's raw pointer, so it goes
    // before the clock does.
    static void TearDownTestSuite() {
        defaults.reset();
        instrument.reset();
        clock.reset();
    }

    // A recipe file: a listening note, then count programs "P1".."Pn"; body goes into the first.
    static constexpr const char* kNote = "# Test bank: what it is for.\n# Second line of the note.\n\n";
    static std::string recipeText(int32_t count, const std::string& body = "") {
        std::string t = kNote;
        for (int32_t i = 1; i <= count; ++i) {
            t += "[P" + std::to_string(i) + "]\n";
            if (i == 1) t += body;
        }
        return t;
    }

    // Finds a parameter by key with a linear scan of one group, so a test need not know parameter
    // indices.
    static float value(const AudioProgram& prg, int32_t group, const char* key) {
        const AudioParamGroup& g = prg.group(group);
        for (int32_t i = 0; i < g.getNumParams(); ++i)
            if (std::string(g.param(i).getKey()) == key) return g.param(i).getValue();
        // ADD_FAILURE marks the test as failed but lets it run on, so a value must still be
        // returned. -1 lies outside the 0..1 that recipes accept, so it can't pass for a setting.
        ADD_FAILURE() << "no key " << key;
        return -1.0f;
    }

    // Static because GoogleTest makes a new fixture object for each test, while these must last
    // for the whole suite. A derived fixture is a suite of its own: it inherits the two suite
    // functions and so builds and drops the three objects again.
    static std::unique_ptr<AudioTime> clock;
    static std::unique_ptr<OVInstrument> instrument;
    static std::unique_ptr<AudioProgram> defaults;
};

std::unique_ptr<AudioTime> FactoryRecipeTest::clock;
std::unique_ptr<OVInstrument> FactoryRecipeTest::instrument;
std::unique_ptr<AudioProgram> FactoryRecipeTest::defaults;

TEST_F(FactoryRecipeTest, GoodFileAppliesOnlyItsValuesOverTheDefaults) {
    // The body mixes the forms the reader has to take: a comment after a value, a key with its
    // group name, extra spaces, a comment line and an empty line. 0.157894737 is 3/19 rounded to
    // nine places.
    const std::string body =
        "Osc1Wave 0.157894737  # fiz: step 3 of 20\n"
        "VcfCutOff 0.42\n"
        "  OVMasterParamGroup.ReverbWet   0.2\n"
        "# a comment between settings\n"
        "ArpOn 1\n"
        "\n";
    Recipe recipe;
    RecipeError err;
    ASSERT_TRUE(orvo::readRecipe(recipeText(32, body), "bank-9.txt", *defaults, recipe, err)) << err.text();
    // The note comes back without the "# " marks, each line ending in a line break, and the blank
    // line after it is not part of it.
    EXPECT_EQ(recipe.note, "Test bank: what it is for.\nSecond line of the note.\n");
    ASSERT_EQ(recipe.programs.size(), 32u);
    // Wave, cutoff, reverb and arpeggiator make four; the comment line and the empty line add no
    // setting.
    EXPECT_EQ(recipe.programs[0].settings.size(), 4u);
    EXPECT_EQ(recipe.programs[0].settings[1].line, 6);  // VcfCutOff: after 3 note lines, a blank, the name

    AudioProgram prg;
    prg.initByCopy(*defaults);
    orvo::applyRecipeProgram(recipe.programs[0], *defaults, prg);
    EXPECT_STREQ(prg.getName(), "P1");
    // The discrete wave is stored as its exact step; its step is the one written.
    EXPECT_FLOAT_EQ(value(prg, kVoiceGroup, "Osc1Wave"), 3.0f / 19.0f);
    // Twenty waves lie on 19 equal intervals, so step s has the value s/19 and 3/19 must lead back
    // to step 3.
    EXPECT_EQ(prg.group(kVoiceGroup).findParam("Osc1Wave")->getStepFromValue(), 3);
    EXPECT_FLOAT_EQ(value(prg, kVoiceGroup, "VcfCutOff"), 0.42f);
    EXPECT_FLOAT_EQ(value(prg, kMasterGroup, "ReverbWet"), 0.2f);
    EXPECT_FLOAT_EQ(value(prg, kAutoPlayGroup, "ArpOn"), 1.0f);
    // Everything else is the default program's, including values that start off their default.
    EXPECT_FLOAT_EQ(value(prg, kVoiceGroup, "Osc2Detune"), value(*defaults, kVoiceGroup, "Osc2Detune"));
    EXPECT_FLOAT_EQ(value(prg, kMasterGroup, "DelayMix"), value(*defaults, kMasterGroup, "DelayMix"));

    // A second program applied over the first starts from the defaults again.
    orvo::applyRecipeProgram(recipe.programs[1], *defaults, prg);
    EXPECT_STREQ(prg.getName(), "P2");
    // P1 left the cutoff at 0.42 and the arpeggiator on. P2 has no settings of its own, so both
    // values can be back at the default only if applying a program resets what it does not name.
    EXPECT_FLOAT_EQ(value(prg, kVoiceGroup, "VcfCutOff"), value(*defaults, kVoiceGroup, "VcfCutOff"));
    EXPECT_FLOAT_EQ(value(prg, kAutoPlayGroup, "ArpOn"), value(*defaults, kAutoPlayGroup, "ArpOn"));
}

TEST_F(FactoryRecipeTest, NamesTakeUpToTwentyFourCharactersOfUtf8) {
    // 24 characters, several of them two bytes long.
    const std::string name = "Bässe für Öl & Äther 1234";
    // The literal has 25 characters, and cutting its last byte, the digit 4, leaves 24. Four of
    // them (ä, ü, Ö, Ä) take two bytes, 28 bytes in all, so a limit counted in bytes would refuse
    // this name. It also serves as the 32nd program that a full bank needs.
    std::string text = recipeText(31) + "[" + name.substr(0, name.size() - 1) + "]\n";
    Recipe recipe;
    RecipeError err;
    EXPECT_TRUE(orvo::readRecipe(text, "f", *defaults, recipe, err)) << err.text();
}

struct BadRecipe {
    const char* what;
    std::string text;
    int32_t line;
    const char* message;  // a part of the message
};

// Each text goes through the reader, which must refuse it and report the expected line and
// wording. Where two lines conflict, as with a key set twice or a repeated program name, the later
// line is the one reported.
TEST_F(FactoryRecipeTest, ErrorsNameTheirLine) {
    // Lines: 1-2 note, 3 blank, 4 "[P1]", 5 the first body line.
    const BadRecipe cases[] = {
        {"unknown key", recipeText(32, "Osc9Wave 0\n"), 5, "unknown key \"Osc9Wave\""},
        {"unknown group", recipeText(32, "NoGroup.VcfCutOff 0.5\n"), 5, "unknown key"},
        {"key of another group", recipeText(32, "OVMasterParamGroup.VcfCutOff 0.5\n"), 5, "unknown key"},
        {"above range", recipeText(32, "VcfCutOff 0.5\nVcfResonance 1.01\n"), 6, "outside 0..1"},
        {"below range", recipeText(32, "VcfCutOff -0.001\n"), 5, "outside 0..1"},
        {"not a number", recipeText(32, "VcfCutOff 0.4x\n"), 5, "not a number"},
        {"nan", recipeText(32, "VcfCutOff nan\n"), 5, "not finite"},
        {"inf", recipeText(32, "VcfCutOff inf\n"), 5, "not finite"},
        {"huge", recipeText(32, "VcfCutOff 1e40\n"), 5, "not finite"},
        {"no value", recipeText(32, "VcfCutOff   # open\n"), 5, "has no value"},
        {"two values", recipeText(32, "VcfCutOff 0.5 0.6\n"), 5, "more than one value"},
        {"off the step grid", recipeText(32, "Osc1Wave 0.15\n"), 5, "not a step s/19"},
        {"set twice", recipeText(32, "VcfCutOff 0.5\nVcfCutOff 0.6\n"), 6, "set twice"},
        {"empty key after the dot", recipeText(32, "OVSynthParamGroup. 0.5\n"), 5, "unknown key"},
        {"before the first program", "# note\nVcfCutOff 0.5\n" + recipeText(32), 2, "before the first"},
        {"duplicate name", recipeText(31) + "[P7]\n", 35, "duplicate program name \"P7\""},
        {"name too long", recipeText(31) + "[1234567890123456789012345]\n", 35, "longer than 24"},
        {"empty name", recipeText(31) + "[  ]\n", 35, "empty program name"},
        {"unclosed name", recipeText(31) + "[P32\n", 35, "closing ']'"},
        {"text after the name", recipeText(31) + "[P32] x\n", 35, "after the program name"},
        {"control character in name", recipeText(31) + "[P\x01]\n", 35, "not plain UTF-8"},
        {"broken UTF-8 in name", recipeText(31) + "[P\xC3]\n", 35, "not plain UTF-8"},
        {"no listening note", recipeText(32).substr(std::string(kNote).size()), 1, "listening note"},
        {"31 programs", recipeText(31), 0, "holds 31 programs, not 32"},
        {"33 programs", recipeText(33), 0, "holds 33 programs, not 32"},
        {"no programs", "# note only\n", 0, "holds 0 programs"},
    };
    // Some cases sit close to another error. 1e40 is above the largest float, about 3.4e38, so it
    // counts as not finite and not as out of range. 0.15 is inside 0..1 but 0.15 * 19 = 2.85, and
    // the nearest step, 3/19 = 0.1579, is too far away to be meant.
    for (const BadRecipe& c : cases) {
        SCOPED_TRACE(c.what);
        // A new recipe and error for each case, so that nothing from the case before can satisfy
        // the checks.
        Recipe recipe;
        RecipeError err;
        EXPECT_FALSE(orvo::readRecipe(c.text, "dir/bank-4.txt", *defaults, recipe, err));
        EXPECT_EQ(err.line, c.line) << err.text();
        EXPECT_NE(err.message.find(c.message), std::string::npos) << err.text();
        EXPECT_EQ(err.text().rfind(c.line > 0 ? "dir/bank-4.txt:" + std::to_string(c.line) + ": " : "dir/bank-4.txt: ", 0), 0u)
            << err.text();
    }
}

TEST_F(FactoryRecipeTest, EditsOnTheStepGridCrLfLinesAndAByteOrderMarkRead) {
    // 1/3 written as 0.3333 is within the grid's tolerance; CR LF line ends and a leading
    // byte-order mark are taken.
    std::string text = "\xEF\xBB\xBF" + recipeText(32, "Env1Slope 0.3333\r\nVcfType 0.285714286\r\n");
    Recipe recipe;
    RecipeError err;
    ASSERT_TRUE(orvo::readRecipe(text, "f", *defaults, recipe, err)) << err.text();
    // The note must start with its text, with no bytes of the mark left in front.
    EXPECT_EQ(recipe.note.rfind("Test bank", 0), 0u);
    ASSERT_EQ(recipe.programs[0].settings.size(), 2u);
    // The value is moved to its step while reading. 0.3333 is about 0.00003 away from 1/3, far
    // more than EXPECT_FLOAT_EQ allows (4 units in the last place), so keeping the number as
    // written would fail here.
    EXPECT_FLOAT_EQ(recipe.programs[0].settings[0].value, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(recipe.programs[0].settings[1].value, 2.0f / 7.0f);
}

// A layout whose two groups share the key "Level", as a future group might.
TEST(FactoryRecipeLayout, AKeyOfTwoGroupsNeedsItsGroupName) {
    // "Level" has index 0 in both groups but different defaults, 0.5 and 0.25, while "Tone" occurs
    // in the first group only and so can be written without a group name.
    static const AudioParamSpec kA[] = {{0, "Level", "Level", 0.5f, 0.5f, 0, AudioParamDefaultDisplayFunction},
                                        {1, "Tone", "Tone", 0.5f, 0.5f, 0, AudioParamDefaultDisplayFunction}};
    static const AudioParamSpec kB[] = {{0, "Level", "Level", 0.25f, 0.25f, 0, AudioParamDefaultDisplayFunction}};
    AudioProgram layout(2);
    defineParamGroup(layout.group(0), "GroupA", kA, 2);
    defineParamGroup(layout.group(1), "GroupB", kB, 1);
    auto text = [](const std::string& body) {
        std::string t = "# note\n";
        for (int i = 0; i < 32; ++i) t += "[N" + std::to_string(i) + "]\n" + (i == 0 ? body : "");
        return t;
    };
    Recipe recipe;
    RecipeError err;
    // A bare key found in two groups has to be refused; taking the first match would silently set
    // the wrong parameter.
    EXPECT_FALSE(orvo::readRecipe(text("Level 0.1\n"), "f", layout, recipe, err));
    EXPECT_EQ(err.line, 3);
    EXPECT_NE(err.message.find("more than one group"), std::string::npos) << err.text();

    // ASSERT, because the lines below index into the programs. The recipe and error of the refused
    // read are passed in again, and exactly three settings must come out.
    ASSERT_TRUE(orvo::readRecipe(text("GroupB.Level 0.1\nGroupA.Level 0.9\nTone 0.3\n"), "f", layout, recipe, err))
        << err.text();
    const auto& s = recipe.programs[0].settings;
    ASSERT_EQ(s.size(), 3u);
    // Settings keep the order of the file, not of the layout: GroupB's comes first because it was
    // written first.
    EXPECT_EQ(s[0].group, 1);
    EXPECT_EQ(s[1].group, 0);
    EXPECT_EQ(s[2].group, 0);
    EXPECT_EQ(s[2].param, 1);
    AudioProgram prg;
    prg.initByCopy(layout);
    orvo::applyRecipeProgram(recipe.programs[0], layout, prg);
    // Different values for the two "Level" parameters, so that mixing up the groups would show.
    EXPECT_FLOAT_EQ(prg.group(1).param(0).getValue(), 0.1f);
    EXPECT_FLOAT_EQ(prg.group(0).param(0).getValue(), 0.9f);
}

TEST_F(FactoryRecipeTest, InitProgramIsOneSawThroughAnOpenFilterWithLittleReverb) {
    AudioProgram prg;
    prg.initByCopy(*defaults);
    // The number goes into the name with two digits, 7 giving "Init 07".
    orvo::makeInitProgram(*defaults, 7, prg);
    EXPECT_STREQ(prg.getName(), "Init 07");
    EXPECT_EQ(prg.group(kVoiceGroup).findParam("Osc1Wave")->getStepFromValue(), 0);  // saw
    // Oscillator 2 silent by the mix law (its level follows OscMix; Osc2Volume is not read).
    EXPECT_EQ(value(prg, kVoiceGroup, "OscMix"), 0.0f);
    EXPECT_EQ(value(prg, kVoiceGroup, "OscRing"), 0.0f);
    EXPECT_EQ(value(prg, kVoiceGroup, "Osc3OnOff"), 0.0f);
    EXPECT_EQ(value(prg, kVoiceGroup, "Osc4OnOff"), 0.0f);
    EXPECT_EQ(value(prg, kVoiceGroup, "NoiseVol"), 0.0f);
    EXPECT_EQ(prg.group(kVoiceGroup).findParam("VcfType")->getStepFromValue(), 0);  // LP4
    EXPECT_EQ(value(prg, kVoiceGroup, "VcfCutOff"), 1.0f);
    // Only the direction is fixed: the release must be shorter than the default one, by whatever
    // amount.
    EXPECT_LT(value(prg, kVoiceGroup, "Env1Release"), value(*defaults, kVoiceGroup, "Env1Release"));
    // An attack of at least four control steps at either raster, so that the first step's level
    // (the square of the envelope) is at most 1/16 of full; and short: under 30 ms.
    for (const float raster : {128.0f, 256.0f}) {
        SCOPED_TRACE(raster);
        ADSREnvelope env;
        // The envelope runs once per block of raster samples, so its rate is 44100 / 128 = 344.5
        // or 44100 / 256 = 172.3 steps per second. The same attack setting therefore gives fewer
        // steps at the larger raster.
        env.init(44100.0f / raster, value(prg, kVoiceGroup, "Env1Attack"), value(prg, kVoiceGroup, "Env1Decay"),
                 value(prg, kVoiceGroup, "Env1Sustain"), value(prg, kVoiceGroup, "Env1Release"),
                 value(prg, kVoiceGroup, "Env1Slope"));
        EXPECT_GE(env.getAttackCount(), 4);
        // Together with the lower limit this leaves little room at raster 256: 4 steps last 23.2
        // ms and 5 last 29.0 ms, but 6 would last 34.8 ms. At raster 128 anything from 4 to 10
        // steps fits. Changing the attack of the Init program means checking both.
        EXPECT_LT(env.getAttackCount() * raster / 44100.0f, 0.03f);
        env.calcOn();
        // After one step of a four-step linear attack the output is 1/4, and its square is 1/16,
        // just at the limit.
        EXPECT_LE(env.output * env.output, 1.0f / 16.0f);
    }
    // Distortion, phaser/flanger/chorus and equaliser off, the delay silent, the reverb on but low.
    EXPECT_GE(value(prg, kMasterGroup, "ShaperBypass"), 0.5f);
    // The switches are values split at 0.5: from 0.5 up the effect is bypassed, below it the
    // effect runs. That is why the reverb's check further down points the other way.
    EXPECT_GE(value(prg, kMasterGroup, "PFCBypass"), 0.5f);
    EXPECT_GE(value(prg, kMasterGroup, "EQBypass"), 0.5f);
    EXPECT_EQ(value(prg, kMasterGroup, "DelayMix"), 0.0f);
    EXPECT_LT(value(prg, kMasterGroup, "ReverbBypass"), 0.5f);
    EXPECT_GT(value(prg, kMasterGroup, "ReverbWet"), 0.0f);
    EXPECT_LT(value(prg, kMasterGroup, "ReverbWet"), value(*defaults, kMasterGroup, "ReverbWet"));
    EXPECT_EQ(value(prg, kAutoPlayGroup, "ArpOn"), 0.0f);
}

// The expected lines are compared as a whole list, so a setting reported too often or wrongly
// fails just as a missed one does. An empty list means that nothing may be reported.
struct IdleCase {
    const char* what;
    const char* body;
    std::vector<int32_t> lines;  // the lines that must be found idle (the body starts at line 5)
};

TEST_F(FactoryRecipeTest, SettingsTheVoiceIgnoresAreFoundAtTheirLines) {
    // A setting is judged in the finished program, defaults included, not by its line alone.
    // "Osc1PW 0.3" is idle with no wave written because the default wave is not the pulse, yet
    // counts once "Osc1Wave 0.052631579" (1/19, step 1) selects it. Likewise "Osc3OnOff 1" is
    // itself idle as long as the volume stays at 0.
    const IdleCase cases[] = {
        // Never read.
        {"Osc2Volume: the mix balances oscillators 1 and 2", "Osc2Volume 0\nOscMix 0.3\n", {5}},
        {"Osc1Volume", "Osc1Volume 1\n", {5}},
        {"FM filler of oscillator 1", "Osc1FMdummy 0.3\n", {5}},
        {"FM filler of oscillator 4", "Osc4OnOff 1\nOsc4Volume 0.5\nOsc4FMdummy 0.1\n", {7}},
        {"PW filler of oscillator 2", "Osc2PWdummy 0.2\n", {5}},
        {"PW filler of oscillator 3", "Osc3PWdummy 0.2\n", {5}},
        // Oscillators 3 and 4 off or silent.
        {"oscillator 3 off", "Osc3Volume 0.5\nOsc3Pitch 0.75\n", {5, 6}},
        {"oscillator 3 on at volume 0", "Osc3OnOff 1\nOsc3Wave 0.157894737\n", {5, 6}},
        {"oscillator 4 switched off explicitly", "Osc4OnOff 0\nOsc4Detune 0.6\n", {5, 6}},
        {"oscillator 4 at volume 0", "Osc4OnOff 1\nOsc4Volume 0\n", {5, 6}},
        // The pulse width without the pulse.
        {"pulse width of a saw", "Osc1PW 0.3\nLfo1PW1Mod 0.2\n", {5, 6}},
        {"pulse width of a sine", "Osc1Wave 0.157894737\nOsc1PW 0.3\n", {6}},
        // Filter 2's cutoff and the sync offset.
        {"Vcf2CutOff while filter 2 follows filter 1", "CutoffSync 1\nCutoffDelta 0.6\nVcf2CutOff 0.4\n", {7}},
        {"CutoffDelta without sync", "CutoffDelta 0.6\n", {5}},
        // Performance targets that move nothing.
        {"wheel on Osc2Volume", "WheelParam 0.006\n", {5}},
        {"X on a filler", "XParam 0.010\n", {5}},
        // Settings that change the sound.
        {"the mix alone", "OscMix 0\nOsc1Wave 0.052631579\n", {}},
        {"oscillator 3 on and heard", "Osc3OnOff 1\nOsc3Volume 0.5\nOsc3Pitch 0.75\nOsc3Detune 0.6\n", {}},
        {"oscillator 4 on and heard", "Osc4OnOff 1\nOsc4Volume 0.2\nOsc4Wave 0.105263158\n", {}},
        {"pulse width of the pulse", "Osc1Wave 0.052631579\nOsc1PW 0.3\nLfo1PW1Mod 0.2\n", {}},
        {"sync with its offset", "CutoffSync 1\nCutoffDelta 0.6\n", {}},
        {"filter 2's own cutoff", "Vcf2CutOff 0.4\nFilterPan 0.5\n", {}},
        {"targets that move the sound", "WheelParam 0.012\nXParam 0.015\nYParam 0.506\n", {}},
        {"the master group's parameter 6", "YParam 0.506\n", {}},
    };
    for (const IdleCase& c : cases) {
        SCOPED_TRACE(c.what);
        Recipe recipe;
        RecipeError err;
        // Idle settings are valid ones, so reading must succeed; finding them is a separate pass
        // over the parsed program.
        ASSERT_TRUE(orvo::readRecipe(recipeText(32, c.body), "bank-4.txt", *defaults, recipe, err)) << err.text();
        const std::vector<RecipeError> found = orvo::findIdleSettings(recipe.programs[0], *defaults, "bank-4.txt");
        std::vector<int32_t> lines;
        for (const RecipeError& f : found) {
            lines.push_back(f.line);
            EXPECT_EQ(f.text().rfind("bank-4.txt:" + std::to_string(f.line) + ": ", 0), 0u) << f.text();
            EXPECT_NE(f.message.find("no effect"), std::string::npos) << f.text();
        }
        // Order counts too: findings must come in ascending order of their lines.
        EXPECT_EQ(lines, c.lines);
    }
}

// Runs the builder on the real recipe directory, whose path is a macro that has to be defined when
// this test is compiled. A bank without its file also gives a warning, so this test fails for a
// missing recipe as well as for an idle setting.
TEST_F(FactoryRecipeTest, TheFactoryRecipesAndTheInitProgramSetNothingIdle) {
    AudioBank bank(kSynthProgramCount, kSynthParamGroups);
    for (int32_t i = 0; i < bank.getNumPrograms(); ++i) bank.program(i).initByCopy(*defaults);
    std::vector<std::string> warnings;
    RecipeError err;
    ASSERT_TRUE(orvo::buildFactoryBank(ORVO_FACTORY_RECIPE_DIR, *defaults, bank, warnings, err)) << err.text();
    // One failure for each warning, so that a single run lists them all.
    for (const std::string& w : warnings) ADD_FAILURE() << w;
}

// Adds a scratch directory for recipe files and a bank to build into; the instrument's defaults
// come from the base fixture.
class FactoryBankBuildTest : public FactoryRecipeTest {
protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time out of each other's files.
        // Tests within one process share the path, so it is emptied before each test and removed
        // after it.
        dir = fs::temp_directory_path() / ("orvo_recipes_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // Binary mode writes line ends exactly as given. The stream is a temporary that closes at the
    // end of the statement, so the file is complete before the builder opens it.
    void write(const std::string& name, const std::string& text) { std::ofstream(dir / name, std::ios::binary) << text; }
    // A bank of the synthesizer's size and layout, every program the default one.
    AudioBank* newBank() {
        // The fixture keeps ownership; the returned pointer is good until the next call or the end
        // of the test.
        built = std::make_unique<AudioBank>(kSynthProgramCount, kSynthParamGroups);
        for (int32_t i = 0; i < built->getNumPrograms(); ++i) built->program(i).initByCopy(*defaults);
        return built.get();
    }
    fs::path dir;
    std::unique_ptr<AudioBank> built;
};

TEST_F(FactoryBankBuildTest, UserBanksAndMissingFilesHoldInitPrograms) {
    write("bank-4.txt", recipeText(32, "VcfCutOff 0.3\n"));
    AudioBank& bank = *newBank();
    std::vector<std::string> warnings;
    RecipeError err;
    ASSERT_TRUE(orvo::buildFactoryBank(dir.string(), *defaults, bank, warnings, err)) << err.text();
    // Banks 1 to 3 are the user banks and need no file, so they give no warning. Of the others
    // only bank 4 has its file here.
    EXPECT_EQ(warnings.size(), 5u);  // banks 0, 5, 6, 7, 8
    for (const std::string& w : warnings) EXPECT_NE(w.find("Init"), std::string::npos) << w;
    // The user banks are numbered through: "Init 01" .. "Init 96".
    EXPECT_STREQ(bank.program(32).getName(), "Init 01");
    // Bank b starts at program 32 * b, so the user banks cover programs 32 to 127 and program p is
    // "Init" p - 31: 63 gives 32, 64 gives 33 and 127 gives 96.
    EXPECT_STREQ(bank.program(63).getName(), "Init 32");
    EXPECT_STREQ(bank.program(64).getName(), "Init 33");
    EXPECT_STREQ(bank.program(127).getName(), "Init 96");
    EXPECT_STREQ(bank.program(128).getName(), "P1");
    EXPECT_FLOAT_EQ(value(bank.program(128), kVoiceGroup, "VcfCutOff"), 0.3f);
    EXPECT_STREQ(bank.program(159).getName(), "P32");
    // The body belongs to P1 alone, so the last program of the same file keeps the default cutoff.
    EXPECT_FLOAT_EQ(value(bank.program(159), kVoiceGroup, "VcfCutOff"), value(*defaults, kVoiceGroup, "VcfCutOff"));
    // A bank that lacks its file counts from 1 by itself, so "Init 01" now stands at programs 0
    // and 32. The build still succeeds: Init names may repeat, unlike names from recipes.
    EXPECT_STREQ(bank.program(0).getName(), "Init 01");  // bank 0 has no file here
}

TEST_F(FactoryBankBuildTest, AnIdleSettingIsAWarningWithFileAndLine) {
    write("bank-4.txt", recipeText(32, "VcfCutOff 0.3\nOsc2Volume 0\n"));
    AudioBank& bank = *newBank();
    std::vector<std::string> warnings;
    RecipeError err;
    ASSERT_TRUE(orvo::buildFactoryBank(dir.string(), *defaults, bank, warnings, err)) << err.text();
    const std::string where = (dir / "bank-4.txt").string() + ":6: Osc2Volume has no effect";
    // Counted by prefix because the list also holds the warnings for the banks without a file. The
    // setting must be reported once, not once per check.
    EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(), [&](const std::string& w) { return w.rfind(where, 0) == 0; }),
              1);
}

TEST_F(FactoryBankBuildTest, ARecipeErrorFailsTheBuildWithFileAndLine) {
    // 2 is outside 0..1. The other banks have no files, which only warns, so the failure can come
    // from this file alone.
    write("bank-5.txt", recipeText(32, "VcfCutOff 0.3\nOsc1Wave 2\n"));
    AudioBank& bank = *newBank();
    std::vector<std::string> warnings;
    RecipeError err;
    EXPECT_FALSE(orvo::buildFactoryBank(dir.string(), *defaults, bank, warnings, err));
    EXPECT_EQ(err.text().rfind((dir / "bank-5.txt").string() + ":6: ", 0), 0u) << err.text();
}

TEST_F(FactoryBankBuildTest, ANameUsedByAnEarlierBankFailsTheBuild) {
    write("bank-0.txt", recipeText(32));
    std::string second = recipeText(32);
    // The replacements are as long as the originals, so every name stays on its line. If a name
    // were not found, replace would throw instead of leaving the text as it was.
    second.replace(second.find("[P5]"), 4, "[Q5]");
    second.replace(second.find("[P6]"), 4, "[Q6]");
    write("bank-4.txt", second);  // "P1" .. "P32" but for Q5 and Q6: P1 is the first clash
    AudioBank& bank = *newBank();
    std::vector<std::string> warnings;
    RecipeError err;
    EXPECT_FALSE(orvo::buildFactoryBank(dir.string(), *defaults, bank, warnings, err));
    EXPECT_EQ(err.text(), (dir / "bank-4.txt").string() + ":4: program name \"P1\" is also at " +
                              (dir / "bank-0.txt").string() + ":4");
}

}  // namespace
