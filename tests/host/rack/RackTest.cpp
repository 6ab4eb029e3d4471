// Tests of the instrument rack: set-up, banks, echo, stepping, codings, names and recording.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/render/AudioEngine.h"
#include "engine/core/AudioEvent.h"
#include "engine/render/AudioInstrument.h"
#include "engine/perf/AudioPerformer.h"
#include "engine/synth/OVInstrument.h"
#include "engine/synth/ProgramLayout.h"
#include "engine/dsp/WavePaths.h"
#include "host/rack/AudioRack.h"
#include "platform/base/FileUtil.h"

using namespace orvo;

namespace {

namespace fs = std::filesystem;

constexpr float kRate = 44100.0f;
constexpr int32_t kChunk = 256;
constexpr int32_t kRaster = 128;
constexpr int32_t kVoices = 8;

struct Sent {
    char kind;  // 'n' key on, 'f' key off, 'c' controller, 'b' bend
    int64_t time;
    // The velocity of a key-on, the controller's value or the bend; a key-off stores 0.
    float value;
};

// Records the calls in the order they arrive. Key and controller numbers are dropped, since the
// tests compare kinds, times and values.
class CaptureOut : public MidiOutProtocol {
public:
    std::vector<Sent> sent;
    void keyOn(int64_t t, uint16_t, float v) override { sent.push_back({'n', t, v}); }
    void keyOff(int64_t t, uint16_t) override { sent.push_back({'f', t, 0.0f}); }
    void pitchBend(int64_t t, float v) override { sent.push_back({'b', t, v}); }
    void controller(int64_t t, int32_t, float v) override { sent.push_back({'c', t, v}); }
};

// SetUp() stops short of creating instruments, so that a test can choose their number through
// setUpSynth(). Until then there is no instrument whose bank writeBank() or resetNames() could
// use.
class RackTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep apart tests that run at the same time in several
        // processes. The folder is removed first in case an aborted run with the same id left one
        // behind.
        dir = fs::temp_directory_path() / ("rack_test_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "res");
        rack.setResourceDir((dir / "res").string());
        rack.setEngine(&engine);
        rack.setCountPerformer(3);
    }
    void TearDown() override { fs::remove_all(dir); }

    // The instruments come first because the performers are tied to slot 0. The loop's 3 has to
    // match setCountPerformer(3) in SetUp(), as index 3 would stop the process.
    void setUpSynth(int32_t count = 1) {
        rack.setInstruments(0, 0, count);
        for (int32_t p = 0; p < 3; ++p) rack.initPerformer(p, 0, 0, 128);
        rack.initSequencer(2);
    }
    // A bank file of n programs, each with program name "P<i>".
    void writeBank(const fs::path& path, int32_t n) {
        // This is the rack's own bank, so writing a file also renames its programs to P0, P1 and
        // so on. A test that loads the file afterwards has to call resetNames() first, or the
        // titles would be right without any loading.
        AudioBank& bank = *rack.getInstrument(0)->getBank();
        for (int32_t i = 0; i < bank.getNumPrograms(); ++i) bank.program(i).setName("P" + std::to_string(i));
        std::string text;
        bank.writeHeader(text);
        std::string full;
        ASSERT_TRUE(bank.save((dir / "all").string()));
        // Keep the header's program count consistent with the programs kept.
        auto all = orvo::readWholeFile((dir / "all").string(), kMaxBankFileBytes).value();
        // Finds the name line number n + 1 and cuts the text in front of it. For n = 100 the loop
        // runs 101 times and keeps programs 0 to 99. If n is the full count, the last search finds
        // nothing and the whole text is kept. A larger n would wrap npos + 1 to 0 and start again
        // from the top.
        size_t pos = 0;
        for (int32_t i = 0; i <= n; ++i) pos = all.find("ProgramName\t", pos + 1);
        full = all.substr(0, pos == std::string::npos ? all.size() : pos);
        const std::string from = "NumPrograms\t" + std::to_string(bank.getNumPrograms());
        // The header must state the shortened count, or the file would look truncated to the
        // loader. replace() throws if the header does not contain the expected text, so a changed
        // format shows up here.
        full.replace(full.find(from), from.size(), "NumPrograms\t" + std::to_string(n));
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before it is read.
        std::ofstream(path) << full;
    }
    // Overwrites the titles with a name that no bank file holds: a program still called "x" after
    // loading was not filled.
    void resetNames() {
        AudioBank& bank = *rack.getInstrument(0)->getBank();
        for (int32_t i = 0; i < bank.getNumPrograms(); ++i) bank.program(i).setName("x");
    }

