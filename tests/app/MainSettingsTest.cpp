// Tests of the main screen's settings: registered defaults, reads that replace bad stored values,
// damaged files, and the stored program surviving a restart.
#include "app/MainSettings.h"

#include "support/PlatformTestSupport.h"
#include "platform/base/OrvoLog.h"
#include "platform/base/UserDefaults.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvo::app {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// One instrument slot and 288 programs, so the valid program indexes are 0 to 287. The selection
// cases sit on both sides of that edge: 287 is kept and 288 is replaced by 0. Changing either
// number means reworking those cases.
constexpr int32_t kInstruments = 1;
constexpr int32_t kPrograms = 288;

// The reads the start-up makes give the registered defaults.
void expectDefaultReads(const UserDefaults& d) {
    // Checks values only. A replaced bad value and an untouched default give the same numbers
    // here, so callers wrap this in loggedBy and tell the two apart by the log.
    const StoredSelection s = readStoredSelection(d, kInstruments, kPrograms);
    EXPECT_EQ(s.instrument, 0);
    EXPECT_EQ(s.program, 0);
    EXPECT_EQ(readTuning(d), 440.0f);
    EXPECT_EQ(readMidiChannel(d), 1);
    EXPECT_EQ(readKeyboardMode(d), 0);
    EXPECT_FALSE(readMidiThrough(d));
}

// Gives each test its own directory, settings path and environment, and resets the log on both
// sides of the test so that its state does not carry over.
class MainSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        OrvoLogResetForTests();
        env.set("ORVO_HOME", dir / "home");
    }
    void TearDown() override { OrvoLogResetForTests(); }

    // Settings on the test's file with the main defaults registered, as at start.
    std::unique_ptr<UserDefaults> open() {
        // Each call builds a new object on the same path, so a second open() within a test sees
        // what an earlier one saved. Registration is repeated because defaults belong to the
        // object: an object without it finds nothing under "Tuning 440".
        auto d = std::make_unique<UserDefaults>(path);
        registerMainDefaults(*d);
        return d;
    }

    // Runs read and returns what it logged.
    std::string loggedBy(const std::function<void()>& read) {
        ::testing::internal::CaptureStderr();
        // The read runs between the start of the capture and the flush. The flush has to come
        // before the captured text is fetched, or a line still on its way could be missed and a
        // check for an empty log would pass wrongly.
        read();
        OrvoLogFlush();
        return ::testing::internal::GetCapturedStderr();
    }

    // Declared before path, whose initializer uses it; members are initialized in declaration
    // order, so moving it below path would read an unconstructed directory. It is also destroyed
    // after the other two.
    test::TempDir dir;
    test::ScopedEnv env;
    const std::string path = dir / "UserDefaults.plist";
};

TEST_F(MainSettingsTest, RegistrationGivesTheMainScreensDefaults) {
    const auto d = open();
    // The keys are spelled out as text instead of using the constants, which pins the exact names
    // that stored settings are found under.
    const std::pair<const char*, int32_t> ints[] = {
        {"Initial Instrument", 0},
        {"Tuning 440", 440},
        {"Performance Parameter 1", 15},
        {"Performance Parameter 2", 55},
        {"Performance Parameter 3", 58},
        {"Performance Parameter 4", 7},
        {"Performance Parameter 5", 140},
        {"Performance Parameter 6", 141},
        {"Performance Parameter 7", 60},
        {"Performance Parameter 8", 4},
        {"Performance Group 1", 0},
        {"Performance Group 2", 0},
        {"Performance Group 3", 0},
        {"Performance Group 4", 1},
        {"Performance Group 5", 0},
        {"Performance Group 6", 0},
        {"Performance Group 7", 0},
        {"Performance Group 8", 1},
        {"Keyboard Mode", 0},
        {"Midi Channel", 1},
        {"X Controller v2", 12},
        {"Y Controller v2", 13},
        {"Perf1 Controller v2", 14},
        {"Perf2 Controller v2", 15},
        {"Perf3 Controller v2", 16},
        {"Perf4 Controller v2", 17},
    };
    // Each default is read twice: getInt must convert it to a number, while get must return the
    // raw text. For "Tuning 440" that is 440 from the first and the string "440" from the second.
    for (const auto& [key, value] : ints) {
        EXPECT_EQ(d->getInt(key), value) << key;
        EXPECT_EQ(d->get(key), PlistValue(std::to_string(value))) << key << " is registered as text";
    }
    EXPECT_FALSE(d->getBool("Midi Through"));
    EXPECT_EQ(d->get("Midi Through"), PlistValue("NO"));
    EXPECT_EQ(d->getIntArray("Initial Timbre Programs"), (std::vector<int32_t>{0}));
    // The keyboards and the knob register their own.
    for (const char* key : {"Keyboard Size", "Use Velocity", "Keyboard Lock", "Keyboard Scroll Position",
                            "Dual Keyboard Scroll Position", "Knob Vertical Mode"})
        EXPECT_FALSE(d->get(key).has_value()) << key;
    // The registered values themselves pass the checks.
    const std::string log = loggedBy([&] { expectDefaultReads(*d); });
    // The numbers alone would not prove this, since a rejected default would be replaced by the
    // same number. The empty log shows that the registered texts were accepted as they are.
    EXPECT_EQ(log, "");
}

