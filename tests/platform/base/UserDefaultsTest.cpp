// Tests of the user settings: registered text defaults read as typed values, persistence, and
// damaged settings files.
#include "platform/base/UserDefaults.h"

#include <clocale>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/PlatformTestSupport.h"
#include "platform/base/FileUtil.h"

namespace orvo {
namespace {

// The settings as the application registers them: text values, read as numbers and booleans.
PlistValue::Dictionary appDefaults() {
    // Everything but the timbre programs is registered as one piece of text, so the typed getters
    // have to parse it: "440" must come back as the number 440 and "NO" as false. The single
    // element of the array is text as well.
    return {
        {"Tuning 440", PlistValue("440")},
        {"Midi Channel", PlistValue("1")},
        {"Midi Through", PlistValue("NO")},
        {"Use Velocity", PlistValue("YES")},
        {"Keyboard Scroll Position", PlistValue("2")},
        {"Dual Keyboard Scroll Position", PlistValue("3.5")},
        {"Initial Timbre Programs", PlistValue(PlistValue::Array{PlistValue("0")})},
    };
}

// Each test gets a new fixture and with it an empty folder, so no settings file exists until the
// test saves or writes one.
class Settings : public ::testing::Test {
protected:
    // Declared before path, whose initializer uses it.
    test::TempDir dir;
    // The config folder is not created here. A test that saves without calling writeFile first
    // relies on the settings code to make it.
    std::string path = dir / "config/UserDefaults.plist";

