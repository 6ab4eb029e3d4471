// The instrument rack: set-up, parameters, keys, programs, codings and recording.
#include "host/rack/AudioRack.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "engine/render/AudioEngine.h"
#include "engine/core/AudioEvent.h"
#include "engine/render/AudioInstrument.h"
#include "engine/perf/AudioPerformer.h"
#include "engine/core/AudioTime.h"
#include "engine/perf/KeyMap.h"
#include "engine/core/SaturatingIndex.h"
#include "engine/mod/OVArpeggioParams.h"
#include "engine/synth/OVInstrument.h"
#include "engine/synth/ProgramLayout.h"
#include "engine/core/OrvoAssert.h"
#include "engine/dsp/WaveFile.h"
#include "engine/dsp/WavePaths.h"
#include "host/arp/AudioArpeggiator.h"
#include "host/audio/AudioManager.h"
#include "platform/base/FileUtil.h"
#include "platform/base/OrvoLog.h"

namespace orvo {

namespace {

// Owns the instruments with their clocks, performers, arpeggiators and sequencers, and carries
// notes and parameter changes to them. One mutex, shared with the audio engine, keeps these
// changes apart from rendering. It is not recursive: getInstrument, getPerformer and findParam
// take no lock and may run under it, but a method that locks must not be called with it held.
// Notes and controller values are applied under the lock, echoed to MIDI out after it, and during
// a take recorded in sequencer 0 relative to its start. Set-up goes from instruments to
// performers, then to the arpeggiators and sequencers that receive performer pointers.
constexpr float kDefaultTempo = 120.0f;  // beats per minute of a new instrument clock

// Keeps the path strings alive for the whole process, because AudioRackGetWaveTablePath hands out
// pointers into them. The synthesizers are given that function when they are created.
struct WavePathTable {
    std::array<std::string, AudioRack::kWaveFiles> paths;
    WavePathTable() {
        for (int32_t i = 0; i < AudioRack::kWaveFiles; ++i)
            paths[static_cast<size_t>(i)] = waveResourceDir() + "/" + waveFileName(i);
    }
};

}  // namespace

const char* AudioRackGetWaveTablePath(int32_t index) {
    static const WavePathTable table;  // made once, on the first call
    return table.paths[static_cast<size_t>(clampIndex(index, AudioRack::kWaveFiles))].c_str();
}

AudioRack& AudioRack::sharedRack() {
    // The shared rack is built on the first call and uses the audio manager's mutex as its own
    // lock. The rack holds only a reference to it, so the mutex must outlive the rack.
    static AudioRack rack(AudioManager::getLock());
    return rack;
}

AudioRack::AudioRack(std::mutex& engineMutex) : lock(engineMutex), midiOutFanOut(std::make_unique<MidiOut>()) {}

AudioRack::~AudioRack() {
    // The sequencers leave the engine first; the arpeggiators before the instruments they play.
    for (auto& s : ownedSequencers) s.reset();
    // Each instrument lets go of its arpeggiator before the loop below destroys it; otherwise it
    // would be left with a pointer to a destroyed player.
    for (size_t i = 0; i < instruments.size(); ++i)
        if (instruments[i] && arpeggiators[i]) instruments[i]->setAutoPlayer(nullptr);
    for (auto& a : arpeggiators) a.reset();
    // Performers were built with raw pointers to instruments. Clearing them here, in the body,
    // ends them while the instruments still exist, since members are destroyed only after the
    // body.
    performers.clear();
}

uint64_t AudioRack::physicalMemoryBytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // sysconf gives -1 when it cannot tell, and the result is then 0. Both factors are widened
    // before multiplying: 1048576 pages of 4096 bytes make 4294967296, one more than 32 bits can
    // hold.
    return pages > 0 && pageSize > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) : 0;
}

void AudioRack::setCountPerformer(int32_t n) {
    // Existing performers are destroyed, not kept, and the new slots are null until initPerformer
    // fills them. Arpeggiators and sequencer tracks are given performer pointers, so the count has
    // to be set before those are made.
    performers.clear();
    performers.resize(static_cast<size_t>(n < 0 ? 0 : n));
}