TEST_F(MainSettingsTest, StoredValuesOutsideTheirRangeAreReplacedAndLogged) {
    // kController: a controller number as the controller map reads it ("Perf2 Controller v2");
    // kAssignment: a knob's parameter as the map reads it ("Performance Parameter 1").
    enum class Read { kTuning, kChannel, kKeyboardMode, kMidiThrough, kController, kAssignment };
    // One expected type serves every read: integers and 441.5 are exact in a double, and the
    // boolean read is turned into 1.0 or 0.0.
    struct Case {
        Read read;
        PlistValue stored;
        double expected;
        const char* log;  // the line's text, or none when the value is used
    };
    // Every ordered comparison with NaN is false, so a plain "below 415 or above 466" test would
    // let it through; it needs a check of its own.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The accepted ranges include their ends: tuning 415 to 466, channel 0 to 16, controller 0 to
    // 31. Numbers stored as text count too. The value 414.99 shows that tuning is checked before
    // any rounding. The channel 1 << 40 has 32 zero low bits, so narrowing it to 32 bits before
    // the check would turn it into 0, a valid channel.
    const Case cases[] = {
        {Read::kTuning, PlistValue(415), 415.0, nullptr},
        {Read::kTuning, PlistValue(466), 466.0, nullptr},
        {Read::kTuning, PlistValue(441.5), 441.5, nullptr},
        {Read::kTuning, PlistValue("442"), 442.0, nullptr},
        {Read::kTuning, PlistValue(414), 440.0, "\"Tuning 440\" holds 414, using 440"},
        {Read::kTuning, PlistValue(414.99), 440.0, "\"Tuning 440\" holds 414.99, using 440"},
        {Read::kTuning, PlistValue(467), 440.0, "\"Tuning 440\" holds 467, using 440"},
        {Read::kTuning, PlistValue(-440), 440.0, "\"Tuning 440\" holds -440, using 440"},
        {Read::kTuning, PlistValue(nan), 440.0, "\"Tuning 440\" holds no finite number, using 440"},
        {Read::kTuning, PlistValue("loud"), 440.0, "\"Tuning 440\" holds \"loud\", using 440"},
        {Read::kTuning, PlistValue(PlistValue::Array{PlistValue(440)}), 440.0, "\"Tuning 440\" holds an array"},
        {Read::kChannel, PlistValue(0), 0.0, nullptr},
        {Read::kChannel, PlistValue(16), 16.0, nullptr},
        {Read::kChannel, PlistValue("5"), 5.0, nullptr},
        {Read::kChannel, PlistValue(17), 1.0, "\"Midi Channel\" holds 17, using 1"},
        {Read::kChannel, PlistValue(-1), 1.0, "\"Midi Channel\" holds -1, using 1"},
        {Read::kChannel, PlistValue(int64_t{1} << 40), 1.0, "\"Midi Channel\" holds 1099511627776, using 1"},
        {Read::kChannel, PlistValue("omni"), 1.0, "\"Midi Channel\" holds \"omni\", using 1"},
        {Read::kChannel, PlistValue(PlistValue::Dictionary{}), 1.0, "\"Midi Channel\" holds a dictionary"},
        {Read::kKeyboardMode, PlistValue(2), 2.0, nullptr},
        {Read::kKeyboardMode, PlistValue(7), 7.0, nullptr},  // as stored: the caller keeps its mode
        {Read::kKeyboardMode, PlistValue(-1), -1.0, nullptr},
        {Read::kMidiThrough, PlistValue(true), 1.0, nullptr},
        {Read::kMidiThrough, PlistValue("YES"), 1.0, nullptr},
        {Read::kMidiThrough, PlistValue("NO"), 0.0, nullptr},
        {Read::kController, PlistValue(0), 0.0, nullptr},
        {Read::kController, PlistValue(31), 31.0, nullptr},
        {Read::kController, PlistValue(32), 15.0, "\"Perf2 Controller v2\" holds 32, using 15"},
        {Read::kController, PlistValue(300), 15.0, "\"Perf2 Controller v2\" holds 300, using 15"},  // not 44
        {Read::kController, PlistValue(-1), 15.0, "\"Perf2 Controller v2\" holds -1, using 15"},
        {Read::kController, PlistValue("cc"), 15.0, "\"Perf2 Controller v2\" holds \"cc\", using 15"},
        {Read::kAssignment, PlistValue(400), 400.0, nullptr},  // the map checks it against the group
    };
    const auto d = open();
    for (const Case& c : cases) {
        // The key arrays count from 0 and the key texts from 1: index 1 is "Perf2 Controller v2",
        // whose default is 15, and index 0 is "Performance Parameter 1".
        const char* key = c.read == Read::kTuning         ? kTuning440Key
                          : c.read == Read::kChannel      ? kMidiChannelKey
                          : c.read == Read::kKeyboardMode ? kKeyboardModeKey
                          : c.read == Read::kController   ? kPerformanceControllerKeys[1]
                          : c.read == Read::kAssignment   ? kPerformanceParameterKeys[0]
                                                          : kMidiThroughKey;
        const std::string label = std::string(key) + " = " + c.stored.toText().value_or("(no text)");
        d->set(key, c.stored);
        double got = 0.0;
        const std::string log = loggedBy([&] {
            switch (c.read) {
                case Read::kTuning: got = readTuning(*d); break;
                case Read::kChannel: got = readMidiChannel(*d); break;
                case Read::kKeyboardMode: got = readKeyboardMode(*d); break;
                case Read::kMidiThrough: got = readMidiThrough(*d) ? 1.0 : 0.0; break;
                // Both kinds go through the same function, which tells them apart by the key: 32
                // under the controller key comes back as 15, while 400 under the parameter key
                // comes back unchanged.
                case Read::kController:
                case Read::kAssignment: got = static_cast<double>(readMappingInteger(*d, key)); break;
            }
        });
        EXPECT_EQ(got, c.expected) << label;
        if (c.log != nullptr) {
            // A substring match leaves room for whatever else the log line holds. The array and
            // dictionary cases give only the start of the message.
            EXPECT_THAT(log, HasSubstr(c.log)) << label;
        } else {
            EXPECT_EQ(log, "") << label;
        }
        d->remove(key);
    }
}

