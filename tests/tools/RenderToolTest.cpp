// Tests of the offline renderer: what it renders, its figures, memory, usage and bad input.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/Base64Coding.h"
#include "platform/audio/AudioFile.h"

namespace {

namespace fs = std::filesystem;

// Starts the renderer as a child process and checks what it leaves behind: exit status, key=value
// figures, standard error, peak memory and WAV files. Each test builds an argument string, passes
// it to render() and examines the returned RenderRun or files in a directory that the fixture
// creates and removes around it. Small MIDI, patch and bank inputs are written there first where a
// test needs them. Figures are filled only when the output starts with "frames=", so tests assert
// the status before reading them with at(), which throws on a missing key.
struct RenderRun {
    int status = -1;
    std::map<std::string, double> figures;
    std::string out;
    std::string err;
    int64_t maxResidentKiB = 0;  // the child's peak resident size
};

// A file that cannot be opened gives an empty string, not an error. Tests that compare two files
// therefore assert first that the renders exited with 0, or two absent files would count as equal.
std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the renderer with args (split at spaces, no shell), its standard output and error going to
// files in dir, and reads the child's resource use when it ends.
RenderRun render(const std::string& args, const fs::path& dir = fs::temp_directory_path()) {
    // The tool's own path becomes argv[0]. Since the split is at whitespace, no argument, path
    // included, may contain a space.
    std::vector<std::string> words{ORVO_RENDER_TOOL};
    std::istringstream split(args);
    for (std::string w; split >> w;) words.push_back(w);
    std::vector<char*> argv;
    // These pointers refer to the strings inside words, so words must not grow or change from here
    // until execv.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // Named before the fork, so parent and child agree on the paths. The process id keeps test
    // processes running side by side apart; runs within one process follow each other and reuse
    // the names.
    const std::string tag = std::to_string(::getpid());
    const fs::path outFile = dir / ("render_out_" + tag);
    const fs::path errFile = dir / ("render_err_" + tag);

    RenderRun run;
    const pid_t child = ::fork();
    if (child < 0) return run;
    if (child == 0) {
        const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // _exit leaves without running the parent's exit handlers or flushing stdio buffers copied
        // by the fork. The 127 differs from the 0 and 2 that tests expect, so a failed start
        // cannot pass for either.
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(127);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child. A total over all children would carry the largest
    // peak of earlier runs into later ones and spoil the memory comparison.
    if (::wait4(child, &status, 0, &usage) != child) return run;
    // A child ended by a signal has no exit code and counts as -1, the same as one that never
    // started.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.maxResidentKiB = usage.ru_maxrss;
    run.out = fileText(outFile);
    run.err = fileText(errFile);
    fs::remove(outFile);
    fs::remove(errFile);
    if (run.out.rfind("frames=", 0) != 0) return run;  // no figures: --help, or bad input
    std::istringstream in(run.out);
    std::string pair;
    // Whitespace separates the pairs: "frames=44100 seconds=1" gives two entries, 44100.0 and 1.0.
    // A word without '=' is skipped, while a value that is not a number makes stod throw.
    while (in >> pair) {
        const size_t eq = pair.find('=');
        if (eq != std::string::npos) run.figures[pair.substr(0, eq)] = std::stod(pair.substr(eq + 1));
    }
    return run;
}

// Counts newline characters, so text whose single line lacks its ending newline counts as 0, and
// so does empty text.
size_t lineCount(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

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
    // 0.5 s of notes plus 0.5 s of tail is 1 s, which is 44100 frames.
    EXPECT_EQ(run.figures.at("frames"), 44100.0);
    EXPECT_NEAR(run.figures.at("seconds"), 1.0, 1e-6);
    EXPECT_GT(run.figures.at("peak"), 0.01);
    EXPECT_LE(run.figures.at("peak"), 1.0);
    EXPECT_GT(run.figures.at("rms"), 0.001);
    EXPECT_EQ(run.figures.at("nonfinite"), 0.0);
    // These two depend on the machine's speed, so only their presence is checked.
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
        // The figures must stay on a single line, which render() parses from its very start.
        EXPECT_EQ(lineCount(run.out), 1u) << run.out;
        EXPECT_EQ(run.err, "") << "the engine's log stays off standard error";
    }
}

TEST_F(RenderToolTest, VerboseShowsTheLogOnStandardError) {
    // With --verbose the log may appear on standard error, but standard output must still hold
    // just the line of figures.
    const RenderRun run = render("--notes 60 --seconds 0.1 --tail 0 --verbose");
    ASSERT_EQ(run.status, 0);
    EXPECT_GT(lineCount(run.err), 0u);
    EXPECT_EQ(lineCount(run.out), 1u) << run.out;
}

// A format-0 file at 96 ticks per quarter and 120 bpm: key 60 from 0 to 192 ticks (1 s).
void writeOneNoteMidi(const fs::path& path) {
    // The delta 0x81 0x40 is (1 << 7) + 64 = 192 ticks, or two quarters of 0.5 s each. With no
    // tempo event, MIDI's default of 120 bpm applies. The track length 13 is 4 + 5 + 4 bytes and
    // must follow any change to the events.
    const unsigned char bytes[] = {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
        'M', 'T', 'r', 'k', 0, 0, 0, 13,
        0x00, 0x90, 60, 100,
        0x81, 0x40, 0x80, 60, 0,
        0x00, 0xFF, 0x2F, 0x00,
    };
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // the renderer opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

TEST_F(RenderToolTest, MidiFileRendersAtItsLength) {
    writeOneNoteMidi(dir / "one.mid");
    const RenderRun run = render("--midi " + (dir / "one.mid").string() + " --tail 0.5");
    ASSERT_EQ(run.status, 0);
    // The note ends at 1 s and the tail adds 0.5 s.
    EXPECT_NEAR(run.figures.at("seconds"), 1.5, 0.01);
    EXPECT_GT(run.figures.at("peak"), 0.01);
}

// A format-0 file whose one note starts 2^28 - 1 ticks ahead (about 388 hours at 120 bpm): 37 bytes.
void writeFarNoteMidi(const fs::path& path) {
    // Four bytes of seven set bits each make the largest delta time a MIDI file can hold. The
    // track length 15 is 7 + 4 + 4 bytes.
    const unsigned char bytes[] = {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
        'M', 'T', 'r', 'k', 0, 0, 0, 15,
        0xFF, 0xFF, 0xFF, 0x7F, 0x90, 60, 100,
        0x60, 0x80, 60, 0,
        0x00, 0xFF, 0x2F, 0x00,
    };
    static_assert(sizeof bytes == 37);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// One program of a bank text as a program coding: the bank's header saying one program, then the
// program's lines, from its ProgramName line to the next one.
std::string programCodingOf(const std::string& bank, int32_t index) {
    std::istringstream in(bank);
    std::string coding, line;
    int32_t program = -1;
    while (std::getline(in, line)) {
        // Counting comes before the tests below, so a ProgramName line already belongs to the
        // program it opens. Until the first one program stays -1, which marks the header lines to
        // keep. An index past the end returns the header alone.
        if (line.rfind("ProgramName\t", 0) == 0) ++program;
        if (program > index) break;
        if (line.rfind("NumPrograms\t", 0) == 0) line = "NumPrograms\t1";
        if (program < 0 || program == index) coding += line + "\n";
    }
    return coding;
}

TEST_F(RenderToolTest, CompressedAndPlainPatchFilesRenderTheSameSamples) {
    const std::string bank = fileText(std::string(ORVO_RESOURCE_DIR) + "/DefaultBank0");
    const std::string plain = programCodingOf(bank, 130);
    ASSERT_NE(plain.find("ProgramName"), std::string::npos);
    const auto packed = orvo::compressStrToBase64(plain);
    ASSERT_TRUE(packed);
    std::ofstream(dir / "plain.orvopro") << plain;
    std::ofstream(dir / "packed.orvopro") << *packed;

    const std::string keys = " --notes 48,55 --seconds 0.4 --tail 0.3 -o ";
    const RenderRun none = render("--program 0" + keys + (dir / "none.wav").string());
    for (const char* name : {"plain", "packed"}) {
        SCOPED_TRACE(name);
        const fs::path wav = dir / (std::string(name) + ".wav");
        const RenderRun run =
            render("--program 0 --patch " + (dir / (std::string(name) + ".orvopro")).string() + keys + wav.string());
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_GT(run.figures.at("peak"), 0.01);
    }
    ASSERT_EQ(none.status, 0);
    const std::string plainWave = fileText(dir / "plain.wav");
    EXPECT_EQ(fileText(dir / "packed.wav"), plainWave);
    // Were --patch ignored, both files would hold program 0 and still match each other; this
    // comparison rules that out.
    EXPECT_NE(fileText(dir / "none.wav"), plainWave) << "the patch replaces the program";
}

// --cpu-mhz picks the row the application gives a machine of that clock, the same row --tier names.
// (The six-voice tier is left out: its load control follows the machine's load, not the input.)
TEST_F(RenderToolTest, CpuMhzRendersAsTheTierOfThatClock) {
    const std::string keys = " --pattern poly10 --seconds 0.3 --tail 0.2 -o ";
    const struct {
        const char* mhz;
        // 999 and 1000 sit on either side of the step from tier 8 to tier 10.
        const char* tier;
    } cases[] = {{"529", "4"}, {"600", "8"}, {"999", "8"}, {"1000", "10"}, {"5200", "10"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mhz);
        // Each turn overwrites the same two files, so both statuses are asserted before comparing,
        // lest an earlier turn's file be read.
        const fs::path byClock = dir / "clock.wav";
        const fs::path byTier = dir / "tier.wav";
        const RenderRun clock = render(std::string("--cpu-mhz ") + c.mhz + keys + byClock.string());
        const RenderRun tier = render(std::string("--tier ") + c.tier + keys + byTier.string());
        ASSERT_EQ(clock.status, 0) << clock.err;
        ASSERT_EQ(tier.status, 0) << tier.err;
        EXPECT_EQ(fileText(byClock), fileText(byTier));
    }
    // The tiers differ for these keys, so equal files above say the right tier was chosen.
    std::vector<std::string> waves;
    for (const char* tier : {"4", "8", "10"}) {
        const fs::path wav = dir / (std::string("tier") + tier + ".wav");
        ASSERT_EQ(render(std::string("--tier ") + tier + keys + wav.string()).status, 0);
        waves.push_back(fileText(wav));
    }
    EXPECT_NE(waves[0], waves[1]);
    EXPECT_NE(waves[1], waves[2]);
    EXPECT_NE(waves[0], waves[2]);
}

TEST_F(RenderToolTest, HelpPrintsTheUsageOfEveryOption) {
    const RenderRun run = render("--help");
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // The space after -o keeps a longer word that begins with those characters from counting as
    // the option.
    for (const char* option : {"--program", "--patch", "--bank", "--midi", "--pattern", "--notes", "--seconds",
                               "--tail", "--velocity", "--tier", "--cpu-mhz", "-o ", "--verbose", "--help"})
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
}

// The samples stream to the file: a ten-minute render needs no more memory than a short one.
TEST_F(RenderToolTest, ALongRenderKeepsItsMemoryFlat) {
    // The short run gives the baseline: program, libraries and loaded sounds weigh on both runs,
    // so the difference shows what grows with length.
    const RenderRun brief = render("--notes 60 --seconds 1 --tail 0 -o " + (dir / "brief.wav").string());
    const RenderRun along = render("--notes 60 --seconds 600 --tail 0 -o " + (dir / "long.wav").string());
    ASSERT_EQ(brief.status, 0) << brief.err;
    ASSERT_EQ(along.status, 0) << along.err;
    EXPECT_EQ(along.figures.at("frames"), 600.0 * 44100.0);
    auto info = orvo::probeAudioFile((dir / "long.wav").string());
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->frames, 600 * 44100);
    // Held in memory, 600 s of stereo floats alone would be 212 MB.
    constexpr int64_t kSlackKiB = 48 * 1024;
    EXPECT_LT(along.maxResidentKiB, brief.maxResidentKiB + kSlackKiB)
        << "a 1 s render peaks at " << brief.maxResidentKiB << " KiB";
}

// The default program's chord with a tail as long as make run's: the release ends in the file.
TEST_F(RenderToolTest, TheDemoTailHoldsTheWholeRelease) {
    const fs::path wav = dir / "demo.wav";
    ASSERT_EQ(render("--program 0 --notes 60,64,67 --seconds 1 --tail 3 -o " + wav.string()).status, 0);
    const int64_t frames = 4 * 44100;
    // Two floats for each frame, as the samples are interleaved stereo; the decoder's limit is
    // given in frames.
    std::vector<float> samples(static_cast<size_t>(frames) * 2);
    const orvo::AudioDecodeResult decoded = orvo::decodeAudioFile(wav.string(), samples.data(), frames);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    // A short decode would leave the rest of the buffer at its initial zeros, which the check
    // below would take for silence.
    ASSERT_EQ(decoded.frames, frames);
    float lastPeak = 0.0f;
    // 4410 frames are 100 ms at 44100 Hz, times two channels. The limit below is two steps of a
    // 16-bit sample.
    for (size_t i = samples.size() - 2 * 4410; i < samples.size(); ++i)
        lastPeak = std::max(lastPeak, std::fabs(samples[i]));
    EXPECT_LT(lastPeak, 2.0f / 32767.0f) << "the last 100 ms are silent";
}

TEST_F(RenderToolTest, BadInputExits2WithOneLineAndWritesNothing) {
    const fs::path wav = dir / "out.wav";
    std::ofstream(dir / "bad.patch") << "not a coding\n";
    std::ofstream(dir / "empty.patch");
    // The explicit length of 12 keeps the two zero bytes and what follows them; without it the
    // string would end at the first zero.
    std::ofstream(dir / "garbage.patch", std::ios::binary) << std::string("\x89PNG\r\n\x1a\n\0\0\xff\xfe", 12);
    // Unpacks correctly but holds no program, so the refusal must come from the content and not
    // from the packing.
    std::ofstream(dir / "packed-text.patch") << *orvo::compressStrToBase64("just words\n");
    std::ofstream(dir / "bad.bank") << "NotABank\t1\n";
    std::ofstream(dir / "bad.mid") << "MThd but broken";
    writeFarNoteMidi(dir / "far.mid");
    const std::string factory = std::string(ORVO_RESOURCE_DIR) + "/DefaultBank0";
    // Cases cover unreadable files, wrong content, values out of range and options that conflict.
    // Program 288 is refused while 287 renders in GoodInputsRenderAudio, and --tier with --cpu-mhz
    // is refused in either order.
    const std::string cases[] = {
        "--patch " + (dir / "empty.patch").string(),
        "--patch " + (dir / "garbage.patch").string(),
        "--patch " + (dir / "packed-text.patch").string(),
        "--patch " + factory,
        "--midi " + (dir / "far.mid").string(),
        "--seconds 3601",
        "--tail 3601",
        "--bogus",
        "-o " + (dir / "missing" / "out.wav").string(),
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
        "--cpu-mhz x",
        "--cpu-mhz -1",
        "--cpu-mhz 1000001",
        "--tier 8 --cpu-mhz 600",
        "--cpu-mhz 600 --tier 8",
        "--bogus",
        "--seconds",
    };
    for (const std::string& args : cases) {
        SCOPED_TRACE(args);
        // The valid -o goes first so that the case ends the command line: a closing "--seconds"
        // then really lacks its value.
        const RenderRun run = render("-o " + wav.string() + " " + args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(lineCount(run.err), 1u) << run.err;
        EXPECT_EQ(run.err.rfind("orvosynth-render: ", 0), 0u) << run.err;
        EXPECT_EQ(run.out, "");
        // Matching the start of the name also catches a partial file such as "out.wav.tmp".
        for (const auto& entry : fs::directory_iterator(dir))
            EXPECT_EQ(entry.path().filename().string().rfind("out.wav", 0), std::string::npos) << entry.path();
    }
}

}  // namespace
