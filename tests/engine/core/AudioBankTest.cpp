// Programs and bank files: copies, the text format, hostile texts, crash-safe saving, migration.
#include "engine/core/AudioBank.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/core/Base64Coding.h"
#include "engine/core/NumberText.h"
#include "engine/synth/OVMigrate.h"
#include "engine/synth/ProgramLayout.h"
#include "platform/base/FileUtil.h"
#include "support/TestPrograms.h"

using namespace orvo;

using namespace orvotest;

namespace {

// Checks programs and banks by filling them with seeded random values, sending them through
// copies, text or files, and comparing the result with the source. The text carries six digits, so
// the comparison rounds the expected side the same way and then asks for exact equality.
// Handwritten texts cover malformed input and the adaptation of older versions, where the count
// returned by the load tells how far the reader got. The tests that touch the disk share this
// fixture's temporary folder, made anew for each test; two of them save from a forked child to see
// what a failed or killed save leaves behind.
class BankFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/orvo-bank-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string path(const char* name) const { return dir + "/" + name; }
    std::string dir;
};

// The value a float becomes after a trip through the 6-digit text.
float sixDigits(float v) {
    float r = 0.0f;
    // EXPECT and not ASSERT, since a fatal assertion returns without a value and does not compile
    // in a function that returns a float.
    EXPECT_TRUE(orvo::parseFloat(orvo::formatGeneral(v), r));
    return r;
}

// The same seed and layout give the same bank again. Values lie in [0, 1), and the names depend
// only on the index, so two banks with different seeds are told apart by their values and held-key
// maps, not by their names.
void randomize(AudioBank& bank, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int32_t p = 0; p < bank.getNumPrograms(); ++p) {
        AudioProgram& prg = bank.program(p);
        prg.setName("Program " + std::to_string(p));
        for (int32_t g = 0; g < prg.getNumParamGroups(); ++g)
            for (int32_t i = 0; i < prg.group(g).getNumParams(); ++i) prg.group(g).param(i).setValue(u(rng));
        uint8_t map[kArpOnDataLen];
        for (auto& b : map) b = static_cast<uint8_t>(rng());
        prg.group(kAutoPlayGroup).param(kArpOnParam).setData(map, kArpOnDataLen);
    }
}

// Compares the programs from up to, but not including, to. The argument order matters: expected is
// the bank in memory with full floats, actual the one read from text. Both must have the same
// layout, since the group and parameter counts come from expected alone.
void expectSameValues(AudioBank& expected, AudioBank& actual, int32_t from, int32_t to) {
    for (int32_t p = from; p < to; ++p) {
        AudioProgram& a = expected.program(p);
        AudioProgram& b = actual.program(p);
        ASSERT_STREQ(a.getName(), b.getName());
        for (int32_t g = 0; g < a.getNumParamGroups(); ++g)
            for (int32_t i = 0; i < a.group(g).getNumParams(); ++i) {
                const AudioParam& pa = a.group(g).param(i);
                const AudioParam& pb = b.group(g).param(i);
                // Only the expected value is rounded; the loaded one has already been through the
                // text, so exact equality is right here.
                ASSERT_EQ(sixDigits(pa.getValue()), pb.getValue()) << "program " << p << " group " << g << " param " << i;
                if (pa.getData()) {
                    ASSERT_EQ(std::memcmp(pa.getData(), pb.getData(), pa.getDataLen()), 0);
                }
            }
    }
}

// A one-program text of the synth-like layout, with lines replaced or added by the caller.
std::string programText(const std::string& version, const std::string& body, int32_t voiceCount = kVoiceParams,
                        int32_t masterCount = kMasterParams, int32_t arpCount = kArpParams) {
    // Each ParamCount is the number of value lines the reader expects under that group, in the
    // order voice, master, arpeggio. A caller with a shorter body passes smaller counts, such as
    // 1, 0, 0 for a body whose only value line is Osc1Pitch.
    return "OrvoSynth\t" + version + "\nNumPrograms\t1\nNumParamGroups\t3\nParamCount\t" + std::to_string(voiceCount) +
           "\nParamCount\t" + std::to_string(masterCount) + "\nParamCount\t" + std::to_string(arpCount) + "\n" + body;
}

}  // namespace