    // Each call builds a new object on the same path, so a second open() in a test stands for a
    // restart of the application: written values are there only if they reached the file, and the
    // registered ones have to be registered again.
    std::unique_ptr<UserDefaults> open() {
        auto d = std::make_unique<UserDefaults>(path);
        d->registerDefaults(appDefaults());
        return d;
    }
    void writeFile(const std::string& text) {
        // An ofstream does not create missing folders; without this the write would silently do
        // nothing.
        std::filesystem::create_directories(dir / "config");
        std::ofstream(path, std::ios::binary) << text;
    }
    std::string fileText(const std::string& p) {
        // A file that cannot be read gives a text that shows up in the failure message, where
        // taking the value of an empty optional would not.
        return readWholeFile(p, 1 << 20).value_or("(missing)");
    }
};

TEST_F(Settings, RegisteredTextIsCoercedOnRead) {
    auto d = open();
    EXPECT_EQ(d->getInt("Tuning 440"), 440);
    EXPECT_EQ(d->getInt("Midi Channel"), 1);
    EXPECT_FALSE(d->getBool("Midi Through"));
    EXPECT_TRUE(d->getBool("Use Velocity"));
    // 2 and 3.5 have exact binary values, so comparing floats for equality holds here.
    EXPECT_EQ(d->getFloat("Keyboard Scroll Position"), 2.0f);
    EXPECT_EQ(d->getFloat("Dual Keyboard Scroll Position"), 3.5f);
    // The conversion goes through the array element by element: the registered text "0" becomes
    // the integer 0.
    EXPECT_EQ(d->getIntArray("Initial Timbre Programs"), (std::vector<int32_t>{0}));
    EXPECT_EQ(d->getString("Tuning 440"), "440");
    // Keys without any value read as zero, NO, none.
    EXPECT_EQ(d->getInt("Nothing"), 0);
    EXPECT_FALSE(d->getBool("Nothing"));
    // getInt and getBool cannot tell a missing key from a zero or NO; the optional results of
    // getString and getIntArray can.
    EXPECT_FALSE(d->getString("Nothing").has_value());
    EXPECT_FALSE(d->getIntArray("Tuning 440").has_value()) << "a single value is no array";
}

TEST_F(Settings, WrittenValuesHideRegisteredOnesUntilRemoved) {
    auto d = open();
    d->setInt("Tuning 440", 442);
    d->setBool("Midi Through", true);
    EXPECT_EQ(d->getInt("Tuning 440"), 442);
    EXPECT_TRUE(d->getBool("Midi Through"));
    // Takes away only the written 442, which uncovers the registered 440 again.
    d->remove("Tuning 440");
    EXPECT_EQ(d->getInt("Tuning 440"), 440);
    // Registering again later replaces only registered values.
    d->registerDefaults({{"Midi Through", PlistValue("NO")}, {"Knob Vertical Mode", PlistValue("NO")}});
    // The true written above still hides the NO that has just been registered a second time.
    EXPECT_TRUE(d->getBool("Midi Through"));
    EXPECT_FALSE(d->getBool("Knob Vertical Mode"));
}

TEST_F(Settings, ArrayElementsOutsideTheStoredArrayAreSafe) {
    auto d = open();
    // The registered array has one slot; instruments beyond it read the fallback.
    EXPECT_EQ(d->getIntArrayElement("Initial Timbre Programs", 0, -1), 0);
    // The array has size 1, so index 1 is the first one past its end. The fallback of -1 differs
    // from the stored 0, which shows which of the two was returned.
    EXPECT_EQ(d->getIntArrayElement("Initial Timbre Programs", 1, -1), -1);
    EXPECT_EQ(d->getIntArrayElement("Initial Timbre Programs", -1, -1), -1);
    EXPECT_EQ(d->getIntArrayElement("Tuning 440", 0, -1), -1) << "not an array";
    // Writing slot 2 starts from the registered array and pads the gap.
    d->setIntArrayElement("Initial Timbre Programs", 2, 17);
    // Slot 0 is the registered "0" as a number, slot 1 is the zero that fills the gap and slot 2
    // is the 17 just written.
    EXPECT_EQ(d->getIntArray("Initial Timbre Programs"), (std::vector<int32_t>{0, 0, 17}));
    d->setIntArrayElement("Initial Timbre Programs", 0, 5);
    EXPECT_EQ(d->getIntArray("Initial Timbre Programs"), (std::vector<int32_t>{5, 0, 17}));
    // A negative index and one past the limit are ignored and leave the array as it was. Without
    // an upper limit, the padding would have to fill every slot up to whatever index is passed.
    d->setIntArrayElement("Initial Timbre Programs", -1, 9);
    d->setIntArrayElement("Initial Timbre Programs", kUserDefaultsMaxArrayIndex + 1, 9);
    EXPECT_EQ(d->getIntArray("Initial Timbre Programs"), (std::vector<int32_t>{5, 0, 17}));
    // A stored value of another type is replaced by an array.
    d->setInt("Scalar", 3);
    d->setIntArrayElement("Scalar", 1, 4);
    // The old 3 is not carried over into slot 0: the new array starts empty, is padded with 0 and
    // gets the 4 at index 1.
    EXPECT_EQ(d->getIntArray("Scalar"), (std::vector<int32_t>{0, 4}));
}

TEST_F(Settings, SavedValuesComeBackWithTheirTypes) {
    {
        auto d = open();
        d->setInt("Tuning 440", 438);
        d->setBool("Use Velocity", false);
        // 0.1f has no exact binary value, so the text in the file needs enough digits to be read
        // back as the very same float. The double below needs still more and must not pass through
        // a float.
        d->setFloat("Keyboard Scroll Position", 0.1f);
        d->setDouble("Precise", 1.0 / 3.0);
        // The ampersand and the angle brackets have to be escaped in XML, and the last two bytes
        // are one UTF-8 character.
        d->setString("Name", "Bass & <Lead> \xC3\xA4");
        // 287 does not fit into a byte and -1 has a sign, so both would be changed by a narrower
        // or unsigned element type.
        d->setIntArray("Initial Timbre Programs", {5, 287, -1});
        d->setDictionary("Controller Map", {{"cc74", PlistValue(15)}, {"list", PlistValue(PlistValue::Array{PlistValue("a")})}});
        ASSERT_TRUE(d->save());
        EXPECT_TRUE(d->save()) << "nothing changed: nothing to do";
    }
    auto d = open();
    EXPECT_TRUE(d->loadError().empty()) << d->loadError();
    EXPECT_EQ(d->getInt("Tuning 440"), 438);
    EXPECT_FALSE(d->getBool("Use Velocity"));
    EXPECT_EQ(d->getFloat("Keyboard Scroll Position"), 0.1f);
    EXPECT_EQ(d->getDouble("Precise"), 1.0 / 3.0);
    EXPECT_EQ(d->getString("Name"), "Bass & <Lead> \xC3\xA4");
    EXPECT_EQ(d->getIntArray("Initial Timbre Programs"), (std::vector<int32_t>{5, 287, -1}));
    const auto map = d->getDictionary("Controller Map");
    // Stops the test here when the dictionary is missing, as the next line reads through the
    // optional.
    ASSERT_TRUE(map.has_value());
    EXPECT_EQ(map->at("cc74").toInt(), 15);
    EXPECT_EQ(d->getStringArray("Controller Map"), std::nullopt);
    // Registered values are never written to the file.
    EXPECT_EQ(fileText(path).find("Midi Channel"), std::string::npos);
}

TEST_F(Settings, ADamagedFileFallsBackToTheRegisteredValuesAndIsKeptAside) {
    // The first two texts hold a well-formed 450 before the damage, so a loader keeping what it
    // had parsed so far would return 450 instead of 440. The byte \x7f is a literal of its own
    // because the E after it would otherwise count as another hex digit.
    const char* damaged[] = {
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Tuning 440</key><integer>450</integer>",
        "<plist><dict><key>Tuning 440</key><integer>450</integer><key>Midi Channel</key><integer>x</integer></dict></plist>",
        "<plist><array><integer>450</integer></array></plist>",
        "<plist><dict><key>Tuning 440</key><real>nan</real></dict></plist>",
        "\x7f" "ELF garbage",
        "",
    };
    for (const char* text : damaged) {
        SCOPED_TRACE(text);
        // Removes the copy of the previous round, so that the one checked below must come from
        // this round.
        std::filesystem::remove(path + ".damaged");
        writeFile(text);
        auto d = open();
        EXPECT_FALSE(d->loadError().empty());
        // Nothing of the file is taken, also not the values before the damage.
        EXPECT_EQ(d->getInt("Tuning 440"), 440);
        EXPECT_EQ(d->getInt("Midi Channel"), 1);
        EXPECT_EQ(d->damagedPath(), path + ".damaged");
        EXPECT_EQ(fileText(path + ".damaged"), text) << "the damaged file is kept as it was";
        // Saving afterwards writes a sound file and leaves the damaged one alone.
        d->setInt("Midi Channel", 3);
        ASSERT_TRUE(d->save());
        // Reads the file through a new object, so the 3 comes from the disk and not from the
        // memory of d.
        EXPECT_EQ(open()->getInt("Midi Channel"), 3);
        EXPECT_EQ(fileText(path + ".damaged"), text);
        std::filesystem::remove(path);
    }
}

TEST_F(Settings, ReloadOfADamagedFileDropsEverythingOfIt) {
    auto d = open();
    d->setInt("Tuning 440", 441);
    ASSERT_TRUE(d->save());
    writeFile("<plist><dict><key>Tuning 440</key><integer>445</integer><key>Midi Channel</key></dict></plist>");
    EXPECT_FALSE(d->reload());
    // Three values are possible here: 445 from the damaged file, 441 from before the reload and
    // the registered 440. Only the last may remain, so a failed reload also drops the values held
    // in memory.
    EXPECT_EQ(d->getInt("Tuning 440"), 440);
    EXPECT_EQ(d->getInt("Midi Channel"), 1);
}

TEST_F(Settings, AFailedSaveReportsItAndKeepsTheChanges) {
    auto d = open();
    // A folder in the file's place: the rename onto it fails, also for root.
    std::filesystem::create_directories(path + "/blocker");
    d->setInt("Tuning 440", 437);
    EXPECT_FALSE(d->save());
    EXPECT_EQ(d->getInt("Tuning 440"), 437) << "the change is still there";
    std::filesystem::remove_all(path);
    // No setter runs between the two saves. The failed one must therefore leave the changes marked
    // as unsaved, or this call would find nothing to do and the 437 would not reach the file.
    EXPECT_TRUE(d->save()) << "and is saved once the way is clear";
    EXPECT_EQ(open()->getInt("Tuning 440"), 437);
}

TEST_F(Settings, NumbersInTheFileIgnoreTheLocale) {
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the text that the returned pointer
    // refers to.
    const std::string saved = old ? old : "C";
    // The name of the locale is spelled differently from system to system. A failed setlocale
    // changes nothing, so skipping needs no restoring.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE.utf8"))
        GTEST_SKIP() << "no de_DE locale on this machine (scripts/install-deps makes one)";
    // The results are collected under the German locale and compared after it is put back. The
    // check in between is an EXPECT, since an ASSERT would return early and leave the locale set
    // for later tests.
    float scroll = 0.0f, registered = 0.0f;
    {
        auto d = open();
        d->setFloat("Keyboard Scroll Position", 2.75f);
        EXPECT_TRUE(d->save());
        // Parsing the registered "3.5" by the rules of this locale would stop at the point and
        // give 3.
        registered = d->getFloat("Dual Keyboard Scroll Position");
        scroll = open()->getFloat("Keyboard Scroll Position");
    }
    const std::string text = fileText(path);
    std::setlocale(LC_NUMERIC, saved.c_str());
    // Formatting by the locale would have written 2,75 with a comma.
    EXPECT_NE(text.find("<real>2.75</real>"), std::string::npos) << text;
    EXPECT_EQ(scroll, 2.75f);
    EXPECT_EQ(registered, 3.5f);
}

TEST_F(Settings, DefaultPathIsInTheSettingsFolder) {
    test::ScopedEnv env;
    env.set("ORVO_HOME", dir.path());
    EXPECT_EQ(UserDefaults::defaultPath(), dir.path() + "/config/UserDefaults.plist");
}

TEST_F(Settings, ReadsAndWritesFromSeveralThreads) {
    auto d = open();
    std::thread writer([&] {
        for (int i = 0; i < 200; ++i) {
            d->setInt("Counter", i);
            // Saves at 0, 50, 100 and 150, so that writing the file overlaps with the reads of the
            // main thread.
            if (i % 50 == 0) d->save();
        }
    });
    int last = -1;
    bool ordered = true;
    for (int i = 0; i < 200; ++i) {
        const int v = d->getInt("Counter");
        // The counter only rises, so a smaller value than before would be a stale read. A read
        // before the first write gives 0, which fits the order too.
        ordered &= v >= last;
        last = v;
    }
    writer.join();
    EXPECT_TRUE(ordered);
    // Needed after the join: the last save in the thread happened at 150, and only this one brings
    // 199 into the file.
    ASSERT_TRUE(d->save());
    EXPECT_EQ(open()->getInt("Counter"), 199);
}

}  // namespace
}  // namespace orvo