    fs::path dir;
    // Has to come before the rack, which keeps using the mutex and must be destroyed first.
    std::mutex lock;
    AudioEngine engine{kRate, 2, kChunk, kRaster, kVoices};
    AudioRack rack{lock};
};

// The index is limited at both ends, so 25 answers the path of file 19 and -1 that of file 0.
TEST(RackWavePaths, FirstAndLastFileAmongResourcesAndTableStable) {
    const std::string dir = orvo::waveResourceDir();
    EXPECT_EQ(std::string(AudioRackGetWaveTablePath(0)), dir + "/wave_0.bin");
    EXPECT_EQ(std::string(AudioRackGetWaveTablePath(19)), dir + "/wave_19.bin");
    EXPECT_EQ(AudioRackGetWaveTablePath(19), AudioRackGetWaveTablePath(19));  // made once
    EXPECT_EQ(AudioRackGetWaveTablePath(25), AudioRackGetWaveTablePath(19));  // limited to the table
    EXPECT_EQ(AudioRackGetWaveTablePath(-1), AudioRackGetWaveTablePath(0));
}

// The value is set and saved through instrument 0 and read back through instrument 1. Saving edits
// from one slot therefore changes the bank of the other slot too.
TEST_F(RackTest, TwoInstrumentsOfOneCallShareOneBank) {
    setUpSynth(2);
    ASSERT_NE(rack.getInstrument(1), nullptr);
    EXPECT_EQ(rack.getInstrument(0)->getBank(), rack.getInstrument(1)->getBank());
    rack.setParam({0, kVoiceGroup, 0}, 0.25f);
    rack.saveEditsToBank(5, "shared", 0);
    EXPECT_EQ(rack.getProgramTitle(5, 1), "shared");
    EXPECT_FLOAT_EQ(rack.getInstrument(1)->getBank()->program(5).group(kVoiceGroup).param(0).getValue(), 0.25f);
    EXPECT_TRUE(rack.getInstrument(0)->getRecordFlag());
}

// A performer asked for an empty slot gets the instrument of slot 0 and is not left without one.
TEST_F(RackTest, PerformerOfAnotherSlotFallsBackToTheSynthesizer) {
    setUpSynth();
    rack.initPerformer(2, 2, 0, 128);  // slot 2 holds no synthesizer
    EXPECT_EQ(rack.getPerformer(2)->getInstrument(), rack.getInstrument(0));
}

TEST_F(RackTest, PerformerOutsideTableStops) {
    // SetUp() makes three performers, so 3 is the first index outside. The statement runs in a
    // child process, and the text is matched as a pattern against its error output; rewording the
    // condition in the rack means changing it here.
    EXPECT_DEATH(rack.initPerformer(3, 0, 0, 128), "idx >= 0 && idx < nPerformer");
}

