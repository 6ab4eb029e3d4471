// The factory bank's check: renders every program of the generated bank file through the offline
// renderer (a chord in its bank's register, a low and a high single note, velocity 1) and requires
// clean, ending, balanced and distinct sounds; writes the spectra report as it goes.
//
// How it works: all renders run as child processes, several at once, into WAVE files that are
// analysed (BankAnalysis) and deleted. Distinctness compares the 1/3-octave band profiles of the
// three renders (each in dB re. its own total power, so level does not count) and the chord's
// 50-ms envelope: two programs render alike when both differ by less than kAlikeBandDb and
// kAlikeEnvelopeDb (RMS over bands and frames). The user banks' Init programs are checked once
// for clean sound and left out of the balance and the distinctness comparison; a high note of
// theirs must start without a jump and play one saw, without beating.
//
// Environment: ORVO_BANK_CHECK_FILE (the bank file, default the build's resources/DefaultBank0),
// ORVO_BANK_CHECK_BANKS (e.g. "4,5": only these factory banks), ORVO_BANK_REPORT (report path),
// ORVO_RENDER_TOOL (the renderer, default the build's own).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BankAnalysis.h"
#include "engine/core/AudioBank.h"
#include "engine/core/AudioTime.h"
#include "engine/synth/OVInstrument.h"
#include "engine/synth/ProgramLayout.h"
#include "engine/dsp/WavePaths.h"
#include "platform/audio/AudioFile.h"
#include "platform/base/FileUtil.h"

using namespace orvo;

namespace {

namespace fs = std::filesystem;
using orvotest::RenderFigures;

constexpr double kChordSeconds = 2.0;
constexpr double kNoteSeconds = 1.0;
constexpr double kTailSeconds = 5.0;      // the release and the effects must end within this
constexpr double kMaxPeak = 0.98;         // below full scale, with a margin for the 16-bit clip
constexpr double kMinChordRms = 0.003;    // -50 dBFS: anything quieter counts as silent
constexpr double kMinNotePeak = 0.003;
constexpr double kMaxDc = 0.01;           // 1 % of full scale
constexpr double kMaxTailPeak = 0.001;    // -60 dBFS over the render's last 0.25 s
constexpr double kMaxLevelSpreadDb = 6.0; // chord RMS re. the median of the factory programs
constexpr double kAlikeBandDb = 1.5;
constexpr double kAlikeEnvelopeDb = 2.0;
constexpr int32_t kFirstInit = 32;  // "Init 01", the first program of the first user bank

// The keys each bank is played with: its chord, its lowest and its highest note.
struct Register {
    std::vector<int32_t> chord;
    int32_t low;
    int32_t high;
};

Register registerOf(int32_t bank) {
    switch (bank) {
        case 4: return {{36, 43, 48}, 24, 60};      // basses: C2 G2 C3, C1 .. C4
        case 5: return {{60, 64, 67}, 48, 96};      // leads: C4 E4 G4, C3 .. C7
        case 7: return {{48, 55, 60, 64}, 36, 96};  // keys and bells reach the top
        case 8: return {{48, 52, 55, 60}, 36, 84};  // arpeggios: the held keys
        default: return {{48, 55, 60, 64}, 36, 84};
    }
}

struct Job {
    int32_t program = 0;
    int32_t kind = 0;  // 0 chord, 1 low note, 2 high note
    std::string notes;
    double seconds = 0.0;
    // Results.
    int status = -1;
    double nonfinite = -1.0;
    bool decoded = false;
    RenderFigures figures;
};

std::string joinKeys(const std::vector<int32_t>& keys) {
    std::string s;
    for (int32_t k : keys) s += (s.empty() ? "" : ",") + std::to_string(k);
    return s;
}

// One render of the offline renderer, decoded (empty when the render or its decoding failed).
struct Rendered {
    int status = -1;
    double nonfinite = -1.0;
    std::vector<float> stereo;  // interleaved
    int64_t frames = 0;
};

Rendered render(const std::string& renderer, const std::string& bankFile, int32_t program, const std::string& notes,
                double seconds, const fs::path& wav) {
    Rendered r;
    char secs[32], tail[32];
    std::snprintf(secs, sizeof secs, "%g", seconds);
    std::snprintf(tail, sizeof tail, "%g", kTailSeconds);
    const std::string cmd = renderer + " --bank '" + bankFile + "' --program " + std::to_string(program) +
                            " --notes " + notes + " --seconds " + secs + " --tail " + tail + " --velocity 1 -o '" +
                            wav.string() + "' 2>/dev/null";
    FILE* pipe = ::popen(cmd.c_str(), "r");
    if (!pipe) return r;
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe)) out += buf;
    const int rc = ::pclose(pipe);
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    const size_t at = out.find("nonfinite=");
    if (at != std::string::npos) r.nonfinite = std::atof(out.c_str() + at + 10);
    const auto info = orvo::probeAudioFile(wav.string());
    if (info && info->frames > 0) {
        std::vector<float> stereo(static_cast<size_t>(info->frames) * 2);
        const orvo::AudioDecodeResult res = orvo::decodeAudioFile(wav.string(), stereo.data(), info->frames);
        if (res.ok) {
            r.stereo = std::move(stereo);
            r.frames = res.frames;
        }
    }
    std::error_code ec;
    fs::remove(wav, ec);
    return r;
}