void AudioRack::createSynth(int32_t slot, AudioInstrument* bankOwner) {
    checkInstrumentIndex(slot);
    ORVO_ASSERT(engine != nullptr);
    const float rate = engine->getSampleRate();
    // The clock comes first because the synthesizer is constructed with a raw pointer to it. The
    // rack owns both.
    auto clock = std::make_unique<AudioTime>(rate);
    clock->setTempo(kDefaultTempo, 1.0f);
    auto synth = std::make_unique<OVInstrument>(engine->getMaxVoices(), rate, static_cast<int16_t>(engine->getChannels()),
                                                static_cast<uint32_t>(engine->getMaxBufferLen()),
                                                static_cast<uint32_t>(engine->getEventRaster()), clock.get(),
                                                AudioRackGetWaveTablePath);
    // With a bank owner the new synthesizer uses that instrument's bank. This is settled before
    // addInstrument makes the synthesizer known to the engine.
    if (bankOwner) synth->shareBankOf(*bankOwner);
    synth->setRecordFlag(true);
    engine->addInstrument(slot, synth.get());
    // The engine already has the new instrument when this assignment destroys an earlier one in
    // the slot. The clock is replaced afterwards, so the earlier instrument goes before the clock
    // it was using.
    instruments[static_cast<size_t>(slot)] = std::move(synth);
    clocks[static_cast<size_t>(slot)] = std::move(clock);
}

void AudioRack::setInstruments(int32_t kind, int32_t firstSlot, int32_t count) {
    ORVO_ASSERT(kind == 0);
    // Held over the whole loop, so rendering cannot come in between while only some of the slots
    // are filled. createSynth itself takes no lock and relies on this one.
    std::lock_guard<std::mutex> guard(lock);
    AudioInstrument* first = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        createSynth(firstSlot + i, first);
        // The first synthesizer becomes the bank owner for the rest. With firstSlot 0 and count 3,
        // slot 0 is created without an owner, and slots 1 and 2 share the bank of slot 0.
        if (i == 0) first = instruments[static_cast<size_t>(firstSlot)].get();
    }
}

void AudioRack::initPerformer(int32_t performer, int32_t instrument, int32_t baseNote, int32_t numKeys) {
    const int32_t nPerformer = getCountPerformer();
    const int32_t idx = performer;
    ORVO_ASSERT(idx >= 0 && idx < nPerformer);
    // An empty slot also falls back to instrument 0, because dynamic_cast of a null pointer gives
    // null. The range test has to come first, as the number is used as an index.
    if (instrument < 0 || instrument >= kMaxInstruments ||
        !dynamic_cast<OVInstrument*>(instruments[static_cast<size_t>(instrument)].get())) {
        OrvoLog("initPerformer: instrument %d is no synthesizer; using instrument 0", instrument);
        instrument = 0;
    }
    auto& slot = performers[static_cast<size_t>(performer)];
    // The old performer is destroyed before its successor is constructed, so the two do not exist
    // side by side.
    slot.reset();
    slot = std::make_unique<AudioPerformer>(engine, instruments[static_cast<size_t>(instrument)].get(), baseNote,
                                            numKeys);
}

void AudioRack::initArpeggiator(int32_t instrument, int32_t performer, int32_t transPerformer) {
    checkInstrumentIndex(instrument);
    std::lock_guard<std::mutex> guard(lock);
    AudioInstrument* inst = instruments[static_cast<size_t>(instrument)].get();
    ORVO_ASSERT(inst != nullptr);
    auto arp = std::make_unique<AudioArpeggiator>(engine, getPerformer(performer), getPerformer(transPerformer));
    // The instrument is switched to the new arpeggiator before the next line destroys the old one.
    // In the other order it would briefly point to a destroyed object.
    inst->setAutoPlayer(arp.get());
    arpeggiators[static_cast<size_t>(instrument)] = std::move(arp);
}

void AudioRack::initSequencer(int32_t performer) {
    SequencerMidiOut* wrapper = midiOutFanOut->getCppWrapper();
    for (int32_t i = 0; i < kSequencers; ++i) {
        auto seq = std::make_unique<AudioSequencer>(engine, *this);
        seq->getSequencer()->setMidiOut(wrapper);
        SeqTrack* track = seq->newTrack(getPerformer(performer));
        seq->newPart(track, 0);
        // Two arrays are kept: sequencers holds the pointers in use, which setSequencer may
        // replace, and ownedSequencers holds what the rack must destroy. The pointer is changed
        // first, so it does not outlast a sequencer replaced below.
        sequencers[static_cast<size_t>(i)] = seq.get();
        ownedSequencers[static_cast<size_t>(i)] = std::move(seq);
    }
}