TEST_F(MainSettingsTest, TheStoredSelectionStaysWithinTheSlotsAndTheBank) {
    struct Case {
        const char* label;
        // An empty optional leaves the key unset, so the read falls back to the registered
        // default.
        std::optional<PlistValue> instrument;
        std::optional<PlistValue> programs;
        int32_t instrumentCount;
        StoredSelection expected;
        const char* log;
    };
    const auto programs = [](std::initializer_list<int32_t> values) {
        PlistValue::Array a;
        for (int32_t v : values) a.push_back(PlistValue(v));
        return PlistValue(a);
    };
    // The program is looked up at the instrument's index: instrument 1 with {3, 40, 5} gives 40.
    // The instrument is corrected first, so a stored 1 with a single slot becomes 0 and picks 12
    // from {12, 40}, not 40. A missing entry or a value that is no array gives program 0 without a
    // log line, unlike a program out of range.
    const Case cases[] = {
        {"nothing stored", std::nullopt, std::nullopt, kInstruments, {0, 0}, nullptr},
        {"last program", PlistValue(0), programs({287}), kInstruments, {0, 287}, nullptr},
        {"second slot of three", PlistValue(1), programs({3, 40, 5}), 3, {1, 40}, nullptr},
        {"instrument just outside",
         PlistValue(1),
         programs({12, 40}),
         kInstruments,
         {0, 12},
         "\"Initial Instrument\" holds 1, using 0"},
        {"negative instrument",
         PlistValue(-1),
         programs({12}),
         kInstruments,
         {0, 12},
         "\"Initial Instrument\" holds -1, using 0"},
        {"instrument as text",
         PlistValue("first"),
         programs({12}),
         kInstruments,
         {0, 12},
         "\"Initial Instrument\" holds \"first\", using 0"},
        {"program just outside",
         PlistValue(0),
         programs({288}),
         kInstruments,
         {0, 0},
         "\"Initial Timbre Programs\" holds 288 for instrument 0, using 0"},
        {"negative program",
         PlistValue(0),
         programs({-1}),
         kInstruments,
         {0, 0},
         "\"Initial Timbre Programs\" holds -1 for instrument 0, using 0"},
        {"array shorter than the slots", PlistValue(2), programs({7}), 3, {2, 0}, nullptr},
        {"programs not an array", PlistValue(0), PlistValue(99), kInstruments, {0, 0}, nullptr},
    };
    const auto d = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.instrument) d->set(kInitialInstrumentKey, *c.instrument);
        if (c.programs) d->set(kInitialTimbreProgramsKey, *c.programs);
        StoredSelection s{};
        const std::string log = loggedBy([&] { s = readStoredSelection(*d, c.instrumentCount, kPrograms); });
        EXPECT_EQ(s.instrument, c.expected.instrument);
        EXPECT_EQ(s.program, c.expected.program);
        if (c.log != nullptr) {
            EXPECT_THAT(log, HasSubstr(c.log));
        } else {
            EXPECT_EQ(log, "");
        }
        // Both keys are cleared because a case may leave either one unset; it would otherwise read
        // the value of the case before it.
        d->remove(kInitialInstrumentKey);
        d->remove(kInitialTimbreProgramsKey);
    }
}