void runJob(Job& job, const std::string& renderer, const std::string& bankFile, const fs::path& dir) {
    const fs::path wav = dir / ("p" + std::to_string(job.program) + "_" + std::to_string(job.kind) + ".wav");
    const Rendered r = render(renderer, bankFile, job.program, job.notes, job.seconds, wav);
    job.status = r.status;
    job.nonfinite = r.nonfinite;
    if (r.frames > 0) {
        job.figures =
            orvotest::analyseRender(r.stereo.data(), r.frames, std::llround(job.seconds * orvotest::kAnalysisRate));
        job.decoded = true;
    }
}

// The factory banks to check: ORVO_BANK_CHECK_BANKS or all of them.
std::vector<int32_t> checkedBanks() {
    std::vector<int32_t> banks;
    const char* env = std::getenv("ORVO_BANK_CHECK_BANKS");
    if (env && *env) {
        std::stringstream in(env);
        std::string item;
        while (std::getline(in, item, ','))
            if (!item.empty()) banks.push_back(std::atoi(item.c_str()));
    } else {
        for (int32_t b = 0; b < kNumBanks; ++b)
            if (OrvoBankUserFlag[b] == 0) banks.push_back(b);
    }
    return banks;
}

std::string envOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : fallback;
}

// Whether two programs hold the same values in every group (names aside).
bool sameValues(const AudioProgram& a, const AudioProgram& b) {
    for (int32_t g = 0; g < a.getNumParamGroups(); ++g)
        for (int32_t i = 0; i < a.group(g).getNumParams(); ++i)
            if (a.group(g).param(i).getValue() != b.group(g).param(i).getValue()) return false;
    return true;
}

