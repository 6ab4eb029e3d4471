// Wave stores: sub-table layout, loading once, wave switches seen by every user, damaged files.
#include "engine/dsp/WaveTable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "engine/dsp/VCO.h"
#include "engine/dsp/WavePaths.h"
#include "support/DspTestSupport.h"
#include "support/OscillatorReference.h"

using namespace orvo;

namespace {

namespace fs = std::filesystem;

// Wave files written for a test: value j of wave w is w * 65536 + j (exact in float), so every
// value names the wave and the file position it came from.
class WaveFilesFixture : public ::testing::Test {
protected:
    // Static because pathOf must convert to the plain function the stores take, which leaves it no
    // object to read from. Both members therefore outlive each fixture object, and SetUp fills
    // them anew for every test.
    static std::string dir;
    static std::vector<std::string> paths;
    // The pointer stays valid only while paths is unchanged. at() throws for an index outside the
    // list, -1 included, since the cast turns it into a huge value.
    static const char* pathOf(int32_t w) { return paths.at(static_cast<size_t>(w)).c_str(); }
    // Positions stay below 65536, so two waves can't share a value. The largest, 19 * 65536 +
    // 65471 = 1310655, is well under 2^24, where float stops holding every integer.
    static float valueAt(int32_t wave, int32_t pos) { return static_cast<float>(wave * 65536 + pos); }

    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's
        // directory.
        dir = (fs::temp_directory_path() / ("orvo-wavetable-" + std::to_string(::getpid()))).string();
        fs::create_directories(dir);
        paths.clear();
        for (int32_t w = 0; w < OVWaveCount; ++w) paths.push_back(dir + "/wave_" + std::to_string(w) + ".bin");
        for (int32_t w = 0; w < OVWaveCount; ++w) writeWave(w, OVWaveFileFloats);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Replaces the whole file, so a test can shorten or restore a wave. It returns void because
    // the ASSERT macros need that.
    static void writeWave(int32_t w, int32_t floats) {
        std::vector<float> v(static_cast<size_t>(floats));
        for (int32_t j = 0; j < floats; ++j) v[j] = valueAt(w, j);
        FILE* f = std::fopen(pathOf(w), "wb");
        ASSERT_NE(f, nullptr);
        if (!v.empty()) {  // an empty file is written with no bytes
            ASSERT_EQ(std::fwrite(v.data(), sizeof(float), v.size(), f), v.size());
        }
        std::fclose(f);
    }
};
std::string WaveFilesFixture::dir;
std::vector<std::string> WaveFilesFixture::paths;

TEST_F(WaveFilesFixture, SubTablesLieWhereTheFileHoldsThem) {
    WaveTable store(OVWaveCount, OVSubTableCount, OVSubTabLength, pathOf);
    // The ten lengths halve from 32768 down to 64, which adds up to 65536 - 64.
    EXPECT_EQ(store.getTotalLength(), 65472);
    EXPECT_EQ(store.getWaveIdx(), -1);
    // Each offset is the sum of the lengths before it, which equals 65536 - 2 * length: for
    // sub-table 4, 65536 - 4096 = 61440.
    const struct {
        int32_t sub, offset, length;
    } cases[] = {{0, 0, 32768}, {1, 32768, 16384}, {4, 61440, 2048}, {8, 65280, 128}, {9, 65408, 64}};
    store.selectWave(7);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sub);
        EXPECT_EQ(store.getOffset(c.sub), c.offset);
        EXPECT_EQ(store.getTableLen(c.sub), c.length);
        const float* t = store.getTable(c.sub);
        // The first and last values pin both ends of the table: sub-table 4 of wave 7 runs from
        // 458752 + 61440 = 520192 to 522239.
        EXPECT_EQ(t[0], valueAt(7, c.offset));
        EXPECT_EQ(t[c.length - 1], valueAt(7, c.offset + c.length - 1));
    }
}

