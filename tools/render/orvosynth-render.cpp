// orvosynth-render: renders keys or a program offline through the audio host on the null device,
// the rack, the engine and the WAVE writer, and prints the render's figures as key=value pairs.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/AudioBank.h"
#include "engine/core/Base64Coding.h"
#include "engine/render/AudioEngine.h"
#include "engine/render/AudioInstrument.h"
#include "engine/synth/OVInstrument.h"
#include "engine/dsp/WavePaths.h"
#include "host/audio/AudioManager.h"
#include "host/audio/DeviceTier.h"
#include "host/rack/AudioRack.h"
#include "host/seq/AudioSequencer.h"
#include "host/seq/MidiFileParser.h"
#include "platform/audio/AudioFile.h"
#include "platform/audio/NullAudioOutput.h"
#include "platform/audio/WaveFileWriter.h"
#include "platform/base/FileUtil.h"
#include "platform/base/OrvoLog.h"
#include "platform/base/SystemInfo.h"

using namespace orvo;

namespace {

constexpr float kRate = 44100.0f;           // Hz
constexpr uint32_t kPumpFrames = 256;       // frames per pull of the null device
constexpr float kMaxSeconds = 3600.0f;      // longest held time, and longest tail, we accept
constexpr int64_t kMaxHeldFrames = static_cast<int64_t>(kMaxSeconds * kRate);
static_assert(2 * kMaxHeldFrames <= kMaxWaveFrames, "the longest render fits a WAVE file");
constexpr int32_t kKeyboardPerformer = 2;   // the performer the keyboard plays
constexpr int32_t kEngineVoices = 128;

struct Options {
    int32_t program = 0;
    std::string patch;
    std::string bank;
    std::string midi;
    std::string pattern;
    std::vector<int32_t> notes{60, 64, 67};
    float seconds = 1.0f;
    float velocity = 0.8f;
    float tail = 2.0f;
    int32_t tier = 10;  // the active voices of a non-tablet row of kDeviceTiers
    bool tierGiven = false;
    std::optional<uint32_t> cpuMhz;  // chooses the tier as the application would, instead of tier
    std::string output;
    bool verbose = false;
};

constexpr const char* kUsage = R"(usage: orvosynth-render [options]

Renders keys or a MIDI file through the synthesizer's engine and host offline and prints one line
of key=value figures: frames, seconds, cpu_seconds, realtime_factor, peak, rms, nonfinite.

  --program N      the program of the bank to play, 0..287 (default 0)
  --patch FILE     a patch file: a program coding, compressed Base64 as saved and linked, or
                   plain text; it replaces the program
  --bank FILE      a bank file whose programs replace the factory bank's
  --midi FILE      a Standard MIDI File played on the keyboard; it sets the held time to the
                   file's last event (at most 3600 s), and its program record replaces the program
  --pattern NAME   chord8, poly10, arp (16ths at 120 bpm), single (key 60) or none, at velocity
                   100 of 127, instead of --notes
  --notes K,K,...  keys 0..127 held together (default 60,64,67)
  --seconds S      how long the keys are held, above 0 and at most 3600 (default 1)
  --tail S         seconds rendered after the keys are released or the MIDI file ends, for the
                   release, 0..3600 (default 2): the render lasts --seconds plus --tail
  --velocity V     the velocity of --notes, 0..1 (default 0.8)
  --tier N         the device tier: 4, 6, 8 or 10 voices (default 10)
  --cpu-mhz N      the tier the application gives a Linux machine of N MHz, instead of --tier
  -o FILE          the WAVE file to write (16-bit stereo, 44.1 kHz); without it nothing is written
  --verbose        the engine's log on standard error too
  --help           this text

The engine's log goes to the log file only, SoundLoomPrivate/log.txt in the library folder
($ORVO_HOME/library, else $XDG_DATA_HOME/orvosynth or ~/.local/share/orvosynth).
Bad input exits with status 2 and one line on standard error; nothing is written then.
)";

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "orvosynth-render: %s\n", message.c_str());
    std::exit(2);
}

bool parseFloat(const char* text, float& out) {
    char* end = nullptr;
    const float v = std::strtof(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(v)) return false;
    out = v;
    return true;
}