TEST_F(MainSettingsTest, DamagedOrUnregisteredSettingsGiveTheDefaults) {
    const char* files[] = {
        // Not a property list: set aside, the registered values show.
        "<plist version=\"1.0\"><dict><key>Tuning 440</key><integer>450</integer>",
        // Well formed, but every value is wrong.
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
        "<key>Initial Instrument</key><integer>5</integer>"
        "<key>Initial Timbre Programs</key><array><integer>9999</integer></array>"
        "<key>Tuning 440</key><string>high</string>"
        "<key>Midi Channel</key><real>99.5</real>"
        "</dict></plist>",
    };
    for (const char* text : files) {
        SCOPED_TRACE(text);
        // The temporary stream closes at the end of this statement, so the whole text is on disk
        // before open() loads it.
        std::ofstream(path, std::ios::trunc) << text;
        const auto d = open();
        // The capture starts after open(), so messages from loading the file itself are not part
        // of this log.
        const std::string log = loggedBy([&] { expectDefaultReads(*d); });
        // An empty damagedPath means the file was loaded, and each of its four bad values must be
        // named in the log. Otherwise the file was set aside, no stored value is left to complain
        // about, and the log stays empty.
        if (d->damagedPath().empty()) {
            for (const char* key : {"Initial Instrument", "Initial Timbre Programs", "Tuning 440", "Midi Channel"})
                EXPECT_THAT(log, HasSubstr(key));
        } else {
            EXPECT_EQ(log, "");
        }
        // The text may be under either name by now. Removing a file that does not exist just
        // returns an error, which is ignored here.
        std::remove(path.c_str());
        std::remove((path + ".damaged").c_str());
    }

    // Without registration every read still gives a usable value.
    UserDefaults bare(path);
    // The loop has removed its files, so this object has neither stored nor registered values, and
    // the defaults come from the read functions themselves.
    const std::string log = loggedBy([&] { expectDefaultReads(bare); });
    EXPECT_THAT(log, HasSubstr("\"Tuning 440\" holds nothing, using 440"));
}

TEST_F(MainSettingsTest, TheStoredProgramSurvivesARestart) {
    {
        const auto d = open();
        storeProgram(*d, 0, 137);
        // Storing past the end grows the array and fills the gap with 0: {137} becomes {137, 0,
        // 5}.
        storeProgram(*d, 2, 5);
        const std::string log = loggedBy([&] {
            // Index 2 was accepted above and 3 is refused, so 3 is the first index past the end.
            // The two extreme values must be refused as well, not used to size or index the array.
            for (int32_t absurd : {-1, 3, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()})
                storeProgram(*d, absurd, 9);
        });
        EXPECT_THAT(log, HasSubstr("no instrument -1"));
        EXPECT_THAT(log, HasSubstr("no instrument 3"));
        // The refused calls carried program 9, which must not show up anywhere.
        EXPECT_EQ(d->getIntArray(kInitialTimbreProgramsKey), (std::vector<int32_t>{137, 0, 5}));
        ASSERT_TRUE(d->save());
    }
    // The first object is gone with its block, so these values can only come from the saved file.
    const auto d = open();
    EXPECT_TRUE(d->loadError().empty()) << d->loadError();
    EXPECT_EQ(d->getIntArray(kInitialTimbreProgramsKey), (std::vector<int32_t>{137, 0, 5}));
    // With one instrument slot only the first entry is used; the extra entries in the array do no
    // harm.
    const StoredSelection s = readStoredSelection(*d, kInstruments, kPrograms);
    EXPECT_EQ(s.instrument, 0);
    EXPECT_EQ(s.program, 137);
}

}  // namespace
}  // namespace orvo::app