TEST_F(WaveFilesFixture, OneSubTableStoreNeedsOnlyTheFullResolutionTable) {
    // Cuts every file to sub-table 0 alone, half of what the ten-table store reads.
    for (int32_t w = 0; w < OVWaveCount; ++w) writeWave(w, 32768);
    WaveTable store(OVWaveCount, 1, OVSubTabLength, pathOf);
    EXPECT_EQ(store.getTotalLength(), 32768);
    store.selectWave(2);
    EXPECT_EQ(store.getTable(0)[32767], valueAt(2, 32767));
}

TEST_F(WaveFilesFixture, WaveSwitchKeepsPointersAndNeedsNoFile) {
    WaveTable store(OVWaveCount, OVSubTableCount, OVSubTabLength, pathOf);
    // Every file is read at construction: from now on none is needed.
    fs::remove_all(dir);
    store.selectWave(0);
    const float* sub3 = store.getTable(3);
    const float* held = sub3;  // what a second user (an LFO, another voice) keeps
    // The selected wave's data appears behind the same addresses, so held is never fetched again.
    // For wave 5 it must read 5 * 65536 + 57344 + 10 = 385034. Wave 0 comes round again to show
    // that an earlier wave can be restored.
    for (int32_t w : {5, 19, 0, 12}) {
        store.selectWave(w);
        EXPECT_EQ(store.getTable(3), sub3);
        EXPECT_EQ(held[10], valueAt(w, store.getOffset(3) + 10));
        EXPECT_EQ(store.getWaveIdx(), w);
    }
}

TEST_F(WaveFilesFixture, StoresOverTheSameFilesAreIndependent) {
    WaveTable a(OVWaveCount, OVSubTableCount, OVSubTabLength, pathOf);
    WaveTable b(OVWaveCount, 1, OVSubTabLength, pathOf);
    a.selectWave(4);
    b.selectWave(9);
    // Both selections come before both reads: with a shared buffer, a would show wave 9's 589825
    // instead of its own 262145.
    EXPECT_EQ(a.getTable(0)[1], valueAt(4, 1));
    EXPECT_EQ(b.getTable(0)[1], valueAt(9, 1));
    EXPECT_NE(a.getTable(0), b.getTable(0));
}

using WaveTableDeathTest = WaveFilesFixture;

TEST_F(WaveTableDeathTest, MisuseStops) {
    WaveTable store(OVWaveCount, OVSubTableCount, OVSubTabLength, pathOf);
    // No wave is selected yet, so the index is still -1. EXPECT_DEATH runs the call in a child
    // process, which leaves this store usable for the next checks.
    EXPECT_DEATH(store.getTable(0), "waveIdx >= 0 && waveIdx < waveCount");
    EXPECT_DEATH(store.selectWave(-1), "idx >= 0 && idx < waveCount");
    EXPECT_DEATH(store.selectWave(20), "idx >= 0 && idx < waveCount");
    // With a valid wave selected, only the sub-table index is wrong in the calls below.
    store.selectWave(1);
    EXPECT_DEATH(store.getTable(10), "subIdx >= 0 && subIdx < subTableCount");
    EXPECT_DEATH(store.getTableLen(-1), "subIdx >= 0 && subIdx < subTableCount");
}