// The report's closing section: how widely the factory programs use the instrument.
void writeFeatureUse(std::ostream& rep, AudioBank& bank, const std::vector<int32_t>& programs) {
    auto val = [&](int32_t prg, int32_t group, const char* key) {
        const AudioParam* p = bank.program(prg).group(group).findParam(key);
        return p ? p->getValue() : 0.0f;
    };
    auto step = [&](int32_t prg, int32_t group, const char* key) {
        const AudioParam* p = bank.program(prg).group(group).findParam(key);
        return p ? p->getStepFromValue() : 0;
    };
    std::vector<int32_t> waves(20, 0), types(8, 0), modes(3, 0), lfoWaves(5, 0), sources(11, 0), pfc(3, 0);
    int32_t fm = 0, ring = 0, noise = 0, unison = 0, glide = 0, osc34 = 0, env34 = 0, delay = 0, drive = 0,
            eq = 0, reverbOff = 0, arp = 0, velocity = 0, keytrack = 0;
    std::set<std::string> targets;
    for (int32_t prg : programs) {
        // Oscillators 1 and 2 sound by the mix (OscMix 0: oscillator 1 only, 1: oscillator 2 only);
        // 3 and 4 when switched on at a volume above 0.
        const float mix = val(prg, kVoiceGroup, "OscMix");
        if (mix < 1.0f) ++waves[static_cast<size_t>(step(prg, kVoiceGroup, "Osc1Wave"))];
        if (mix > 0.0f) ++waves[static_cast<size_t>(step(prg, kVoiceGroup, "Osc2Wave"))];
        const char* const upper[2][3] = {{"Osc3Wave", "Osc3Volume", "Osc3OnOff"}, {"Osc4Wave", "Osc4Volume", "Osc4OnOff"}};
        for (const auto& o : upper)
            if (val(prg, kVoiceGroup, o[1]) > 0.0f && val(prg, kVoiceGroup, o[2]) >= 0.5f)
                ++waves[static_cast<size_t>(step(prg, kVoiceGroup, o[0]))];
        ++types[static_cast<size_t>(step(prg, kVoiceGroup, "VcfType"))];
        const int32_t mode = step(prg, kVoiceGroup, "FilterMode");
        ++modes[static_cast<size_t>(mode)];
        if (mode > 0 || val(prg, kVoiceGroup, "Vcf2CutOff") < 1.0f) ++types[static_cast<size_t>(step(prg, kVoiceGroup, "Vcf2Type"))];
        for (const char* l : {"Lfo1Wave", "Lfo2Wave", "Lfo3Wave", "Lfo4Wave"})
            ++lfoWaves[static_cast<size_t>(step(prg, kVoiceGroup, l))];
        for (int32_t m = 1; m <= 4; ++m) {
            const std::string slot = "Mat" + std::to_string(m);
            bool used = false;
            for (int32_t d = 1; d <= 3; ++d)
                used = used || val(prg, kVoiceGroup, (slot + "Dst" + std::to_string(d)).c_str()) > 0.005f;
            if (!used) continue;
            const auto src = static_cast<size_t>(std::clamp(
                static_cast<int32_t>(val(prg, kVoiceGroup, (slot + "Src").c_str()) * 100.0f + 0.01f), 0, 10));
            ++sources[src];
        }
        fm += val(prg, kVoiceGroup, "OscFM") > 0.0f;
        ring += val(prg, kVoiceGroup, "OscRing") > 0.0f;
        noise += val(prg, kVoiceGroup, "NoiseVol") > 0.0f;
        unison += val(prg, kVoiceGroup, "Unisono") > 0.1f;
        glide += val(prg, kVoiceGroup, "Glide") > 0.0f;
        osc34 += val(prg, kVoiceGroup, "Osc3OnOff") >= 0.5f || val(prg, kVoiceGroup, "Osc4OnOff") >= 0.5f;
        env34 += val(prg, kVoiceGroup, "Env3Osc1Mod") + val(prg, kVoiceGroup, "Env3Osc2Mod") +
                     val(prg, kVoiceGroup, "Env3NoiseMod") + val(prg, kVoiceGroup, "Env3FMMod") +
                     val(prg, kVoiceGroup, "Env3RingMod") > 0.0f;
        velocity += val(prg, kVoiceGroup, "VcfVelocity") > 0.0f || val(prg, kVoiceGroup, "Env1VeloAttack") > 0.0f;
        keytrack += val(prg, kVoiceGroup, "VcfKeytrack") > 0.0f;
        for (const char* t : {"WheelParam", "XParam", "YParam"}) {
            const CodedParamRef ref = decodeParamRef(val(prg, kVoiceGroup, t));
            const AudioParamGroup& g = bank.program(prg).group(ref.group == 1 ? kMasterGroup : kVoiceGroup);
            if (ref.index >= 0 && ref.index < g.getNumParams()) targets.insert(g.param(ref.index).getKey());
        }
        delay += val(prg, kMasterGroup, "DelayMix") > 0.0f;
        drive += val(prg, kMasterGroup, "ShaperBypass") < 0.5f && val(prg, kMasterGroup, "DistortionDryWet") > 0.0f;
        if (val(prg, kMasterGroup, "PFCBypass") < 0.5f)
            ++pfc[static_cast<size_t>(std::clamp(static_cast<int32_t>(val(prg, kMasterGroup, "PFCMode") * 2.0f + 0.01f), 0, 2))];
        eq += val(prg, kMasterGroup, "EQBypass") < 0.5f &&
              (val(prg, kMasterGroup, "LowShelfGain") != 0.5f || val(prg, kMasterGroup, "HighShelfGain") != 0.5f ||
               val(prg, kMasterGroup, "Peak1Gain") != 0.5f || val(prg, kMasterGroup, "Peak2Gain") != 0.5f);
        reverbOff += val(prg, kMasterGroup, "ReverbBypass") >= 0.5f;
        arp += val(prg, kAutoPlayGroup, "ArpOn") >= 0.5f;
    }
    auto list = [&](const char* title, const std::vector<int32_t>& counts, const char* const* names) {
        rep << title << ":";
        for (size_t i = 0; i < counts.size(); ++i) rep << " " << names[i] << "=" << counts[i];
        rep << "\n";
    };
    static const char* const kWaves[20] = {"saw", "sqr", "tri", "sin", "raz", "org1", "org2", "mod5", "fly", "stk",
                                           "mod4", "fiz", "fuz", "zir", "qra", "nui", "p&p", "1qq", "uil", "off"};
    static const char* const kTypes[8] = {"LP4", "LP2", "HP4", "HP2", "BP4", "BP2", "LPv1", "OFF"};
    static const char* const kModes[3] = {"serial", "parallel", "split"};
    static const char* const kLfo[5] = {"sin", "saw", "sqr", "tri", "rand"};
    static const char* const kSrc[11] = {"LFO1", "LFO2", "LFO3", "LFO4", "ENV1", "ENV2",
                                         "ENV3", "ENV4", "KeyTrack", "Velocity", "Expression"};
    static const char* const kPfc[3] = {"phaser", "flanger", "chorus"};
    rep << "\n# Feature use over " << programs.size() << " factory programs (programs using each)\n";
    list("oscillator waves (sounding oscillators)", waves, kWaves);
    list("filter types (filter 1, and filter 2 where it is in use)", types, kTypes);
    list("filter routings", modes, kModes);
    list("LFO waves (all four LFOs of every program, set or not)", lfoWaves, kLfo);
    list("matrix sources (slots with a destination)", sources, kSrc);
    list("phaser/flanger/chorus", pfc, kPfc);
    rep << "FM=" << fm << " ring=" << ring << " noise=" << noise << " unison=" << unison << " glide=" << glide
        << " osc3/4=" << osc34 << " env3-mods=" << env34 << " velocity(filter/attack)=" << velocity
        << " keytrack=" << keytrack << " delay=" << delay << " distortion=" << drive << " eq=" << eq
        << " reverb-off=" << reverbOff << " arpeggiator=" << arp << "\n";
    rep << "performance targets (" << targets.size() << " distinct):";
    for (const std::string& t : targets) rep << " " << t;
    rep << "\n";
}