TEST(AudioProgram, CopiesKeepLayoutValuesAndBlobs) {
    AudioBank bank = makeSynthLikeBank(2);
    randomize(bank, 1);
    AudioProgram& a = bank.program(0);
    AudioProgram& b = bank.program(1);

    b.copyValues(a);
    EXPECT_STREQ(b.getName(), a.getName());
    EXPECT_EQ(b.group(0).param(3).getValue(), a.group(0).param(3).getValue());
    EXPECT_EQ(std::memcmp(b.group(2).param(kArpOnParam).getData(), a.group(2).param(kArpOnParam).getData(), 16), 0);

    // An empty program takes its layout from the source, unlike copyValues above, which works
    // between two programs that already share one.
    AudioProgram c;
    c.initByCopy(a);
    ASSERT_EQ(c.getNumParamGroups(), 3);
    EXPECT_STREQ(c.group(1).getName(), "OVMasterParamGroup");
    EXPECT_EQ(c.group(0).param(7).getValue(), a.group(0).param(7).getValue());
    // The second value is expected to equal the source's first value, not the source's own second
    // value.
    EXPECT_EQ(c.group(0).param(7).getSecondValue(), a.group(0).param(7).getValue());
    EXPECT_NE(c.group(2).param(kArpOnParam).getData(), a.group(2).param(kArpOnParam).getData());  // its own blob
    EXPECT_EQ(std::memcmp(c.group(2).param(kArpOnParam).getData(), a.group(2).param(kArpOnParam).getData(), 16), 0);

    // Resets name, values and blob but keeps the layout: the same groups and parameters are still
    // there to be read below.
    c.copyDefault();
    EXPECT_STREQ(c.getName(), "default");
    EXPECT_EQ(c.group(0).param(7).getValue(), c.group(0).param(7).getDefaultValue());
    const uint8_t* blob = c.group(2).param(kArpOnParam).getData();
    for (int i = 0; i < kArpOnDataLen; ++i) EXPECT_EQ(blob[i], 0);
}

TEST(AudioProgramDeathTest, CopyBetweenLayoutsIsABrokenInvariant) {
    AudioBank bank = makeSynthLikeBank(1);
    // Two groups against the bank's three. The pattern allows for the source being a pointer or a
    // reference in the assertion's text, and EXPECT_DEATH runs the copy in a child process, so
    // this one lives on.
    AudioProgram other(2);
    EXPECT_DEATH(other.copyValues(bank.program(0)), "numParamGroups == prg->getNumParamGroups\\(\\)|numParamGroups == prg.getNumParamGroups\\(\\)");
}

TEST(AudioProgram, LongNamesAreCutAtACharacterBoundary) {
    AudioProgram p(1);
    // The name is 119 + 4 = 123 bytes. A plain cut at 120 would keep the first byte of a 2-byte
    // character, so the whole character has to go and 119 bytes remain.
    std::string name(119, 'a');
    name += "\xC3\xA9\xC3\xA9";  // two 2-byte characters cross the 120-byte limit
    p.setName(name);
    EXPECT_EQ(std::string(p.getName()), std::string(119, 'a'));
}

TEST_F(BankFiles, RoundTripKeepsSixDigitsBlobsAndNames) {
    AudioBank bank = makeSynthLikeBank(5);
    randomize(bank, 7);
    // A TAB separates key from value and a newline ends a line, so a name holding either would
    // break the format if written as it is.
    bank.program(2).setName("Tab\there\r\nand line");
    ASSERT_TRUE(bank.save(path("DefaultBank0")));

    AudioBank loaded = makeSynthLikeBank(5);
    EXPECT_EQ(loaded.load(path("DefaultBank0"), 0), 5);
    // The source gets the name the file should hold, so that the comparison can include it. TAB,
    // CR and LF become one space each, hence the two spaces before "and".
    bank.program(2).setName("Tab here  and line");  // control characters are written as spaces
    expectSameValues(bank, loaded, 0, 5);

    // 0.333333 reads back as that float, not as 1/3.
    bank.program(0).group(0).param(0).setValue(1.0f / 3.0f);
    ASSERT_TRUE(bank.save(path("b")));
    ASSERT_EQ(loaded.load(path("b"), 0), 5);
    EXPECT_EQ(loaded.program(0).group(0).param(0).getValue(), 0.333333f);
}