// A damaged installation must not stop a performance: the bad wave plays as silence, the
// others as they are, and the error stream names the file.
TEST_F(WaveFilesFixture, MissingShortOrNonFiniteFileGivesASilentWave) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const struct {
        const char* fault;
        int32_t floats;  // floats written; -1: no file
        int32_t badAt;   // position of a value that is not finite; -1: none
        float bad;
    } cases[] = {
        {"missing", -1, -1, 0.0f},
        {"empty", 0, -1, 0.0f},
        {"one float short", OVWaveFileFloats - 1, -1, 0.0f},
        {"a NaN in the first sub-table", OVWaveFileFloats, 100, kNaN},
        {"an infinity in the last sub-table", OVWaveFileFloats, OVWaveFileFloats - 1, -kInf},
    };
    constexpr int32_t kBad = 13;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        // No store is alive between cases, so nothing read before is reused.
        fs::remove(pathOf(kBad));
        if (c.floats >= 0) writeWave(kBad, c.floats);
        if (c.badAt >= 0) {
            // Opened with "r+b" because "wb" would empty the file, and only one float is to
            // change.
            FILE* f = std::fopen(pathOf(kBad), "r+b");
            ASSERT_NE(f, nullptr);
            std::fseek(f, static_cast<long>(c.badAt) * 4, SEEK_SET);
            std::fwrite(&c.bad, sizeof(float), 1, f);
            std::fclose(f);
        }
        // Capture has to begin before the store is built, since the constructor reads the files
        // and reports the bad one.
        testing::internal::CaptureStderr();
        WaveTable store(OVWaveCount, OVSubTableCount, OVSubTabLength, pathOf);
        EXPECT_THAT(testing::internal::GetCapturedStderr(),
                    testing::AllOf(testing::HasSubstr("/wave_13.bin\""), testing::EndsWith("\n")));

        // The fifth value is 13.5 / 20 = 0.675, the middle of wave 13's twentieth of the range, so
        // rounding can't tip it into a neighbour. The array is declared before the VCO that is
        // given its addresses, and so outlives it.
        dsptest::Params in{0.5f, 0.5f, 0.0f, 0.75f, (kBad + 0.5f) / 20.0f, 0.5f};
        VCO vco(&store);
        for (int32_t i = 0; i < VCO::kInputs; ++i) vco.setInput(i, &in[static_cast<size_t>(i)]);
        vco.init(dsptest::kRate, 440.0f, 1.0f);
        ASSERT_EQ(store.getWaveIdx(), kBad);
        // Table positions to advance per output sample: 440 cycles a second times the table
        // length, divided by the sample rate.
        const float inc = 440.0f * static_cast<float>(vco.getTableLength()) / dsptest::kRate;
        const float incs[4] = {inc, inc, inc, inc};
        // Prefilled with 1 so that a sample the render never wrote can't pass for silence.
        std::vector<float> out(4096, 1.0f);
        VCORun run = vco.beginRender();
        for (size_t f = 0; f < out.size(); f += 4) dsptest::readPlain(run, incs, out.data() + f);
        vco.endRender(run);
        EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0.0f);
        EXPECT_EQ(*std::min_element(out.begin(), out.end()), 0.0f);
        // Covers the sub-tables the VCO didn't read as well: one bad value anywhere silences the
        // whole wave, not just its own table.
        const float* all = store.getTable(0);
        EXPECT_TRUE(std::all_of(all, all + store.getTotalLength(), [](float v) { return v == 0.0f; }));

        // The neighbouring wave must be intact up to the file's last float, 12 * 65536 + 65471 =
        // 851903.
        store.selectWave(kBad - 1);
        EXPECT_EQ(store.getTable(9)[63], valueAt(kBad - 1, OVWaveFileFloats - 1));
        writeWave(kBad, OVWaveFileFloats);
    }
}

TEST(WavePaths, ResourcePathsNameTheTwentyFiles) {
    const std::string dir = orvo::waveResourceDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(std::string(orvo::waveResourcePath(0)), dir + "/wave_0.bin");
    EXPECT_EQ(std::string(orvo::waveResourcePath(19)), dir + "/wave_19.bin");
    // Indices outside 0 to 19 are clamped to the nearest end.
    EXPECT_EQ(std::string(orvo::waveResourcePath(20)), dir + "/wave_19.bin");
    EXPECT_EQ(std::string(orvo::waveResourcePath(-3)), dir + "/wave_0.bin");
    // The build's resources (the tests run with ORVO_RESOURCES pointing there) load.
    WaveTable store(OVWaveCount, OVSubTableCount, OVSubTabLength, orvo::waveResourcePath);
    store.selectWave(3);
    // A quarter of the way into the 32768-float table. A file that failed to load would read 0
    // here, so the 1 also proves that the resource was found.
    EXPECT_EQ(store.getTable(0)[8192], 1.0f);
}

}  // namespace