bool parseInt(const char* text, int32_t& out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < -1000000 || v > 1000000) return false;
    out = static_cast<int32_t>(v);
    return true;
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) fail("missing value after " + arg);
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (arg == "--verbose") {
            o.verbose = true;
        } else if (arg == "--program") {
            if (!parseInt(value(), o.program) || o.program < 0 || o.program >= OVInstrument::kBankPrograms)
                fail("--program must be 0..287");
        } else if (arg == "--patch") {
            o.patch = value();
        } else if (arg == "--midi") {
            o.midi = value();
        } else if (arg == "--pattern") {
            o.pattern = value();
            if (o.pattern != "chord8" && o.pattern != "poly10" && o.pattern != "arp" && o.pattern != "single" &&
                o.pattern != "none")
                fail("--pattern must be chord8, poly10, arp, single or none");
        } else if (arg == "--bank") {
            o.bank = value();
        } else if (arg == "--notes") {
            o.notes.clear();
            std::string list = value();
            size_t pos = 0;
            while (pos <= list.size()) {
                const size_t comma = list.find(',', pos);
                const std::string item = list.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
                int32_t key = 0;
                if (!parseInt(item.c_str(), key) || key < 0 || key > 127) fail("--notes takes keys 0..127, e.g. 60,64,67");
                o.notes.push_back(key);
                if (comma == std::string::npos) break;
                pos = comma + 1;
            }
        } else if (arg == "--seconds") {
            if (!parseFloat(value(), o.seconds) || o.seconds <= 0.0f || o.seconds > kMaxSeconds)
                fail("--seconds must be above 0 and at most 3600");
        } else if (arg == "--velocity") {
            if (!parseFloat(value(), o.velocity) || o.velocity < 0.0f || o.velocity > 1.0f)
                fail("--velocity must be 0..1");
        } else if (arg == "--tail") {
            if (!parseFloat(value(), o.tail) || o.tail < 0.0f || o.tail > kMaxSeconds) fail("--tail must be 0..3600");
        } else if (arg == "--tier") {
            if (!parseInt(value(), o.tier) || tierWithVoices(o.tier) == nullptr)
                fail("--tier must be 4, 6, 8 or 10");
            o.tierGiven = true;
        } else if (arg == "--cpu-mhz") {
            o.cpuMhz = parseCpuMhz(value());
            if (!o.cpuMhz) fail("--cpu-mhz must be a whole number of MHz, 0.." + std::to_string(kMaxCpuMhz));
        } else if (arg == "-o") {
            o.output = value();
        } else {
            fail("unknown option " + arg + " (--help lists the options)");
        }
    }
    if (o.tierGiven && o.cpuMhz) fail("--tier and --cpu-mhz both choose the tier; give one");
    return o;
}

struct KeyEvent {
    int64_t frame;  // from the start of the render
    int32_t key;
    bool on;
};

// The keys to play over heldFrames frames: the --notes keys, or a pattern the peer renderer plays
// too (same keys, velocity 100 of 127, arp: 16th notes at 120 bpm over C3..B4, each held 4 steps).
// Keys still held at heldFrames are released there.
std::vector<KeyEvent> keyEvents(const Options& o, int64_t heldFrames) {
    static const int32_t kChord8[] = {48, 52, 55, 59, 60, 64, 67, 71};
    static const int32_t kPoly10[] = {48, 52, 55, 59, 60, 62, 64, 67, 71, 74};
    std::vector<KeyEvent> ev;
    auto held = [&](int32_t key) {
        ev.push_back({0, key, true});
        ev.push_back({heldFrames, key, false});
    };
    if (!o.midi.empty() || o.pattern == "none") return ev;
    if (o.pattern.empty()) {
        for (int32_t k : o.notes) held(k);
    } else if (o.pattern == "chord8") {
        for (int32_t k : kChord8) held(k);
    } else if (o.pattern == "poly10") {
        for (int32_t k : kPoly10) held(k);
    } else if (o.pattern == "single") {
        held(60);
    } else if (o.pattern == "arp") {
        const int64_t step = std::llround(0.125 * static_cast<double>(kRate));  // a 16th at 120 bpm
        for (int64_t k = 0; k * step < heldFrames; ++k) {
            const int64_t off = (k + 4) * step;
            const int32_t key = kChord8[k % 8];
            ev.push_back({k * step, key, true});
            ev.push_back({off < heldFrames ? off : heldFrames, key, false});
        }
    }
    std::stable_sort(ev.begin(), ev.end(), [](const KeyEvent& a, const KeyEvent& b) { return a.frame < b.frame; });
    return ev;
}

// The program coding a patch file holds: compressed Base64 as the program saves and links carry
// it, else plain text. Fails unless it is a coding of exactly one program.
std::string readPatchCoding(const std::string& path) {
    const auto text = orvo::readWholeFile(path, kMaxBankFileBytes);
    if (!text) fail("cannot read the patch file " + path);
    if (text->empty()) fail("the patch file " + path + " is empty");
    std::string coding = uncompressStrFromBase64(*text).value_or(*text);
    // Checked before the bank reader sees it: that reader reports over-long lines on stderr.
    const std::string magic = std::string(kBankMagic) + "\t";
    BankTextReader reader(coding);
    BankHeader header;
    if (coding.rfind(magic, 0) != 0 || !AudioBank::readHeader(reader, header))
        fail("the patch file " + path + " holds no program coding (compressed Base64 or text)");
    if (header.programCount > 1)
        fail("the patch file " + path + " is a bank of " + std::to_string(header.programCount) +
             " programs, not one program; give it with --bank");
    if (header.programCount < 1) fail("the patch file " + path + " holds no program");
    return coding;
}

double cpuSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
    const Options opt = parse(argc, argv);
    // Standard error carries the tool's own lines; the engine's and host's go to the log file.
    OrvoLogSetConsole(opt.verbose);

    // Every input is read and checked before anything is built or written.
    const std::string patchCoding = opt.patch.empty() ? std::string() : readPatchCoding(opt.patch);
    std::string bankText;
    if (!opt.bank.empty()) {
        auto text = orvo::readWholeFile(opt.bank, kMaxBankFileBytes);
        if (!text) fail("cannot read the bank file " + opt.bank);
        BankTextReader reader(*text);
        BankHeader header;
        if (!AudioBank::readHeader(reader, header)) fail("not a bank file: " + opt.bank);
        bankText = *text;
    }

    if (!opt.midi.empty()) {
        const auto bytes = orvo::readWholeFile(opt.midi, AudioSequencer::kMaxMidiFileBytes);
        if (!bytes) fail("cannot read the MIDI file " + opt.midi);
        // Parsed here first, quietly, so a broken file gets one line: the sequencer's load prints
        // every parser message on stderr. Within the largest pools; the load checks the real ones.
        const MidiReadLimits largestPools{AudioSequencer::kPoolTracks, AudioSequencer::kPoolParts,
                                          AudioSequencer::eventPoolSizeForMemory(UINT64_MAX)};
        const MidiFileContent content = parseMidiFile(*bytes, kRate, nullptr, 0, largestPools);
        if (!content.ok)
            fail("not a MIDI file that can be read: " + opt.midi +
                 (content.messages.empty() ? std::string() : " (" + content.messages.front() + ")"));
    }

    // The application's table: --tier N is the non-tablet row with N active voices; --cpu-mhz
    // chooses as the application does on a Linux machine, whose model matches no fast family.
    const DeviceTier& tier = opt.cpuMhz ? *chooseTier("", opt.cpuMhz, false).tier : *tierWithVoices(opt.tier);
    orvo::AudioManager manager;
    manager.setResourceDir(orvo::waveResourceDir());
    manager.init(-1.0f, kEngineVoices, tier.eventRaster, tier.loadControl);

    AudioRack rack(orvo::AudioManager::getLock());
    rack.setEngine(manager.getEngine());
    rack.setCountPerformer(3);
    rack.setMaxVoicesActive(tier.maxVoicesActive);
    rack.setInstruments(0, 0, 1);
    rack.initPerformer(0, 0, 0, 128);
    rack.initPerformer(1, 0, 0, 128);
    rack.initPerformer(kKeyboardPerformer, 0, 0, 128);
    rack.setPoly(kKeyboardPerformer);
    // The arpeggiator takes the keyboard's keys, so that programs with it on play their held notes.
    rack.initArpeggiator(0, kKeyboardPerformer, 1);
    rack.initSequencer(kKeyboardPerformer);

    AudioBank* bank = rack.getInstrument(0)->getBank();
    int32_t read = 0;
    if (!bankText.empty()) read = bank->loadText(bankText, 0);
    if (read < bank->getNumPrograms()) bank->load(rack.defaultBankPath(0), read);
    rack.selectProgram(opt.program, 0);
    if (!patchCoding.empty() && !rack.setProgramCoding(patchCoding, 0))
        fail("the program coding in the patch file " + opt.patch + " does not decode");
    // A MIDI file's tracks play on the keyboard's performer; its program record replaces the program.
    AudioSequencer* seq = rack.getSequencer(0);
    int64_t midiFrames = 0;
    if (!opt.midi.empty()) {
        std::optional<std::string> coding;
        float bpm = 120.0f;
        seq->deleteAllTracks();
        if (!seq->loadMidiFile(opt.midi, nullptr, &coding, &bpm)) fail("not a MIDI file that can be read: " + opt.midi);
        for (int32_t t = 0; t < seq->getCountTracks(); ++t)
            AudioSequencer::setTrackPerformer(seq->getTrack(t), rack.getPerformer(kKeyboardPerformer));
        if (coding && !rack.setProgramCoding(*coding, 0))
            std::fprintf(stderr, "orvosynth-render: the MIDI file's program record does not decode; kept the program\n");
        midiFrames = seq->seqGetLastEventPos();
        if (midiFrames < 0) midiFrames = 0;
        if (midiFrames > kMaxHeldFrames)
            fail("the MIDI file " + opt.midi + " lasts " + std::to_string(midiFrames / static_cast<int64_t>(kRate)) +
                 " s; at most 3600 s are rendered");
    }
    rack.setMaxVoicesInRelease(tier.maxVoicesInRelease);

    // Pumped by hand only: no pacing thread pulls a load-dependent number of frames first.
    auto unit = std::make_unique<orvo::NullAudioOutput>(kPumpFrames, orvo::NullPacing::Manual);
    orvo::NullAudioOutput* null = unit.get();
    if (!manager.startAudio(nullptr, std::move(unit))) fail("the null audio device does not start");

    const int64_t heldFrames = opt.midi.empty()
        ? static_cast<int64_t>(std::llround(static_cast<double>(opt.seconds) * kRate))
        : midiFrames;
    const int64_t tailFrames = static_cast<int64_t>(std::llround(static_cast<double>(opt.tail) * kRate));
    const int64_t total = heldFrames + tailFrames;
    // The samples stream to the file chunk by chunk, so memory stays the same whatever the length.
    std::vector<int16_t> chunk(kPumpFrames * 2);
    std::vector<float> stereo(kPumpFrames * 2);
    orvo::WaveFileWriter writer;
    if (!opt.output.empty() && !writer.open(opt.output)) fail("cannot write " + opt.output + ": " + writer.error());

    const float velocity = opt.pattern.empty() ? opt.velocity : 100.0f / 127.0f;  // MIDI velocity 100
    const std::vector<KeyEvent> events = keyEvents(opt, heldFrames);
    size_t nextEvent = 0;
    const int64_t start = manager.currentSampleTime();
    if (!opt.midi.empty()) seq->seqStart();
    double peak = 0.0, sumSquares = 0.0;
    int64_t nonfinite = 0;
    const float* synthBuffer = rack.getInstrument(0)->getBuffer();
    const int32_t synthSamples = rack.getInstrument(0)->getChannels() *
        std::min(rack.getInstrument(0)->getMaxFrames(), static_cast<int32_t>(kPumpFrames));
    double writeCpu = 0.0;
    const double cpuStart = cpuSeconds();
    for (int64_t done = 0; done < total;) {
        const int64_t left = total - done;
        const uint32_t n = static_cast<uint32_t>(left < kPumpFrames ? left : kPumpFrames);
        // The keys due in this chunk, at their own sample times.
        for (; nextEvent < events.size() && events[nextEvent].frame < done + n; ++nextEvent) {
            const KeyEvent& e = events[nextEvent];
            const auto key = static_cast<uint16_t>(e.key);
            if (e.on)
                rack.keyOn(start + e.frame, key, velocity, kKeyboardPerformer, KeySource::Program);
            else
                rack.keyOff(start + e.frame, key, kKeyboardPerformer, KeySource::Program);
        }
        if (!null->pump(chunk.data(), n)) {
            writer.discard();  // fail exits without running destructors
            fail("the render callback failed");
        }
        // A pull of kPumpFrames is one engine chunk: the synthesizer's buffer then holds its
        // samples after the master section, before the mix is clipped to 16 bits.
        for (int32_t i = 0; i < synthSamples; ++i)
            if (!std::isfinite(synthBuffer[i])) ++nonfinite;
        for (uint32_t i = 0; i < n * 2; ++i) {
            const float s = orvo::pcm16ToFloat(chunk[i]);
            stereo[i] = s;
            peak = std::fmax(peak, std::fabs(static_cast<double>(s)));
            sumSquares += static_cast<double>(s) * s;
        }
        if (!opt.output.empty()) {
            // The figures are the render's: the time spent writing the file is not counted.
            const double writeStart = cpuSeconds();
            if (!writer.write(stereo.data(), n)) fail("cannot write " + opt.output + ": " + writer.error());
            writeCpu += cpuSeconds() - writeStart;
        }
        done += n;
    }
    const double cpu = cpuSeconds() - cpuStart - writeCpu;
    if (!opt.midi.empty()) seq->seqStop();
    manager.stopAudio();

    if (!opt.output.empty() && !writer.finish()) fail("cannot write " + opt.output + ": " + writer.error());
    const double seconds = static_cast<double>(total) / kRate;
    const double rms = total > 0 ? std::sqrt(sumSquares / static_cast<double>(total * 2)) : 0.0;
    std::printf("frames=%lld seconds=%.6f cpu_seconds=%.6f realtime_factor=%.3f peak=%.6f rms=%.6f nonfinite=%lld\n",
                static_cast<long long>(total), seconds, cpu, cpu > 0.0 ? seconds / cpu : 0.0, peak, rms,
                static_cast<long long>(nonfinite));
    return 0;
}