const std::string& AudioRack::getResourceDir() const {
    return resourceDir.empty() ? waveResourceDir() : resourceDir;
}

std::string AudioRack::defaultBankPath(int32_t instrument) const {
    return getResourceDir() + "/" + bankFileName(instrument);
}

std::string AudioRack::userBankPath(int32_t instrument, const std::string& dir) {
    const std::string path = dir + "/" + bankFileName(instrument);
    std::error_code ec;
    const std::string factory = defaultBankPath(instrument);
    // The factory bank is copied only when the user has no file yet, so saved programs are not
    // overwritten. If the copy fails, the path is returned all the same; loadDefaultBank then
    // finds no file there and fills the bank from the factory file.
    if (!std::filesystem::exists(path, ec) && std::filesystem::exists(factory, ec)) {
        std::filesystem::copy_file(factory, path, ec);
        if (ec) OrvoLog("userBankPath: cannot copy %s: %s", factory.c_str(), ec.message().c_str());
    }
    return path;
}

int32_t AudioRack::loadDefaultBank(int32_t instrument, const std::string& dir) {
    checkInstrumentIndex(instrument);
    AudioInstrument* inst = instruments[static_cast<size_t>(instrument)].get();
    if (!inst) return 0;
    AudioBank* bank = inst->getBank();
    const int32_t count = bank->getNumPrograms();
    const std::string path = userBankPath(instrument, dir);

    // Counts the programs taken from the user's file and becomes the return value. Programs filled
    // in from the factory bank are not included.
    int32_t read = 0;
    bool damaged = false;
    if (auto text = readWholeFile(path, kMaxBankFileBytes)) {
        BankTextReader reader(*text);
        BankHeader header;
        if (!AudioBank::readHeader(reader, header)) {
            damaged = true;
        } else {
            read = bank->loadText(*text, 0);
            // The file is measured against what it declares, but at most against what the bank
            // holds. In a bank of 128, a file declaring 200 is complete with 128 programs read,
            // while one declaring 100 is damaged if only 40 arrive.
            const int32_t declared = header.programCount < count ? header.programCount : count;
            damaged = read < declared;
        }
    } else {
        damaged = std::filesystem::exists(path);  // there but unreadable
    }
    if (damaged) {
        // Kept aside, so the next save does not overwrite what may still be recovered.
        const std::string aside = path + ".damaged";
        std::error_code ec;
        // After the rename no user file is left under the usual name, so the next userBankPath
        // call copies the factory bank again. The error_code form keeps a failed rename from
        // throwing.
        std::filesystem::rename(path, aside, ec);
        OrvoLog("loadDefaultBank: %s is damaged (%d programs read); kept as %s", path.c_str(), read, aside.c_str());
    }
    // This also completes an undamaged file that holds fewer programs than the bank. With 100 of
    // 128 read, the factory load is given 100 as its start, so the user's programs before it stay.
    if (read < count) bank->load(defaultBankPath(instrument), read);
    return read;
}

bool AudioRack::saveDefaultBank(int32_t instrument, const std::string& dir) {
    checkInstrumentIndex(instrument);
    AudioInstrument* inst = instruments[static_cast<size_t>(instrument)].get();
    if (!inst) return false;
    const std::string path = dir + "/" + bankFileName(instrument);
    const bool ok = inst->getBank()->save(path);
    if (!ok) OrvoLog("saveDefaultBank: cannot write %s", path.c_str());
    return ok;
}

void AudioRack::setMaxVoicesActive(int32_t n) {
    std::lock_guard<std::mutex> guard(lock);
    engine->setMaxVoicesActive(n);
}

void AudioRack::setMaxVoicesInRelease(int32_t n) {
    {
        // The inner block releases the lock before the log call, so rendering does not have to
        // wait for the output.
        std::lock_guard<std::mutex> guard(lock);
        engine->setMaxVoicesInRelease(n);
    }
    OrvoLog("MaxVoicesInRelease: %d", n);
}

void AudioRack::setMasterTuning(float hz) {
    std::lock_guard<std::mutex> guard(lock);
    // The tuning is a static value of AudioEvent, so it applies to the whole process and not just
    // to this rack's instruments.
    AudioEvent::masterTune440 = hz;
}