TEST_F(BankFiles, TheFormatOnDisk) {
    AudioBank bank = makeSynthLikeBank(2);
    bank.program(0).setName("Init");
    ASSERT_TRUE(bank.save(path("b")));
    const std::string text = *orvo::readWholeFile(path("b"), 1 << 24);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // text begins with the given lines.
    EXPECT_EQ(text.rfind("OrvoSynth\t3.4\nNumPrograms\t2\nNumParamGroups\t3\nParamCount\t142\nParamCount\t50\n"
                         "ParamCount\t11\nProgramName\tInit\nParamGroupName\tOVSynthParamGroup\nOsc1Pitch\t0\n",
                         0),
              0u);
    // A parameter with a blob takes three lines: the length, the coding and the plain value. The
    // length is that of the base64 text, not of the 16 raw bytes.
    const std::string coding = *compressBytesToBase64(std::vector<uint8_t>(16).data(), 16);
    EXPECT_NE(text.find("ArpOn\t#data#" + std::to_string(coding.size()) + "\nArpOn\t" + coding + "\nArpOn\t0\n"),
              std::string::npos);
}

TEST_F(BankFiles, LoadWithAStartIndexTopsUp) {
    AudioBank user = makeSynthLikeBank(250);
    randomize(user, 11);
    ASSERT_TRUE(user.save(path("user")));
    AudioBank factory = makeSynthLikeBank(288);
    randomize(factory, 12);
    ASSERT_TRUE(factory.save(path("factory")));

    AudioBank bank = makeSynthLikeBank(288);
    EXPECT_EQ(bank.load(path("user"), 0), 250);
    // The start index applies to both the file and the bank: programs 0 to 249 of the factory file
    // are passed over and 250 to 287 land at their own places. The result is the index after the
    // last program read, 288, not the 38 programs taken from this file.
    EXPECT_EQ(bank.load(path("factory"), 250), 288);
    expectSameValues(user, bank, 0, 250);
    expectSameValues(factory, bank, 250, 288);
}

TEST_F(BankFiles, TruncatedFileCountsOnlyWholePrograms) {
    AudioBank bank = makeSynthLikeBank(10);
    randomize(bank, 3);
    ASSERT_TRUE(bank.save(path("b")));
    std::string text = *orvo::readWholeFile(path("b"), 1 << 24);
    // Cut the file in the middle of program 6.
    size_t at = 0;
    // Seven searches lead to the start of program 6, counted from 0; the + 1 steps past the
    // previous match, which would otherwise be found again.
    for (int i = 0; i <= 6; ++i) at = text.find("ProgramName\t", at + 1);
    // Forty characters cover the line "ProgramName, TAB, Program 6" with its newline (22) and 18
    // more, so the text ends inside the first group's name line.
    const std::string cut = text.substr(0, at + 40);

    AudioBank loaded = makeSynthLikeBank(10);
    EXPECT_EQ(loaded.loadText(cut, 0), 6);
    expectSameValues(bank, loaded, 0, 6);
    // The header still promises 10 programs; the count returned follows what is there.
    EXPECT_EQ(loaded.loadText(text.substr(0, at), 0), 6);  // cut right before program 6
    EXPECT_EQ(loaded.loadText("", 0), 0);
    EXPECT_EQ(loaded.load(path("missing"), 0), 0);
}

