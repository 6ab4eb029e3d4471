// Tests of the offline renderer: what it renders, its figures and its answer to bad input.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/audio/AudioFile.h"

namespace {

namespace fs = std::filesystem;

struct RenderRun {
    int status = -1;
    std::map<std::string, double> figures;
};

// Runs the renderer with args; its standard error goes to a file beside the output.
RenderRun render(const std::string& args) {
    const fs::path err = fs::temp_directory_path() / ("render_err_" + std::to_string(::getpid()));
    const std::string cmd = std::string(ORVO_RENDER_TOOL) + " " + args + " 2>" + err.string();
    RenderRun run;
    FILE* pipe = ::popen(cmd.c_str(), "r");
    if (!pipe) return run;
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe)) out += buf;
    const int rc = ::pclose(pipe);
    run.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    std::istringstream in(out);
    std::string pair;
    while (in >> pair) {
        const size_t eq = pair.find('=');
        if (eq != std::string::npos) run.figures[pair.substr(0, eq)] = std::stod(pair.substr(eq + 1));
    }
    return run;
}

class RenderToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("render_tool_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(RenderToolTest, ChordRendersAudibleFiniteAndWritesTheFile) {
    const fs::path wav = dir / "chord.wav";
    const RenderRun run = render("--program 0 --notes 60,64,67 --seconds 0.5 --tail 0.5 --velocity 0.8 -o " + wav.string());
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.figures.at("frames"), 44100.0);
    EXPECT_NEAR(run.figures.at("seconds"), 1.0, 1e-6);
    EXPECT_GT(run.figures.at("peak"), 0.01);
    EXPECT_LE(run.figures.at("peak"), 1.0);
    EXPECT_GT(run.figures.at("rms"), 0.001);
    EXPECT_EQ(run.figures.at("nonfinite"), 0.0);
    EXPECT_TRUE(run.figures.count("cpu_seconds") && run.figures.count("realtime_factor"));
    auto info = orvo::probeAudioFile(wav.string());
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->frames, 44100);
}

TEST_F(RenderToolTest, GoodInputsRenderAudio) {
    const std::string factory = std::string(ORVO_RESOURCE_DIR) + "/DefaultBank0";
    const std::string cases[] = {
        "--bank " + factory + " --program 287 --notes 48 --seconds 0.3 --tail 0.2",
        "--pattern arp --seconds 0.6 --tail 0.2 --tier 8",
        "--pattern poly10 --seconds 0.3 --tail 0.2 --tier 4",
    };
    for (const std::string& args : cases) {
        SCOPED_TRACE(args);
        const RenderRun run = render(args);
        ASSERT_EQ(run.status, 0);
        EXPECT_GT(run.figures.at("peak"), 0.01);
        EXPECT_EQ(run.figures.at("nonfinite"), 0.0);
    }
}

// A format-0 file at 96 ticks per quarter and 120 bpm: key 60 from 0 to 192 ticks (1 s).
void writeOneNoteMidi(const fs::path& path) {
    const unsigned char bytes[] = {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
        'M', 'T', 'r', 'k', 0, 0, 0, 13,
        0x00, 0x90, 60, 100,
        0x81, 0x40, 0x80, 60, 0,
        0x00, 0xFF, 0x2F, 0x00,
    };
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

TEST_F(RenderToolTest, MidiFileRendersAtItsLength) {
    writeOneNoteMidi(dir / "one.mid");
    const RenderRun run = render("--midi " + (dir / "one.mid").string() + " --tail 0.5");
    ASSERT_EQ(run.status, 0);
    EXPECT_NEAR(run.figures.at("seconds"), 1.5, 0.01);
    EXPECT_GT(run.figures.at("peak"), 0.01);
}

TEST_F(RenderToolTest, BadInputExits2AndWritesNothing) {
    const fs::path wav = dir / "out.wav";
    std::ofstream(dir / "bad.patch") << "not a coding\n";
    std::ofstream(dir / "bad.bank") << "NotABank\t1\n";
    std::ofstream(dir / "bad.mid") << "MThd but broken";
    const std::string cases[] = {
        "--program 288",
        "--program -1",
        "--program x",
        "--patch " + (dir / "missing.patch").string(),
        "--patch " + (dir / "bad.patch").string(),
        "--bank " + (dir / "missing.bank").string(),
        "--bank " + (dir / "bad.bank").string(),
        "--notes 60,200",
        "--midi " + (dir / "missing.mid").string(),
        "--midi " + (dir / "bad.mid").string(),
        "--velocity 2",
        "--seconds nan",
        "--tier 5",
        "--bogus",
        "--seconds",
    };
    for (const std::string& args : cases) {
        SCOPED_TRACE(args);
        EXPECT_EQ(render(args + " -o " + wav.string()).status, 2);
        EXPECT_FALSE(fs::exists(wav));
    }
}

}  // namespace
