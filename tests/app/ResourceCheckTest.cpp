// The start-up check of the resources: the build's resources pass, and each kind of damage to a
// copy of them is found and named.
#include "app/ResourceCheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>

#include "support/PlatformTestSupport.h"

namespace {

namespace fs = std::filesystem;
using orvo::app::checkResources;
using orvo::app::ResourceProblem;
using orvo::app::resourceProblemMessage;

const std::string kResources = ORVO_TEST_RESOURCE_DIR;

// A resource folder whose files are links to the build's resources, with the two interface files
// the application asks for. A fault replaces a link by a file of its own, so the build's
// resources are never written.
class FakeResources {
public:
    // Only regular files at the top level are linked. The ui folder is created afresh, and its two
    // files hold an empty JSON object, which is enough for the check to pass.
    FakeResources() {
        for (const fs::directory_entry& e : fs::directory_iterator(kResources))
            if (e.is_regular_file()) fs::create_symlink(e.path(), dir / e.path().filename().string());
        fs::create_directories(dir / "ui");
        for (const char* name : {"MainWindow", "MainView"}) write("ui/" + std::string(name) + ".json", "{}");
    }
    const std::string& path() const { return dir.path(); }

    // Replaces name by a file of its own holding bytes.
    void write(const std::string& name, const std::string& bytes) {
        // The link has to go first: a stream opened on it would follow it and overwrite the
        // build's own file. Removing a name that does not exist is no error, so the constructor
        // can use write() for new files too.
        fs::remove(dir / name);
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
    // Reads from the build's folder and not from the copy, so it still works after the file was
    // removed or damaged here.
    std::string original(const std::string& name) const {
        std::ifstream in(kResources + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Deletes the link itself; its target in the build's folder stays.
    void remove(const std::string& name) { fs::remove(dir / name); }

private:
    orvo::test::TempDir dir;
};

TEST(ResourceCheck, TheBuildsResourcesPass) {
    EXPECT_EQ(checkResources(kResources), std::nullopt);
    FakeResources fake;
    EXPECT_EQ(checkResources(fake.path(), {"MainWindow", "MainView"}), std::nullopt);
}

TEST(ResourceCheck, EachDamageNamesItsFile) {
    // Here at counts floats, not bytes. The replacement has the same length, so the file keeps its
    // size and the value is its only fault.
    auto withFloat = [](std::string bytes, size_t at, float value) {
        bytes.replace(at * sizeof(float), sizeof(float), reinterpret_cast<const char*>(&value), sizeof(float));
        return bytes;
    };
    const struct {
        const char* fault;
        std::function<void(FakeResources&)> apply;
        const char* name;
        const char* what;  // the start of ResourceProblem::what
    } cases[] = {
        {"a wave file removed", [](FakeResources& f) { f.remove("wave_7.bin"); }, "wave_7.bin", "missing"},
        {"a wave file one float short",
         [](FakeResources& f) {
             const std::string wave = f.original("wave_19.bin");
             // Four bytes are one float, so the file falls just below the 261888 bytes (65472
             // floats) that the check asks for.
             f.write("wave_19.bin", wave.substr(0, wave.size() - 4));
         },
         "wave_19.bin", "damaged: shorter than 261888 bytes"},
        {"a NaN in the last sub-table of a wave",
         [&](FakeResources& f) {
             // Index 65471 is the last of the 65472 floats, so a scan that stops early would miss
             // the NaN.
             f.write("wave_3.bin", withFloat(f.original("wave_3.bin"), 65471, std::numeric_limits<float>::quiet_NaN()));
         },
         "wave_3.bin", "damaged: holds values that are not finite"},
        {"a wave file replaced by a folder",
         [](FakeResources& f) {
             f.remove("wave_0.bin");
             fs::create_directory(f.path() + "/wave_0.bin");
         },
         "wave_0.bin", "damaged: not a file"},
        {"the bank removed", [](FakeResources& f) { f.remove("DefaultBank0"); }, "DefaultBank0", "missing"},
        {"the bank cut short",
         [](FakeResources& f) {
             const std::string bank = f.original("DefaultBank0");
             f.write("DefaultBank0", bank.substr(0, bank.size() / 2));
         },
         "DefaultBank0", "damaged: "},
        {"the bank replaced by garbage", [](FakeResources& f) { f.write("DefaultBank0", std::string(5000, '\x9c')); },
         "DefaultBank0", "damaged: 0 of 288 programs read"},
        {"a click replaced by text", [](FakeResources& f) { f.write("Click1.wav", "not a sound\n"); }, "Click1.wav",
         "damaged: "},
        {"a click removed", [](FakeResources& f) { f.remove("Click0.wav"); }, "Click0.wav", "missing"},
        {"an image replaced by garbage",
         [](FakeResources& f) {
             std::string png = f.original("knob_base.png");
             // The first 16 bytes, the PNG signature and the head of the first chunk, stay intact.
             // Looking at the signature alone would accept this file; the image has to be decoded
             // to find the damage.
             f.write("knob_base.png", png.substr(0, 16) + std::string(png.size(), 'x'));
         },
         "knob_base.png", "damaged: not a readable PNG image"},
        {"the start image removed", [](FakeResources& f) { f.remove("Default-Landscape.png"); },
         "Default-Landscape.png", "missing"},
        {"an interface file missing", [](FakeResources& f) { f.remove("ui/MainView.json"); }, "MainView.json",
         "missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        // A fresh folder for each case keeps one fault from hiding the next, since
        // checkResources() reports a single problem.
        FakeResources fake;
        c.apply(fake);
        const std::optional<ResourceProblem> problem = checkResources(fake.path(), {"MainWindow", "MainView"});
        ASSERT_TRUE(problem.has_value());
        EXPECT_EQ(problem->name, c.name);
        // rfind with position 0 tests for a prefix, so a case may leave the details open where
        // they are not fixed, as with the bank cut short.
        EXPECT_EQ(problem->what.rfind(c.what, 0), 0u) << problem->what;
        if (problem->what != "missing") {
            // "damaged: " is 9 characters long, so a longer text means that a reason follows.
            EXPECT_GT(problem->what.size(), 9u) << "a damage says why";
        }
    }
}

// The faults are made in the reverse of the order in which they are reported, so the result comes
// from the order of the check: waves before images. Putting the wave file back brings up the next
// problem, although the interface file is missing as well.
TEST(ResourceCheck, TheFirstProblemIsReported) {
    FakeResources fake;
    fake.remove("ui/MainWindow.json");
    fake.remove("Keys.png");
    fake.remove("wave_12.bin");
    EXPECT_EQ(checkResources(fake.path(), {"MainWindow"})->name, "wave_12.bin");
    fake.write("wave_12.bin", fake.original("wave_12.bin"));
    EXPECT_EQ(checkResources(fake.path(), {"MainWindow"})->name, "Keys.png");
}

// "missing" goes into the sentence as it is, while the reason after "damaged: " is moved into
// brackets.
TEST(ResourceCheck, MessageNamesTheFileAndTheDamage) {
    EXPECT_EQ(resourceProblemMessage({"wave_3.bin", "missing"}),
              "OrvoSynth cannot start: the resource \"wave_3.bin\" is missing. Reinstall OrvoSynth.");
    EXPECT_EQ(resourceProblemMessage({"DefaultBank0", "damaged: 12 of 288 programs read"}),
              "OrvoSynth cannot start: the resource \"DefaultBank0\" is damaged (12 of 288 programs read). "
              "Reinstall OrvoSynth.");
}

}  // namespace