TEST_F(RackTest, LoadDefaultBankTopsUpFromFactory) {
    setUpSynth();
    const int32_t count = OVInstrument::kBankPrograms;
    // The factory file holds the full bank and lies in the resource folder given in SetUp(). The
    // loader turns to it for the programs that the user's file does not supply.
    writeBank(dir / "res" / "DefaultBank0", count);
    struct Case {
        const char* name;
        int32_t userPrograms;  // -1 no user file, -2 broken header, -3 truncated mid-program
        // The programs read from the user's file, not those topped up: 100 for the short file and
        // 10 for the truncated one. Without a user file the factory copy is read, which gives the
        // full count.
        int32_t expectRead;
        bool keptAside;
    };
    const Case cases[] = {
        {"user file of 100", 100, 100, false},
        {"no user file", -1, count, false},
        {"broken header", -2, 0, true},
        {"truncated mid-program", -3, 10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path user = dir / "user";
        // Emptied for each case, since a DefaultBank0.damaged of an earlier case would spoil the
        // check for a file kept aside.
        fs::remove_all(user);
        fs::create_directories(user);
        const fs::path file = user / "DefaultBank0";
        if (c.userPrograms >= 0) {
            writeBank(file, c.userPrograms);
        } else if (c.userPrograms == -2) {
            std::ofstream(file) << "NotABank\t1\n";
        } else if (c.userPrograms == -3) {
            writeBank(file, count);
            auto text = orvo::readWholeFile(file.string(), kMaxBankFileBytes).value();
            size_t pos = 0;
            // Eleven searches lead to the name of program 10. The cut 40 bytes further on leaves
            // programs 0 to 9 whole and program 10 begun, so 10 is the count expected.
            for (int32_t i = 0; i <= 10; ++i) pos = text.find("ProgramName\t", pos + 1);
            std::ofstream(file, std::ios::trunc) << text.substr(0, pos + 40);
        }
        // Must follow writeBank(), which has just given the rack's own programs the very names
        // checked below.
        resetNames();
        EXPECT_EQ(rack.loadDefaultBank(0, user.string()), c.expectRead);
        // The indices lie around the seams: 9 is the last program of the truncated file, 99 and
        // 100 are on either side of the end of the short one. Both files use the same names, so
        // each title must be P<i> whichever file supplied it.
        for (int32_t i : {0, 9, 99, 100, 287}) EXPECT_EQ(rack.getProgramTitle(i, 0), "P" + std::to_string(i)) << i;
        EXPECT_EQ(fs::exists(user / "DefaultBank0.damaged"), c.keptAside);
        if (c.userPrograms == -1) {
            EXPECT_TRUE(fs::exists(file));  // copied from the factory file
        }
    }
}

// Saving does not create missing folders; the caller learns of it through the false result and has
// to make the folder beforehand.
TEST_F(RackTest, SaveAnswersTheResult) {
    setUpSynth();
    EXPECT_TRUE(rack.saveDefaultBank(0, dir.string()));
    EXPECT_FALSE(rack.saveDefaultBank(0, (dir / "missing" / "folder").string()));
}

TEST_F(RackTest, MasterTuningSetsA4) {
    // The tuning is a static value shared by the whole process. It is put back at the end so that
    // later tests compute their pitches from the old A4; a failed EXPECT does not skip that line.
    const float old = AudioEvent::masterTune440;
    setUpSynth();
    rack.setMasterTuning(432.0f);
    EXPECT_FLOAT_EQ(AudioEvent::masterTune440, 432.0f);
    AudioEvent::masterTune440 = old;
}

// Screen input is echoed whatever the setting, MIDI input only with MIDI through on, and program
// input in neither case. The table covers all six combinations.
TEST_F(RackTest, EchoRuleBySourceAndMidiThrough) {
    setUpSynth();
    CaptureOut out;
    rack.midiOut().addOut(&out);
    struct Case {
        KeySource source;
        bool through;
        bool echoed;
    };
    const Case cases[] = {{KeySource::Screen, false, true},   {KeySource::Screen, true, true},
                          {KeySource::Midi, false, false},    {KeySource::Midi, true, true},
                          {KeySource::Program, false, false}, {KeySource::Program, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "source " << static_cast<int32_t>(c.source) << " through " << c.through);
        out.sent.clear();
        rack.setMidiThrough(c.through);
        rack.keyOn(1000, 60, 0.5f, 0, c.source);
        rack.keyOff(2000, 60, 0, c.source);
        rack.setParamMidiCC({0, kVoiceGroup, 0}, 0.3f, 7, c.source);
        rack.setParamMidiPitchBend({1, kVoiceGroup, 0}, 0.75f, true, c.source);
        rack.setParamMidiPitchBend({1, kVoiceGroup, 0}, 0.75f, false, c.source);  // never echoed
        // One letter per echoed call, in the order of the calls above. The second bend call
        // differs only in its flag, so a fifth letter would show that the flag was ignored.
        const std::string kinds = c.echoed ? "nfcb" : "";
        std::string got;
        for (const Sent& s : out.sent) got += s.kind;
        EXPECT_EQ(got, kinds);
        if (c.echoed) {
            // Entry 3 is the bend, after key-on, key-off and controller. The parameter runs from 0
            // to 1 and the wire value from -1 to 1, so 0.75 becomes 0.75 * 2 - 1 = 0.5.
            EXPECT_FLOAT_EQ(out.sent[3].value, 0.5f);  // 0.75 as -1..1
        }
        // The echo rule concerns the MIDI output alone; the parameter takes the value from every
        // source.
        EXPECT_FLOAT_EQ(rack.getParam({0, kVoiceGroup, 0}), 0.3f);
    }
    // The output is a local of this test and dies before the rack does, so it is taken out of the
    // list first.
    rack.midiOut().removeOut(&out);
}

// A lag of 64 is added on the way to the performer, so a key at 1000 sounds at 1064. The echo and
// the recorded event keep 1000; otherwise a take would be shifted again when it is played back.
TEST_F(RackTest, SampleLagMovesTheSoundNotTheEchoOrRecording) {
    setUpSynth();
    CaptureOut out;
    rack.midiOut().addOut(&out);
    rack.setSampleLag(64);
    AudioSequencer* seq = rack.getSequencer(0);
    SeqPart* part = AudioSequencer::getPart(seq->getTrack(0), 0);
    rack.seqStartRecord(0, part);
    rack.keyOn(1000, 60, 0.5f, 0, KeySource::Screen);
    EXPECT_EQ(rack.getPerformer(0)->getKey(60).time, 1064);
    ASSERT_EQ(out.sent.size(), 1u);
    EXPECT_EQ(out.sent[0].time, 1000);
    EXPECT_EQ(AudioSequencer::getEventSampleTime(AudioSequencer::getFirstEvent(part)), 1000);
    rack.seqStopRecord();
    rack.midiOut().removeOut(&out);
}

// The part may receive only notes that began during the take and on the recorded performer. Key 50
// began too early, the second release of 60 has no open key-on, and 64 belongs to performer 1,
// which leaves the notes 60 and 62.
TEST_F(RackTest, RecordingKeysAndStaleReleases) {
    setUpSynth();
    AudioSequencer* seq = rack.getSequencer(0);
    SeqTrack* track = seq->getTrack(0);
    SeqPart* part = AudioSequencer::getPart(track, 0);
    rack.keyOn(0, 50, 0.5f, 0, KeySource::Screen);  // before recording: no key-off recorded for it
    rack.seqStartRecord(0, part);
    rack.keyOff(100, 50, 0, KeySource::Screen);
    rack.keyOn(200, 60, 0.5f, 0, KeySource::Screen);
    rack.keyOff(300, 60, 0, KeySource::Screen);
    rack.keyOff(400, 60, 0, KeySource::Screen);     // a stray release links nothing
    rack.keyOn(500, 62, 0.5f, 0, KeySource::Screen);  // held at the stop
    rack.keyOn(500, 64, 0.5f, 1, KeySource::Screen);  // another performer: not recorded
    // Stopping closes the notes still held: 62 gets a key-off here although it was not released,
    // so no note in the part is left without an end.
    rack.seqStopRecord();
    std::vector<std::pair<int32_t, bool>> events;  // key, is key-on
    for (SeqEvent* e = AudioSequencer::getFirstEvent(part); e; e = AudioSequencer::getNextEvent(e))
        events.emplace_back(AudioSequencer::getEventKeyNumber(e), AudioSequencer::isKeyOnEvent(e));
    const std::vector<std::pair<int32_t, bool>> expected = {{60, true}, {60, false}, {62, true}, {62, false}};
    EXPECT_EQ(events, expected);
    // Nothing of the take may stay attached to the keys, because the part and its events are
    // deleted next and a later release would follow the leftover.
    for (int32_t k : {50, 60, 62}) EXPECT_EQ(rack.getPerformer(0)->getUserData(k), nullptr) << k;

    // A second take after the first part was freed: a stray release must not reach its events.
    seq->deletePart(part);
    SeqPart* part2 = seq->newPart(track, 0);
    rack.keyOn(600, 70, 0.5f, 0, KeySource::Screen);
    rack.seqStartRecord(0, part2);
    rack.keyOff(700, 70, 0, KeySource::Screen);
    // Key 60 was recorded in the first take, whose events are gone. Its release must find no link
    // and add nothing, just like that of 70, which was pressed before this take began.
    rack.keyOff(800, 60, 0, KeySource::Screen);
    rack.seqStopRecord();
    EXPECT_EQ(AudioSequencer::getFirstEvent(part2), nullptr);
}

TEST_F(RackTest, StepUpAndDownOfDiscreteParameter) {
    setUpSynth();
    // Find a discrete parameter with 5 steps and one with 2.
    AudioParamGroup& g = rack.getInstrument(0)->getProgram()->group(kVoiceGroup);
    // The parameter is found by its properties and not by a fixed number, so reordering the group
    // does not break the test. The first match is kept.
    int32_t two = -1;
    for (int32_t i = 0; i < g.getNumParams(); ++i)
        if (g.param(i).isDiscrete() && g.param(i).getSteps() == 2 && two < 0) two = i;
    ASSERT_GE(two, 0);
    rack.setParam({two, kVoiceGroup, 0}, 0.0f);
    // Setting the parameter may already have marked the program as edited. With the mark cleared,
    // isInEdit() below can be true only through incStep().
    rack.getInstrument(0)->setModified(false);
    rack.incStep({two, kVoiceGroup, 0});
    EXPECT_FLOAT_EQ(rack.getParam({two, kVoiceGroup, 0}), 1.0f);
    EXPECT_TRUE(rack.isInEdit(0));
    // A step up from the highest value stays there and does not wrap round to 0.
    rack.incStep({two, kVoiceGroup, 0});
    EXPECT_FLOAT_EQ(rack.getParam({two, kVoiceGroup, 0}), 1.0f);
    rack.decStep({two, kVoiceGroup, 0});
    EXPECT_FLOAT_EQ(rack.getParam({two, kVoiceGroup, 0}), 0.0f);
}

TEST_F(RackTest, IndicesOutsideTheGroupAreIgnored) {
    setUpSynth();
    // The coding describes the program as a whole, so comparing it at the end also catches a write
    // that landed on some other parameter.
    const std::string before = rack.getCoding(0);
    // Two bad parameter numbers in a real group, then a group below and one above the range. Reads
    // answer a null name and the value 0, so a caller has to check the name before using it.
    for (auto [p, g] : {std::pair{-1, 0}, {100000, 0}, {0, -1}, {0, 3}}) {
        rack.setParam({p, g, 0}, 0.9f);
        rack.incStep({p, g, 0});
        EXPECT_EQ(rack.getName({p, g, 0}), nullptr);
        EXPECT_FLOAT_EQ(rack.getParam({p, g, 0}), 0.0f);
    }
    EXPECT_EQ(rack.getCoding(0), before);
}

TEST_F(RackTest, CodingRoundTripAndMalformedCodingLeavesProgram) {
    setUpSynth();
    rack.setParam({3, kVoiceGroup, 0}, 0.125f);
    const std::string coding = rack.getCoding(0);

    // The second rack has its own lock and engine, so the value it shows can have come only
    // through the coding.
    std::mutex otherLock;
    AudioEngine otherEngine{kRate, 2, kChunk, kRaster, kVoices};
    AudioRack fresh{otherLock};
    fresh.setEngine(&otherEngine);
    fresh.setInstruments(0, 0, 1);
    EXPECT_TRUE(fresh.setProgramCoding(coding, 0));
    EXPECT_EQ(fresh.getCoding(0), coding);
    fresh.restoreEdits(0);  // the kept edits equal the loaded program
    EXPECT_FLOAT_EQ(fresh.getParam({3, kVoiceGroup, 0}), 0.125f);

    // The second string is a valid first half followed by a broken line. A loader that applied
    // lines as it read them would have changed the program before it met the error, which the
    // comparison with the earlier coding would reveal.
    for (const std::string& bad : {std::string("garbage"), coding.substr(0, coding.size() / 2) + "\tbroken\n"}) {
        fresh.setParam({3, kVoiceGroup, 0}, 0.5f);
        // Kept before the bad load, so that restoreEdits() afterwards shows whether the kept copy
        // was left alone as well as the program.
        fresh.keepEdits(0);
        const std::string before = fresh.getCoding(0);
        EXPECT_FALSE(fresh.setProgramCoding(bad, 0));
        EXPECT_EQ(fresh.getCoding(0), before);
        fresh.restoreEdits(0);
        EXPECT_FLOAT_EQ(fresh.getParam({3, kVoiceGroup, 0}), 0.5f);
    }
}

TEST_F(RackTest, KeyMapFromParameterBlob) {
    setUpSynth();
    AudioProgram& prg = rack.getInstrument(0)->getBank()->program(4);
    // Looks for the first parameter that carries at least 8 bytes of data. Both loops also test
    // param, so the search ends at the first hit and the two indices belong together.
    int32_t group = -1, param = -1;
    for (int32_t g = 0; g < prg.getNumParamGroups() && param < 0; ++g)
        for (int32_t i = 0; i < prg.group(g).getNumParams() && param < 0; ++i)
            if (prg.group(g).param(i).getDataLen() >= 8) {
                group = g;
                param = i;
            }
    ASSERT_GE(param, 0) << "the program holds a key blob";
    AudioParam& p = prg.group(group).param(param);
    const int32_t len = p.getDataLen();
    // Key k is bit k % 8 of byte k / 8, lowest bit first. The 0x80 in byte 3 is thus key 3 * 8 + 7
    // = 31, and the top bit of the last byte is key len * 8 - 1, for example 63 with 8 bytes.
    std::vector<uint8_t> blob(static_cast<size_t>(len), 0);
    blob[0] = 0x01;                              // key 0
    blob[3] = 0x80;                              // key 31
    blob[static_cast<size_t>(len - 1)] = 0x80;   // the last key the blob holds
    p.setData(blob.data(), len);
    const int32_t last = len * 8 - 1;
    uint8_t keys[AudioRack::kKeyMapKeys];
    rack.getKeyMap(keys, {param, group, 0}, 4);
    // Keys beyond the end of the blob must read as 0, so the map is filled in full even when the
    // data is shorter than 128 bits.
    for (int32_t k = 0; k < 128; ++k) EXPECT_EQ(keys[k], (k == 0 || k == 31 || k == last) ? 1 : 0) << k;
    // The blob was written to bank program 4 and not to the kept edits, so this map is empty. It
    // also has to overwrite the ones left in the buffer by the first call.
    rack.getLastEditsKeyMap(keys, {param, group, 0});
    for (int32_t k = 0; k < 128; ++k) EXPECT_EQ(keys[k], 0) << k;
}

// Titles are limited to 120 bytes. In the first name the two-byte character covers bytes 119 and
// 120, counted from 0, so it is dropped whole and 119 bytes remain. In the second it ends exactly
// at the limit and stays, while the "bb" goes.
TEST_F(RackTest, LongNameIsCutAtCharacterBoundary) {
    setUpSynth();
    // 119 ASCII bytes then "é" (2 bytes) straddling byte 120, then more.
    const std::string name = std::string(119, 'a') + "\xC3\xA9" + std::string(9, 'b');
    ASSERT_EQ(name.size(), 130u);
    rack.saveEditsToBank(7, name, 0);
    EXPECT_EQ(rack.getProgramTitle(7, 0), std::string(119, 'a'));
    // The "bb" stands in its own literal because b is a hex digit: written directly behind \xA9 it
    // would be read as part of the escape.
    const std::string fits = std::string(118, 'a') + "\xC3\xA9" + "bb";
    rack.saveEditsToBank(8, fits, 0);
    EXPECT_EQ(rack.getProgramTitle(8, 0), std::string(118, 'a') + "\xC3\xA9");
}

}  // namespace