AudioInstrument* AudioRack::getInstrument(int32_t idx) const {
    checkInstrumentIndex(idx);
    // The rack's own instrument takes precedence; the engine is asked only when the slot is empty.
    // The result can still be null, and callers test for it.
    if (AudioInstrument* own = instruments[static_cast<size_t>(idx)].get()) return own;
    return engine != nullptr ? engine->getInstrument(idx) : nullptr;
}

AudioPerformer* AudioRack::getPerformer(int32_t n) const {
    // Null is returned for a number out of range and for a slot that initPerformer has not filled
    // yet. The key methods rely on this to ignore such performers.
    if (n < 0 || n >= getCountPerformer()) return nullptr;
    return performers[static_cast<size_t>(n)].get();
}

AudioSequencer* AudioRack::getSequencer(int32_t n) const {
    ORVO_ASSERT(n >= 0 && n < kSequencers);
    return sequencers[static_cast<size_t>(n)];
}

void AudioRack::setSequencer(AudioSequencer* seq, int32_t n) {
    ORVO_ASSERT(n >= 0 && n < kSequencers);
    // The rack does not take ownership of seq: the caller keeps it alive while it is set. Index 0
    // matters most, as the recording methods write to that sequencer.
    sequencers[static_cast<size_t>(n)] = seq;
}

// ---- parameters

AudioParam* AudioRack::findProgramParam(AudioProgram* prg, const AudioParamAddress& a) const {
    if (!prg || a.groupIdx < 0 || a.groupIdx >= prg->getNumParamGroups() || a.paramIdx < 0 ||
        a.paramIdx >= prg->group(a.groupIdx).getNumParams()) {
        // Only the first bad address is logged, because a screen or controller may repeat the same
        // one many times a second. Callers treat the null result as "no such parameter" and read 0
        // or do nothing.
        if (!loggedBadIndex) {
            loggedBadIndex = true;
            OrvoLog("AudioRack: no parameter %d in group %d; ignored", a.paramIdx, a.groupIdx);
        }
        return nullptr;
    }
    return &prg->group(a.groupIdx).param(a.paramIdx);
}

AudioParam* AudioRack::findParam(const AudioParamAddress& a) const {
    AudioInstrument* inst = getInstrument(a.instrument);
    return findProgramParam(inst ? inst->getProgram() : nullptr, a);
}

// Values are read under the engine lock, as every writer (screens, MIDI controllers applied by
// the render thread's hook, program changes) writes them under it: a screen refreshing while
// audio runs reads each value whole and never while a program is half copied.
float AudioRack::getParam(const AudioParamAddress& a) const {
    std::lock_guard<std::mutex> guard(lock);
    const AudioParam* p = findParam(a);
    return p ? p->getValue() : 0.0f;
}

float AudioRack::getDefaultValue(const AudioParamAddress& a) const {
    std::lock_guard<std::mutex> guard(lock);
    const AudioParam* p = findParam(a);
    return p ? p->getDefaultValue() : 0.0f;
}

float AudioRack::getLastLoaded(const AudioParamAddress& a) const {
    std::lock_guard<std::mutex> guard(lock);
    AudioInstrument* inst = getInstrument(a.instrument);
    if (!inst) return 0.0f;
    // Reads the value stored in the bank, not the edited one. If the bank holds 0.4 and the user
    // turns the knob to 0.7, getParam gives 0.7 and this gives 0.4 until the edits are saved to
    // that program.
    const AudioParam* p = findProgramParam(&inst->getBank()->program(inst->getLastLoaded()), a);
    return p ? p->getValue() : 0.0f;
}

const char* AudioRack::getName(const AudioParamAddress& a) const {
    const AudioParam* p = findParam(a);
    return p ? p->getKey() : nullptr;
}

const char* AudioRack::getDisplayName(const AudioParamAddress& a) const {
    const AudioParam* p = findParam(a);
    return p ? p->getLabel() : nullptr;
}

AudioParamDisplayFunction AudioRack::getDisplayFunction(const AudioParamAddress& a) const {
    const AudioParam* p = findParam(a);
    return p ? p->getDisplayFunction() : nullptr;
}

int32_t AudioRack::getSteps(const AudioParamAddress& a) const {
    const AudioParam* p = findParam(a);
    return p ? p->getSteps() : 0;
}