TEST(FactoryBankCheck, EveryProgramRendersCleanBalancedAndDistinct) {
    const std::string bankFile = envOr("ORVO_BANK_CHECK_FILE", std::string(ORVO_RESOURCE_DIR) + "/DefaultBank0");
    const std::string reportFile = envOr("ORVO_BANK_REPORT", ORVO_BANK_REPORT_FILE);
    const std::string renderer = envOr("ORVO_RENDER_TOOL", ORVO_RENDER_TOOL);

    // The bank as the synthesizer reads it.
    AudioTime clock(44100.0f);
    OVInstrument instrument(1, 44100.0f, 2, 512, 128, &clock, orvo::waveResourcePath);
    AudioBank* bank = instrument.getBank();
    const auto text = orvo::readWholeFile(bankFile, kMaxBankFileBytes);
    ASSERT_TRUE(text) << "cannot read " << bankFile;
    ASSERT_EQ(bank->loadText(*text, 0), OVInstrument::kBankPrograms) << bankFile;

    // The user banks: 96 identical Init programs, numbered; the first stands for all.
    for (int32_t b = 0, n = 1; b < kNumBanks; ++b) {
        if (OrvoBankUserFlag[b] == 0) continue;
        for (int32_t i = 0; i < kProgramsPerBank; ++i, ++n) {
            const AudioProgram& prg = bank->program(b * kProgramsPerBank + i);
            char name[16];
            std::snprintf(name, sizeof name, "Init %02d", n);
            EXPECT_STREQ(prg.getName(), name);
            EXPECT_TRUE(sameValues(prg, bank->program(kFirstInit))) << prg.getName();
        }
    }

    const std::vector<int32_t> banks = checkedBanks();
    std::vector<Job> jobs;
    auto addJobs = [&](int32_t program, int32_t bankIdx) {
        const Register reg = registerOf(bankIdx);
        const std::string keys[3] = {joinKeys(reg.chord), std::to_string(reg.low), std::to_string(reg.high)};
        for (int32_t k = 0; k < 3; ++k) {
            Job job;
            job.program = program;
            job.kind = k;
            job.notes = keys[k];
            job.seconds = k == 0 ? kChordSeconds : kNoteSeconds;
            jobs.push_back(std::move(job));
        }
    };
    addJobs(kFirstInit, 1);
    for (int32_t b : banks) {
        ASSERT_TRUE(b >= 0 && b < kNumBanks && OrvoBankUserFlag[b] == 0) << "not a factory bank: " << b;
        for (int32_t i = 0; i < kProgramsPerBank; ++i) addJobs(b * kProgramsPerBank + i, b);
    }

    const fs::path dir = fs::temp_directory_path() / ("orvo_bank_check_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::atomic<size_t> next{0};
    const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    std::vector<std::thread> pool;
    for (unsigned w = 0; w < workers; ++w)
        pool.emplace_back([&] {
            for (size_t j; (j = next++) < jobs.size();) runJob(jobs[j], renderer, bankFile, dir);
        });
    for (std::thread& t : pool) t.join();
    fs::remove_all(dir);

    // Per program: the three renders, clean and ending.
    struct Entry {
        int32_t program;
        const Job* render[3];
    };
    std::vector<Entry> entries;
    for (size_t j = 0; j + 2 < jobs.size(); j += 3) entries.push_back({jobs[j].program, {&jobs[j], &jobs[j + 1], &jobs[j + 2]}});
    static const char* const kKind[3] = {"chord", "low note", "high note"};
    for (const Entry& e : entries) {
        const std::string name = std::to_string(e.program) + " \"" + bank->program(e.program).getName() + "\"";
        for (int32_t k = 0; k < 3; ++k) {
            const Job& j = *e.render[k];
            SCOPED_TRACE(name + ", " + kKind[k] + " " + j.notes);
            if (j.status != 0 || !j.decoded) {
                ADD_FAILURE() << "the render failed (exit " << j.status << ")";
                continue;
            }
            EXPECT_EQ(j.nonfinite, 0.0);
            const RenderFigures& f = j.figures;
            EXPECT_LT(f.peak, kMaxPeak);
            EXPECT_LT(std::fabs(f.dcLeft), kMaxDc);
            EXPECT_LT(std::fabs(f.dcRight), kMaxDc);
            EXPECT_LT(f.tailPeak, kMaxTailPeak) << "the sound does not end within " << kTailSeconds << " s of key-up";
            if (k == 0) EXPECT_GT(f.heldRms, kMinChordRms) << "silent";
            else EXPECT_GT(f.peak, kMinNotePeak) << "silent";
        }
    }

    // Balance: the chord's level against the factory programs' median (Init excluded).
    std::vector<double> levels;
    for (size_t i = 1; i < entries.size(); ++i) levels.push_back(entries[i].render[0]->figures.heldRms);
    double median = 0.0;
    if (!levels.empty()) {
        std::vector<double> sorted = levels;
        std::sort(sorted.begin(), sorted.end());
        median = sorted[sorted.size() / 2];
        if (sorted.size() % 2 == 0) median = 0.5 * (median + sorted[sorted.size() / 2 - 1]);
    }
    auto levelDb = [&](double rms) { return rms > 0.0 && median > 0.0 ? 20.0 * std::log10(rms / median) : -999.0; };
    for (size_t i = 1; i < entries.size(); ++i) {
        const double db = levelDb(entries[i].render[0]->figures.heldRms);
        EXPECT_LE(std::fabs(db), kMaxLevelSpreadDb)
            << entries[i].program << " \"" << bank->program(entries[i].program).getName() << "\" chord at " << db
            << " dB re. the median";
    }

    // Distinctness among the factory programs; the nearest neighbour of each goes to the report.
    struct Nearest {
        size_t other = 0;
        double band = 1e9, envelope = 1e9;
    };
    std::vector<Nearest> nearest(entries.size());
    auto bandDistance = [&](size_t a, size_t b) {
        double sq = 0.0;
        for (int32_t k = 0; k < 3; ++k) {
            const double d = orvotest::bandDistanceDb(entries[a].render[k]->figures, entries[b].render[k]->figures);
            sq += d * d;
        }
        return std::sqrt(sq / 3.0);
    };
    auto alike = [](const Nearest& n) { return n.band < kAlikeBandDb && n.envelope < kAlikeEnvelopeDb; };
    std::vector<size_t> firstAlike(entries.size(), 0);  // one report per program: its first look-alike
    for (size_t a = 1; a < entries.size(); ++a)
        for (size_t b = a + 1; b < entries.size(); ++b) {
            const Nearest d{b, bandDistance(a, b),
                            orvotest::envelopeDistanceDb(entries[a].render[0]->figures, entries[b].render[0]->figures)};
            for (auto [x, y] : {std::pair{a, b}, std::pair{b, a}})
                if (d.band + d.envelope < nearest[x].band + nearest[x].envelope) nearest[x] = {y, d.band, d.envelope};
            if (alike(d) && firstAlike[a] == 0) {
                firstAlike[a] = b;
                ADD_FAILURE() << entries[a].program << " \"" << bank->program(entries[a].program).getName() << "\" and "
                              << entries[b].program << " \"" << bank->program(entries[b].program).getName()
                              << "\" render alike: bands " << d.band << " dB, envelope " << d.envelope << " dB apart";
            }
        }

    // The spectra report.
    std::error_code ec;
    fs::create_directories(fs::path(reportFile).parent_path(), ec);
    std::ofstream rep(reportFile);
    rep << "# Factory bank spectra report: " << bankFile << "\n"
        << "# Per program and render (velocity 1; chord " << kChordSeconds << " s, single notes " << kNoteSeconds
        << " s, each with a " << kTailSeconds << " s tail):\n"
        << "#   rms = held-part RMS, dB = chord level re. the median of the factory programs ("
        << 20.0 * std::log10(std::max(median, 1e-12)) << " dBFS), peak, dc = larger channel mean,\n"
        << "#   tail = peak of the last 0.25 s, centroid (Hz), decay = s from key-up to 60 dB below the held level,\n"
        << "#   bands = 1/3-octave levels of the held part in dB re. its total, centres 25 Hz .. 16 kHz.\n"
        << "# nearest = the most similar factory program (bands dB / envelope dB; alike below " << kAlikeBandDb << " / "
        << kAlikeEnvelopeDb << ").\n";
    rep << "# band centres:";
    for (int32_t b = 0; b < orvotest::kThirdOctaveBands; ++b) rep << " " << std::lround(orvotest::bandCentreHz(b));
    rep << "\n\n";
    char line[512];
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        const AudioProgram& prg = bank->program(e.program);
        rep << "[" << e.program << "] bank " << e.program / kProgramsPerBank << " \"" << prg.getName() << "\""
            << (i == 0 ? "  (stands for all Init programs)" : "");
        if (i > 0)
            std::snprintf(line, sizeof line, "  dB %+.1f  nearest %d \"%s\" (%.1f / %.1f)",
                          levelDb(e.render[0]->figures.heldRms), entries[nearest[i].other].program,
                          bank->program(entries[nearest[i].other].program).getName(), nearest[i].band,
                          nearest[i].envelope);
        else
            line[0] = '\0';
        rep << line << "\n";
        for (int32_t k = 0; k < 3; ++k) {
            const Job& j = *e.render[k];
            const RenderFigures& f = j.figures;
            std::snprintf(line, sizeof line,
                          "  %-9s %-12s rms %.4f peak %.4f dc %.5f tail %.5f centroid %6.0f decay %5.2f nonfinite %g\n",
                          kKind[k], j.notes.c_str(), f.heldRms, f.peak, std::max(std::fabs(f.dcLeft), std::fabs(f.dcRight)),
                          f.tailPeak, f.centroidHz, f.decaySeconds, j.nonfinite);
            rep << line << "    bands";
            for (double db : f.bandDb) {
                std::snprintf(line, sizeof line, " %.0f", db);
                rep << line;
            }
            rep << "\n";
        }
    }
    std::vector<int32_t> factoryPrograms;
    for (size_t i = 1; i < entries.size(); ++i) factoryPrograms.push_back(entries[i].program);
    writeFeatureUse(rep, *bank, factoryPrograms);
    rep.close();
    std::printf("spectra report: %s\n", reportFile.c_str());
}