TEST(BankText, MalformedTextsFailFastOrAreSkipped) {
    const std::string okBody = "ProgramName\tX\nParamGroupName\tOVSynthParamGroup\n";
    std::string voiceLines;
    for (int i = 0; i < kVoiceParams; ++i) voiceLines += "Voice" + std::to_string(i) + "\t0.5\n";
    std::string rest = "ParamGroupName\tOVMasterParamGroup\n";
    for (int i = 0; i < kMasterParams; ++i) rest += "Master" + std::to_string(i) + "\t0.5\n";
    rest += "ParamGroupName\tOVArpeggioParamGroup\n";
    for (int i = 0; i < kArpParams; ++i) rest += "Arp" + std::to_string(i) + "\t0.5\n";
    const std::string whole = okBody + voiceLines + rest;

    struct Case {
        const char* name;
        std::string text;
        int32_t programs;  // programs read in full
    };
    const std::string key126(126, 'k'), key127(127, 'k');
    // The row with a 126-character key drops the first voice line in exchange, so the group still
    // has as many lines as its ParamCount says. In the row with the huge program count, two names
    // without groups make two whole programs, which is also all the bank has room for.
    const Case cases[] = {
        {"well formed", programText("3.4", whole), 1},
        {"key of 126 characters is skipped as unknown", programText("3.4", okBody + key126 + "\t1\n" + voiceLines.substr(voiceLines.find('\n') + 1) + rest), 1},
        {"key of 127 characters", programText("3.4", okBody + key127 + "\t1\n" + voiceLines + rest), 0},
        {"value of 127 characters", programText("3.4", okBody + "Voice0\t" + std::string(127, '1') + "\n" + voiceLines + rest), 0},
        {"unknown group is read and ignored", programText("3.4", "ProgramName\tX\nParamGroupName\tNoSuchGroup\n" + voiceLines + rest), 1},
        {"missing ProgramName", programText("3.4", "Name\tX\n" + voiceLines + rest), 0},
        {"missing ParamGroupName", programText("3.4", "ProgramName\tX\n" + voiceLines + rest), 0},
        {"key without TAB at the end", programText("3.4", okBody + voiceLines.substr(0, 30)), 0},
        {"bad magic", "Orvo\t3.4\nNumPrograms\t1\n", 0},
        {"negative count", "OrvoSynth\t3.4\nNumPrograms\t-1\nNumParamGroups\t0\n", 0},
        {"count not a number", "OrvoSynth\t3.4\nNumPrograms\tmany\nNumParamGroups\t0\n", 0},
        {"huge parameter count", "OrvoSynth\t3.4\nNumPrograms\t1\nNumParamGroups\t1\nParamCount\t2147483647\nProgramName\tX\nParamGroupName\tG\n", 0},
        {"huge group count", "OrvoSynth\t3.4\nNumPrograms\t1\nNumParamGroups\t2000000000\nParamCount\t1\n", 0},
        {"huge program count", "OrvoSynth\t3.4\nNumPrograms\t2147483647\nNumParamGroups\t0\nProgramName\tA\nProgramName\tB\n", 2},
        {"blob of the wrong length", programText("3.4", okBody + voiceLines + rest.substr(0, rest.find("Arp0")) +
            "ArpOn\t#data#16\nArpOn\t" + *compressBytesToBase64(reinterpret_cast<const uint8_t*>("12345678"), 8) + "\nArpOn\t1\n"), 0},
        {"blob that does not decode", programText("3.4", okBody + voiceLines + rest.substr(0, rest.find("Arp0")) +
            "ArpOn\t#data#8\nArpOn\tAAAAAAAA\nArpOn\t1\n"), 0},
        {"blob longer than declared", programText("3.4", okBody + voiceLines + rest.substr(0, rest.find("Arp0")) +
            "ArpOn\t#data#4\nArpOn\tAAAAAAAA\nArpOn\t1\n"), 0},
        {"blob line under another key", programText("3.4", okBody + voiceLines + rest.substr(0, rest.find("Arp0")) +
            "ArpOn\t#data#24\nArpX\t" + *compressBytesToBase64(std::vector<uint8_t>(16).data(), 16) + "\nArpOn\t1\n"), 0},
        {"bad blob length text", programText("3.4", okBody + voiceLines + rest.substr(0, rest.find("Arp0")) + "ArpOn\t#data#x\n"), 0},
    };
    for (const Case& c : cases) {
        // A new bank for each case, so values applied by a text that fails halfway cannot reach
        // the next one.
        AudioBank bank = makeSynthLikeBank(2);
        EXPECT_EQ(bank.loadText(c.text, 0), c.programs) << c.name;
    }
}