bool AudioRack::isDiscrete(const AudioParamAddress& a) const {
    const AudioParam* p = findParam(a);
    return p && p->isDiscrete();
}

void AudioRack::setParam(const AudioParamAddress& a, float value) {
    std::lock_guard<std::mutex> guard(lock);
    AudioParam* p = findParam(a);
    if (!p) return;
    p->setValue(value);
    // No null test is needed: findParam could only return a parameter because this instrument
    // exists.
    getInstrument(a.instrument)->setModified(true);
}

void AudioRack::step(const AudioParamAddress& a, bool up) {
    std::lock_guard<std::mutex> guard(lock);
    AudioParam* p = findParam(a);
    if (!p) return;
    if (up)
        p->stepUp();
    else
        p->stepDown();
    getInstrument(a.instrument)->setModified(true);  // whether or not the value moved
}

void AudioRack::incStep(const AudioParamAddress& a) { step(a, true); }

void AudioRack::decStep(const AudioParamAddress& a) { step(a, false); }

bool AudioRack::echoes(KeySource source) const {
    // Keys and controllers from the screen go to MIDI out in every case, those received by MIDI
    // only with MIDI through on, and those of other sources not at all.
    return source == KeySource::Screen || (source == KeySource::Midi && midiThrough());
}

int64_t AudioRack::now() const {
    if (!engine) return 0;
    // The render thread advances the engine's clock under the lock; no caller holds it here.
    std::lock_guard<std::mutex> guard(lock);
    return engine->getNow();
}

void AudioRack::setParamMidiCC(const AudioParamAddress& a, float value, int32_t cc, KeySource source) {
    // The parameter changes even when cc turns out to be no controller; only sending and recording
    // are skipped then. setParam and now each take the lock for themselves, so it must be free
    // here.
    setParam(a, value);
    if (cc < 0 || cc > 127) return;  // no such controller (a setting from outside): nothing to send or record
    const int64_t t = now();
    if (echoes(source)) midiOutFanOut->controller(t, cc, value);
    // Events are stored relative to the start of the take: with a start at sample 48000, a change
    // at 60000 is recorded at 12000.
    if (inSeqRecording && t >= seqRecStartSampleTime && sequencers[0])
        sequencers[0]->newControllerEvent(seqRecPartHandle, cc, value, t - seqRecStartSampleTime, a.groupIdx,
                                          a.paramIdx);
}

void AudioRack::setParamMidiPitchBend(const AudioParamAddress& a, float value, bool echo, KeySource source) {
    setParam(a, value);
    const int64_t t = now();
    // The parameter runs from 0 to 1 and the bend from -1 to 1 around the centre: 0.5 gives 0 and
    // 0.75 gives 0.5.
    const float bend = value * 2.0f - 1.0f;
    // With echo false nothing is sent, but the bend is still recorded below.
    if (echo && echoes(source)) midiOutFanOut->pitchBend(t, bend);
    if (inSeqRecording && t >= seqRecStartSampleTime && sequencers[0])
        sequencers[0]->newPitchBendEvent(seqRecPartHandle, bend, t - seqRecStartSampleTime, a.groupIdx, a.paramIdx);
}

// ---- keys

void AudioRack::keyOn(int64_t time, uint16_t key, float velocity, int32_t performer, KeySource source) {
    AudioPerformer* perf = getPerformer(performer);
    if (!perf) return;
    {
        // One locked step: a release on another thread finds the key and its recorded event together.
        std::lock_guard<std::mutex> guard(lock);
        // Only the performer gets the time with sampleLag added. The recorded event and the MIDI
        // output use the plain time.
        perf->keyOn(time + sampleLag, key, velocity);
        SeqEvent* e = nullptr;
        if (inSeqRecording && performer == seqRecPerfIndx && time >= seqRecStartSampleTime && sequencers[0])
            e = sequencers[0]->newKeyOnEventLocked(seqRecPartHandle, key, velocity, time - seqRecStartSampleTime);
        // The event is linked to the key so that keyOff can find it and give it an end. When
        // nothing is recorded, e is null and clears a link left from before.
        perf->setUserData(key, e);
    }
    if (echoes(source)) midiOutFanOut->keyOn(time, key, velocity);
}