// The Init program, a high note: its start rises without a jump, and it plays one saw. Two saws
// a cent apart beat: at MIDI 96 their second harmonics (4186 Hz) sum to anything from silence
// to +6 dB and back within 0.4 s, which 100-ms windows of the harmonic's 1/3-octave band show.
TEST(FactoryBankCheck, InitProgramStartsWithoutAJumpAndPlaysOneSaw) {
    const std::string bankFile = envOr("ORVO_BANK_CHECK_FILE", std::string(ORVO_RESOURCE_DIR) + "/DefaultBank0");
    const std::string renderer = envOr("ORVO_RENDER_TOOL", ORVO_RENDER_TOOL);
    constexpr int32_t kKey = 96;
    constexpr double kHeldSeconds = 1.0;
    const fs::path wav = fs::temp_directory_path() / ("orvo_init_check_" + std::to_string(::getpid()) + ".wav");
    const Rendered r = render(renderer, bankFile, kFirstInit, std::to_string(kKey), kHeldSeconds, wav);
    ASSERT_EQ(r.status, 0);
    ASSERT_GE(r.frames, std::llround(kHeldSeconds * orvotest::kAnalysisRate));
    const auto at = [&](int64_t f) { return 0.5 * (r.stereo[f * 2] + r.stereo[f * 2 + 1]); };
    const auto frames = [](double seconds) { return std::llround(seconds * orvotest::kAnalysisRate); };

    // Peak and largest sample-to-sample step of frames [from, to).
    struct Motion {
        double peak = 0.0, step = 0.0;
    };
    const auto motion = [&](int64_t from, int64_t to) {
        Motion m;
        for (int64_t f = from; f < to; ++f) {
            m.peak = std::max(m.peak, std::fabs(at(f)));
            m.step = std::max(m.step, std::fabs(at(f) - (f > 0 ? at(f - 1) : 0.0)));
        }
        return m;
    };
    const Motion held = motion(frames(0.5), frames(kHeldSeconds));
    const Motion first1 = motion(0, frames(0.001));
    const Motion first5 = motion(0, frames(0.005));
    ASSERT_GT(held.peak, 0.01);
    EXPECT_LT(first1.peak, 0.1 * held.peak) << "the note starts with a jump";
    EXPECT_LT(first5.step, 0.1 * held.step) << "the first 5 ms hold a jump";

    // The band of the second harmonic, in windows from 0.1 s (past the attack) to key-up.
    const double harmonic2 = 2.0 * 440.0 * std::pow(2.0, (kKey - 69) / 12.0);
    const auto band = static_cast<size_t>(std::lround(16.0 + 3.0 * std::log2(harmonic2 / 1000.0)));
    ASSERT_LT(band, static_cast<size_t>(orvotest::kThirdOctaveBands));
    const int64_t window = frames(0.1);
    double lo = 1e9, hi = -1e9;
    for (int64_t from = frames(0.1); from + window <= frames(kHeldSeconds); from += window) {
        const RenderFigures f = orvotest::analyseRender(r.stereo.data() + from * 2, window, window);
        ASSERT_GT(f.heldRms, 0.0);
        const double db = 20.0 * std::log10(f.heldRms) + f.bandDb[band];  // the band's level in dBFS
        lo = std::min(lo, db);
        hi = std::max(hi, db);
    }
    EXPECT_LT(hi - lo, 2.0) << "the second harmonic's level moves by " << hi - lo << " dB: two oscillators beat";
}

}  // namespace