TEST(BankText, UnparsableValuesKeepTheParameter) {
    AudioBank bank = makeSynthLikeBank(1);
    // The reference stays good across the loads below, which write into this bank's existing
    // parameters.
    AudioParam& p = bank.program(0).group(0).param(0);  // "Osc1Pitch"
    for (const char* v : {"nan", "inf", "-inf", "1e999", "abc", ""}) {
        // Set again before each text, so a value changed by one case cannot hide behind the next.
        // 0.25 is exact in binary and can be compared with EXPECT_EQ.
        p.setValue(0.25f);
        const std::string text = programText("3.4", std::string("ProgramName\tX\nParamGroupName\tOVSynthParamGroup\nOsc1Pitch\t") + v +
                                             "\nParamGroupName\tOVMasterParamGroup\nParamGroupName\tOVArpeggioParamGroup\n", 1, 0, 0);
        // The program still counts as read: a value that is no finite number, or too large for a
        // float like 1e999, costs only that one parameter its update.
        EXPECT_EQ(bank.loadText(text, 0), 1) << v;
        EXPECT_EQ(p.getValue(), 0.25f) << v;
    }
    // The same format with CR LF line ends: the CR must not stay in the name or spoil the number.
    // The header also names one group where the bank has three, and the program counts all the
    // same.
    const std::string crlf = "OrvoSynth\t3.4\r\nNumPrograms\t1\r\nNumParamGroups\t1\r\nParamCount\t1\r\nProgramName\tCR\r\n"
                             "ParamGroupName\tOVSynthParamGroup\r\nOsc1Pitch\t0.125\r\n";
    EXPECT_EQ(bank.loadText(crlf, 0), 1);
    EXPECT_EQ(p.getValue(), 0.125f);
    EXPECT_STREQ(bank.program(0).getName(), "CR");
}

TEST(BankText, ProgramCodingRoundTrip) {
    AudioBank bank = makeSynthLikeBank(3);
    randomize(bank, 5);
    const std::string coding = bank.programCoding(bank.program(1));
    // The header carries the whole bank's count of 3, yet the reader below accepts the text for a
    // program in a bank of one.
    EXPECT_EQ(coding.rfind("OrvoSynth\t3.4\nNumPrograms\t3\n", 0), 0u);
    const auto packed = compressStrToBase64(coding);
    ASSERT_TRUE(packed);

    AudioBank other = makeSynthLikeBank(1);
    ASSERT_EQ(other.readProgramCoding(*uncompressStrFromBase64(*packed), other.program(0)), 0);
    AudioParamGroup& g = other.program(0).group(kVoiceGroup);
    for (int32_t i = 0; i < g.getNumParams(); ++i)
        EXPECT_EQ(g.param(i).getValue(), sixDigits(bank.program(1).group(kVoiceGroup).param(i).getValue()));
    // Success is 0 and failure -1 here, unlike loadText, which returns a count.
    EXPECT_EQ(other.readProgramCoding("junk", other.program(0)), -1);
}