void AudioRack::keyOff(int64_t time, uint16_t key, int32_t performer, KeySource source) {
    AudioPerformer* perf = getPerformer(performer);
    if (!perf) return;
    void* recorded = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock);
        perf->keyOff(time + sampleLag, key);
        // The link is fetched under the same lock as the release, so a new press of this key
        // cannot replace it in between.
        recorded = perf->getUserData(key);
        // Cleared at once: a later stray release finds nothing to link to.
        perf->setUserData(key, nullptr);
    }
    if (echoes(source)) midiOutFanOut->keyOff(time, key);
    // The event gets its end here only while the same take is still running. Once seqStopRecord
    // has lowered the flag, it ends the events of held keys itself.
    if (recorded && inSeqRecording && performer == seqRecPerfIndx && time >= seqRecStartSampleTime && sequencers[0])
        sequencers[0]->newKeyOffEvent(static_cast<SeqEvent*>(recorded), time - seqRecStartSampleTime);
}

void AudioRack::allKeysOff(int64_t time, int32_t performer, KeySource source) {
    AudioPerformer* perf = getPerformer(performer);
    if (!perf) return;
    {
        std::lock_guard<std::mutex> guard(lock);
        perf->allKeysOff(time);
    }
    if (echoes(source)) midiOutFanOut->allKeysOff(time);
}

bool AudioRack::isKeyOn(uint16_t key, int32_t performer) const {
    std::lock_guard<std::mutex> guard(lock);
    AudioPerformer* perf = getPerformer(performer);
    // The key is compared with the performer's key count before getKey uses it as an index.
    return perf && key < perf->getNumKeys() && perf->getKey(key).active;
}

void AudioRack::setPoly(int32_t performer) {
    std::lock_guard<std::mutex> guard(lock);
    if (AudioPerformer* perf = getPerformer(performer)) perf->setPoly();
}

void AudioRack::setMono(int32_t performer) {
    std::lock_guard<std::mutex> guard(lock);
    if (AudioPerformer* perf = getPerformer(performer)) perf->setMono();
}

void AudioRack::setLegato(int32_t performer) {
    std::lock_guard<std::mutex> guard(lock);
    if (AudioPerformer* perf = getPerformer(performer)) perf->setLegato();
}

int32_t AudioRack::getPerformerMode(int32_t performer) const {
    std::lock_guard<std::mutex> guard(lock);
    AudioPerformer* perf = getPerformer(performer);
    return perf ? perf->getMode() : 0;
}

KeyPressModel::Decision AudioRack::playKeyRequest(KeyPressModel& keys, const KeyPressModel::Request& request) {
    // The key model stays locked from the decision until its notes are played, so requests from
    // two threads cannot mix. The engine lock is taken inside, by getParam, isKeyOn, keyOn and
    // keyOff. Other code that needs both must take them in this order, or the two threads could
    // block each other.
    const std::unique_lock<std::mutex> held = keys.lock();
    KeyPressModel::Context context;
    // Only a press within the MIDI note range needs the context. For other requests it keeps its
    // defaults, and the note is not used for a lookup.
    if (request.kind == KeyPressModel::Request::Kind::Press && request.note >= 0 &&
        request.note < KeyPressModel::kMidiNotes) {
        const AudioParamAddress arpOn{kArpParamOn, kAutoPlayGroup, request.instrument};
        const AudioParamAddress arpTranspose{kArpParamTranspose, kAutoPlayGroup, request.instrument};
        // With the arpeggiator on, only the transposing keyboard replaces its keys, and only
        // while the transposer is on; without it, a mono or legato performer does.
        if (arpeggiatorIsOn(getParam(arpOn)))
            context.replaces = transposerIsOn(getParam(arpTranspose)) && request.transPerformer;
        else
            context.replaces = getPerformerMode(request.performer) != 0;
        // This must be read before keyOn below, which would make the key look as if it had been on
        // already.
        context.wasOn = isKeyOn(static_cast<uint16_t>(request.note), request.performer);
    }
    const KeyPressModel::Decision d = keys.decide(held, request, context);
    // The new key starts before the replaced ones are released, so the performer receives it while
    // the old key is still down.
    if (d.keyOn) {
        // A negative paramIdx means that the request has no expression parameter.
        if (request.expression.paramIdx >= 0) setParam(request.expression, 0.0f);  // every new key starts it at 0
        keyOn(request.time, static_cast<uint16_t>(d.note), d.velocity, request.performer, request.source);
    }
    for (int32_t i = 0; i < d.keyOffCount; ++i) {
        const KeyPressModel::KeyOff& off = d.keyOffs[static_cast<size_t>(i)];
        keyOff(off.time, static_cast<uint16_t>(off.note), request.performer, request.source);
    }
    return d;
}

// ---- programs

bool AudioRack::selectProgram(int32_t program, int32_t instrument) {
    std::lock_guard<std::mutex> guard(lock);
    AudioInstrument* inst = getInstrument(instrument);
    return inst && inst->loadProgramFromBank(program);
}

std::string AudioRack::cutUtf8(const std::string& name, size_t maxBytes) {
    if (name.size() <= maxBytes) return name;
    size_t end = maxBytes;
    // Back off continuation bytes (10xxxxxx) so the cut falls before a character's lead byte.
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0u) == 0x80u) --end;
    return name.substr(0, end);
}

void AudioRack::saveEditsToBank(int32_t program, const std::string& name, int32_t instrument) {
    std::lock_guard<std::mutex> guard(lock);
    AudioInstrument* inst = getInstrument(instrument);
    if (!inst || program < 0 || program >= inst->getBank()->getNumPrograms()) return;
    AudioProgram& dst = inst->getBank()->program(program);
    // This changes the bank in memory only; saveDefaultBank writes it to the file. Clearing the
    // modified flag below marks the edit program as equal to what is stored.
    dst.copyValues(*inst->getProgram());
    dst.setName(cutUtf8(name, kMaxNameBytes));
    inst->setModified(false);
}

void AudioRack::keepEdits(int32_t instrument) {
    std::lock_guard<std::mutex> guard(lock);
    AudioInstrument* inst = getInstrument(instrument);
    // An unmodified program is not copied, so selecting and leaving a program without a change
    // does not replace edits kept earlier.
    if (inst && inst->isModified()) inst->getKeptEdits()->copyValues(*inst->getProgram());
}

void AudioRack::restoreEdits(int32_t instrument) {
    std::lock_guard<std::mutex> guard(lock);
    AudioInstrument* inst = getInstrument(instrument);
    if (inst) inst->getProgram()->copyValues(*inst->getKeptEdits());
}

bool AudioRack::isInEdit(int32_t instrument) const {
    AudioInstrument* inst = getInstrument(instrument);
    return inst && inst->isModified();
}

std::string AudioRack::getProgramTitle(int32_t program, int32_t instrument) const {
    AudioInstrument* inst = getInstrument(instrument);
    if (!inst || program < 0 || program >= inst->getBank()->getNumPrograms()) return {};
    return inst->getBank()->program(program).getName();  // UTF-8 as stored
}

int32_t AudioRack::getProgramCount(int32_t instrument) const {
    AudioInstrument* inst = getInstrument(instrument);
    return inst ? inst->getBank()->getNumPrograms() : 0;
}

std::string AudioRack::getProgramCoding(int32_t program, int32_t instrument) const {
    AudioInstrument* inst = getInstrument(instrument);
    if (!inst || program < 0 || program >= inst->getBank()->getNumPrograms()) return {};
    return inst->getBank()->programCoding(inst->getBank()->program(program));
}

std::string AudioRack::getCoding(int32_t instrument) const {
    AudioInstrument* inst = getInstrument(instrument);
    if (!inst) return {};
    std::lock_guard<std::mutex> guard(lock);
    return inst->getBank()->programCoding(*inst->getProgram());
}

std::string AudioRack::getKeptEditsCoding(int32_t instrument) const {
    AudioInstrument* inst = getInstrument(instrument);
    if (!inst) return {};
    std::lock_guard<std::mutex> guard(lock);
    return inst->getBank()->programCoding(*inst->getKeptEdits());
}