TEST(BankStepping, UserAndFactoryBanks) {
    struct Case {
        int (*f)(int);
        int from;
        int to;
    };
    // User banks go round 1, 2, 3, and the factory banks wrap between 8 and 0. From a bank of the
    // other kind the step goes to the nearest one in its direction: 2 leads to factory bank 4, and
    // 8 back to user bank 3. A start of -1 leads to the first bank, while -2 and 42 give -1.
    const Case cases[] = {
        {OrvoNextUserBank, 3, 1},    {OrvoNextUserBank, 0, 1},    {OrvoNextUserBank, 1, 2},
        {OrvoPrevUserBank, 1, 3},    {OrvoPrevUserBank, 8, 3},    {OrvoNextFactoryBank, 0, 4},
        {OrvoNextFactoryBank, 8, 0}, {OrvoNextFactoryBank, 2, 4}, {OrvoPrevFactoryBank, 4, 0},
        {OrvoPrevFactoryBank, 0, 8}, {OrvoPrevFactoryBank, 3, 0}, {OrvoNextUserBank, 42, -1},
        {OrvoNextUserBank, -1, 1},   {OrvoNextFactoryBank, -1, 0}, {OrvoNextUserBank, -2, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(c.f(c.from), c.to) << c.from;
    for (int b = 0; b < kNumBanks; ++b) EXPECT_NE(OrvoBankNames[b][0], '\0');
}

TEST(Migration, OldVersionsAreAdapted) {
    struct Case {
        const char* version;
        const char* key;
        float stored;
        float expected;
    };
    // The change depends on version and key together: OscMix 0.2 becomes 0.8 in a 1.0 program, as
    // 1 - 0.2, but stays 0.2 in a 2.3 one. The 3.4 rows must come through untouched.
    const Case cases[] = {
        {"1.0", "Osc1Pitch", 0.5f, 0.5f},     {"1.0", "Osc2Pitch", 1.0f, 0.75f}, {"1.0", "Lfo1Wave", 1.0f, 0.75f},
        {"1.0", "Osc1Wave", 1.0f, 0.15f},     {"1.0", "OscMix", 0.2f, 0.8f},     {"1.1", "Osc1Wave", 0.95f, 1.0f},
        {"1.2", "Osc2Wave", 0.35f, 0.15f},    {"1.2", "VcfEnvelope", 1.0f, 0.75f}, {"1.0", "VcfType", 0.1f, 6.0f / 7.0f},
        {"2.3", "OscMix", 0.2f, 0.2f},        {"3.4", "Osc1Pitch", 1.0f, 1.0f},  {"3.4", "VcfType", 0.1f, 0.1f},
    };
    for (const Case& c : cases) {
        float v = c.stored;
        std::optional<std::vector<uint8_t>> blob;
        // The value is changed in place, hence the copy in v. No program or group is passed, so
        // these keys have to be adapted from version, key and value alone.
        OVMigrateKV(nullptr, nullptr, c.version, c.key, v, blob);
        EXPECT_FLOAT_EQ(v, c.expected) << c.version << " " << c.key;
    }
}

TEST(Migration, MasterVolumeAndPanMoveIntoTheVoice) {
    AudioBank bank = makeSynthLikeBank(1);
    const std::string text = programText("2.3",
        "ProgramName\tOld\nParamGroupName\tOVSynthParamGroup\nParamGroupName\tOVMasterParamGroup\n"
        "MasterVolume\t0.7\nMasterPan\t0.3\n", 0);
    // The text ends after two of the master lines: the read fails there, with those two applied.
    bank.loadText(text, 0);
    AudioProgram& p = bank.program(0);
    // The voice group has no value lines in this text, so its volume and pan can only come from
    // the two master lines.
    EXPECT_FLOAT_EQ(p.group(kVoiceGroup).param(kVoiceParamSynthVolume).getValue(), 0.7f);
    EXPECT_FLOAT_EQ(p.group(kVoiceGroup).param(kVoiceParamSynthPan).getValue(), 0.3f);
    EXPECT_EQ(p.group(kMasterGroup).param(kMasterParamEQBypass).getValue(), 1.0f);
    EXPECT_EQ(p.group(kMasterGroup).param(kMasterParamReverbBypass).getValue(), 1.0f);
    // The master group keeps its 0.7 as well: the volume is copied into the voice, not taken out
    // of the master.
    EXPECT_FLOAT_EQ(p.group(kMasterGroup).param(0).getValue(), 0.7f);
}

TEST(Migration, OldHeldKeyMapsMoveUpThreeOctaves) {
    struct KeyCase {
        int oldBytes;
        std::vector<int> held;
        std::vector<int> expected;
    };
    const KeyCase keyCases[] = {
        {4, {0}, {36}},
        {16, {0, 12, 76}, {36, 48, 112}},
        {16, {77, 100}, {}},   // keys above 76 are dropped
        {4, {31}, {67}},
        {8, {40}, {76}},
    };
    for (const KeyCase& c : keyCases) {
        std::vector<uint8_t> old(static_cast<size_t>(c.oldBytes), 0);
        // Key k is bit k % 8 of byte k / 8, lowest bit first: key 12 is bit 4 of byte 1, and three
        // octaves up, as key 48, bit 0 of byte 6. A held key must be below 8 times oldBytes; 31 is
        // the last that fits in 4 bytes.
        for (int k : c.held) old[static_cast<size_t>(k / 8)] |= static_cast<uint8_t>(1 << (k % 8));
        std::optional<std::vector<uint8_t>> blob = old;
        float v = 1.0f;
        OVMigrateKV(nullptr, nullptr, "2.3", "ArpOn", v, blob);
        ASSERT_TRUE(blob);
        // Maps of 4, 8 and 16 bytes all come out as 16. The assertion also guards the loop below,
        // which reads 128 bits.
        ASSERT_EQ(blob->size(), 16u);
        std::vector<int> keys;
        for (int k = 0; k < 128; ++k)
            if ((*blob)[static_cast<size_t>(k / 8)] & (1 << (k % 8))) keys.push_back(k);
        EXPECT_EQ(keys, c.expected);
    }
    // Without a blob there is nothing to move, and none may be made up.
    std::optional<std::vector<uint8_t>> none;
    float v = 1.0f;
    OVMigrateKV(nullptr, nullptr, "2.3", "ArpOn", v, none);
    EXPECT_FALSE(none);
}

TEST_F(BankFiles, FailedSaveLeavesTheOldFile) {
    AudioBank bank = makeSynthLikeBank(20);
    randomize(bank, 1);
    ASSERT_TRUE(bank.save(path("b")));
    const std::string before = *orvo::readWholeFile(path("b"), 1 << 24);

    // A child limited to small files cannot write the bank (EFBIG): save must say so.
    const pid_t pid = fork();
    if (pid == 0) {
        // By default SIGXFSZ would kill the child at the limit; ignored, it lets the write fail
        // with an error that save can report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &lim);
        // New values, so that anything of this save reaching the file would show in the comparison
        // below.
        randomize(bank, 2);
        // The code is turned round: 1 if save claims success, 0 if it reports the failure. _exit
        // ends the child without running the fixture's TearDown, which would delete the folder the
        // parent still needs.
        _exit(bank.save(path("b")) ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit code to read, so that is ruled out first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "save reported success";
    EXPECT_EQ(*orvo::readWholeFile(path("b"), 1 << 24), before);
    EXPECT_FALSE(bank.save(path("no/such/folder/b")));
}

TEST_F(BankFiles, KillDuringSaveLeavesAWholeBank) {
    AudioBank bank = makeSynthLikeBank(60);
    // A whole bank must be there before the first round, since a child may be killed before it has
    // finished a single save.
    ASSERT_TRUE(bank.save(path("b")));
    std::mt19937 rng(99);
    for (int round = 0; round < 12; ++round) {
        const pid_t pid = fork();
        if (pid == 0) {
            // The child never leaves this loop, so it cannot run on into the rest of the test or
            // the teardown.
            for (uint32_t s = 0;; ++s) {
                randomize(bank, s);
                bank.save(path("b"));
            }
        }
        // Waits 2000 to 31999 microseconds, so the kill falls at varying points of the child's
        // work; the fixed seed repeats the same delays in each run.
        usleep(2000 + rng() % 30000);
        kill(pid, SIGKILL);
        // Waiting until the child is gone makes sure that nothing writes to the folder while the
        // bank is read.
        waitpid(pid, nullptr, 0);
        AudioBank loaded = makeSynthLikeBank(60);
        // Either the old or the new bank is right, so only the count is checked: all 60 programs
        // have to be readable.
        ASSERT_EQ(loaded.load(path("b"), 0), 60) << "round " << round;
    }
}