bool AudioRack::applyCoding(const std::string& coding, int32_t instrument, bool editProgram) {
    AudioInstrument* inst = getInstrument(instrument);
    if (!inst) return false;
    // A scratch copy of the edit program's layout, filled outside the lock.
    AudioProgram scratch;
    {
        std::lock_guard<std::mutex> guard(lock);
        // The lock is held just for this copy and again for the final one. Parsing the text in
        // between does not hold up rendering.
        scratch.initByCopy(*inst->getProgram());
    }
    // The reset comes before the parse, so that it cannot overwrite what the coding sets.
    scratch.copyDefault();
    // The parse writes only to the scratch program. A coding that fails halfway therefore leaves
    // both the edit program and the kept edits as they were.
    if (inst->getBank()->readProgramCoding(coding, scratch) != 0) {
        OrvoLog("setProgramCoding: the coding does not parse; the program stays");
        return false;
    }
    std::lock_guard<std::mutex> guard(lock);
    // The kept edits are replaced in both cases. setProgramCoding changes the edit program as
    // well, under the same lock, so the two receive the same values in one step.
    inst->getKeptEdits()->copyValues(scratch);
    if (editProgram) inst->getProgram()->copyValues(scratch);
    return true;
}

bool AudioRack::setProgramCoding(const std::string& coding, int32_t instrument) {
    return applyCoding(coding, instrument, true);
}

bool AudioRack::setKeptEditsCoding(const std::string& coding, int32_t instrument) {
    return applyCoding(coding, instrument, false);
}

namespace {

void keyMapFrom(const AudioParam* a, uint8_t keys[AudioRack::kKeyMapKeys]) {
    const KeyMap map(a ? a->getData() : nullptr, a ? a->getDataLen() : 0);
    // Every entry is written as 0 or 1, even when the parameter was not found, so callers need not
    // clear the array first.
    for (int32_t k = 0; k < AudioRack::kKeyMapKeys; ++k) keys[k] = map.isKeyOn(k) ? 1 : 0;
}

}  // namespace

void AudioRack::getLastEditsKeyMap(uint8_t keys[kKeyMapKeys], const AudioParamAddress& a) const {
    AudioInstrument* inst = getInstrument(a.instrument);
    keyMapFrom(inst ? findProgramParam(inst->getKeptEdits(), a) : nullptr, keys);
}

void AudioRack::getKeyMap(uint8_t keys[kKeyMapKeys], const AudioParamAddress& a, int32_t program) const {
    AudioInstrument* inst = getInstrument(a.instrument);
    // Stays null for a missing instrument or a program outside the bank; keyMapFrom accepts that.
    const AudioParam* p = nullptr;
    if (inst && program >= 0 && program < inst->getBank()->getNumPrograms())
        p = findProgramParam(&inst->getBank()->program(program), a);
    keyMapFrom(p, keys);
}

// ---- recording

void AudioRack::clearUserData(int32_t performer) {
    AudioPerformer* perf = getPerformer(performer);
    if (!perf) return;
    std::lock_guard<std::mutex> guard(lock);
    for (int32_t k = 0; k < perf->getNumKeys(); ++k) perf->setUserData(k, nullptr);
}

void AudioRack::seqStartRecord(int32_t performer, SeqPart* part) {
    clearUserData(performer);  // events of an earlier take may be gone
    seqRecPerfIndx = performer;
    seqRecPartHandle = part;
    seqRecStartSampleTime = now();
    // Raised last, because keyOn and the controller methods use the performer, part and start time
    // set above once they see it.
    inSeqRecording = true;
}

void AudioRack::seqStopRecord() {
    if (!inSeqRecording) return;
    // Lowered first, so that a key released from now on is not given an end by keyOff as well as
    // by the loop below.
    inSeqRecording = false;
    const int64_t t = now();
    AudioPerformer* perf = getPerformer(seqRecPerfIndx);
    if (perf && sequencers[0]) {
        for (int32_t k = 0; k < perf->getNumKeys(); ++k) {
            void* recorded = nullptr;
            {
                std::lock_guard<std::mutex> guard(lock);
                // Only keys still held need an end, since keyOff has already dealt with released
                // ones and cleared their links. With a start at 48000 and a stop at 60000, a held
                // key ends at 12000.
                if (perf->getKey(k).active) recorded = perf->getUserData(k);
            }
            // Called after the lock is released, as in keyOff; keyOn, which records with the lock
            // held, uses the Locked form instead.
            if (recorded) sequencers[0]->newKeyOffEvent(static_cast<SeqEvent*>(recorded), t - seqRecStartSampleTime);
        }
    }
    // The links are dropped with the take, so a later release cannot reach an event whose part may
    // be gone by then.
    clearUserData(seqRecPerfIndx);
}

int64_t AudioRack::seqGetRecPos() const {
    return inSeqRecording ? now() - seqRecStartSampleTime : 0;
}

}  // namespace orvo
