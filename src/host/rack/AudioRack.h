// The instrument rack: the one entry point through which screens, MIDI input and the recorder
// reach the engine's instruments, performers, programs, banks and sequencers.
//
// How it works: the rack owns the synthesizer instruments (slot 0 normally), the performers, the
// arpeggiator, the four sequencer objects and the MIDI output fan-out. Every change to what the
// render thread reads is made under the engine lock; MIDI echo, and the recorded events other
// than a key-on, happen outside it (the sequencer objects take the lock themselves). Keys carry
// in their user data the sequencer key-on recorded for their last press while recording, else
// null; a key-on plays and records in one locked step, so a release finds both together. The
// on-screen keyboards play through playKeyRequest, under their own lock taken before this one.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/AudioParam.h"
#include "host/rack/KeyPressModel.h"
#include "host/rack/KeySource.h"
#include "host/seq/AudioSequencer.h"
#include "host/seq/MidiOut.h"

namespace orvo {

class AudioArpeggiator;
class AudioEngine;
class AudioInstrument;
class AudioPerformer;
class AudioProgram;
class AudioTime;

// The path of wave file index (limited to 0..19) among the resources; the synthesizer
// instruments' wave path function. The table is made on the first call.
const char* AudioRackGetWaveTablePath(int32_t index);

class AudioRack final : public SequencerHost {
public:
    static constexpr int32_t kSequencers = 4;
    static constexpr int32_t kWaveFiles = 20;
    static constexpr int32_t kMaxNameBytes = 120;  // longest stored program name, in UTF-8 bytes
    static constexpr int32_t kKeyMapKeys = 128;

    // The process's rack, bound to AudioManager's lock.
    static AudioRack& sharedRack();

    // A rack using lock as its engine lock (tests make their own).
    explicit AudioRack(std::mutex& lock);
    ~AudioRack() override;
    AudioRack(const AudioRack&) = delete;
    AudioRack& operator=(const AudioRack&) = delete;

    // SequencerHost
    std::mutex& engineLock() override { return lock; }
    uint64_t physicalMemoryBytes() override;

    // Set-up, in the start-up order. setInstruments and initArpeggiator lock: they change what
    // the engine renders. setCountPerformer and initPerformer do not, so they run before output
    // starts; initSequencer's sequencer objects lock for themselves.
    void setEngine(AudioEngine* e) { engine = e; }
    AudioEngine* getEngine() const { return engine; }
    void setCountPerformer(int32_t n);
    int32_t getCountPerformer() const { return static_cast<int32_t>(performers.size()); }
    void setInstruments(int32_t kind, int32_t firstSlot, int32_t count);
    // An instrument slot that holds no synthesizer instrument (a setting naming another one)
    // falls back to slot 0.
    void initPerformer(int32_t performer, int32_t instrument, int32_t baseNote, int32_t numKeys);
    void initArpeggiator(int32_t instrument, int32_t performer, int32_t transPerformer);
    void initSequencer(int32_t performer);

    // Bank files "DefaultBank%d" of a slot: the user's in a folder, the factory's in resources.
    // No lock: the render thread plays the edit program, never the bank's programs.
    void setResourceDir(std::string dir) { resourceDir = std::move(dir); }
    static std::string bankFileName(int32_t instrument) { return "DefaultBank" + std::to_string(instrument); }
    std::string defaultBankPath(int32_t instrument) const;
    // Loads the user bank; programs it lacks come from the factory file. A user file that is
    // damaged (unreadable header, or fewer programs read in full than it declares) is kept aside
    // as "<name>.damaged". Returns the programs taken from the user file.
    int32_t loadDefaultBank(int32_t instrument, const std::string& dir);
    // Saves safely (temporary file, sync, rename); false, old file intact, when it fails.
    bool saveDefaultBank(int32_t instrument, const std::string& dir);

    // Engine settings. The voice limits and the tuning lock, since the render thread reads
    // them; MIDI through is an atomic flag instead.
    void setMaxVoicesActive(int32_t n);
    void setMaxVoicesInRelease(int32_t n);
    void setMasterTuning(float hz);
    // Read by the MIDI thread for every key it plays; set from the settings on the main thread.
    void setMidiThrough(bool on) { through.store(on, std::memory_order_relaxed); }
    bool midiThrough() const { return through.load(std::memory_order_relaxed); }
    void setSampleLag(int32_t frames) { sampleLag = frames; }
    MidiOut& midiOut() { return *midiOutFanOut; }

    // The rack's objects and the sequencer slots, without the lock: the render thread never
    // changes them, and the main thread changes them only at set-up and on a sequencer swap.
    // An instrument slot the rack did not fill answers the engine's instrument there (the host's
    // click and playback samplers).
    AudioInstrument* getInstrument(int32_t idx) const;
    AudioPerformer* getPerformer(int32_t n) const;
    AudioSequencer* getSequencer(int32_t n) const;
    void setSequencer(AudioSequencer* seq, int32_t n);

    // Value reads (getParam, getDefaultValue, getLastLoaded) take the engine lock, as every
    // write does: never call them holding it. The parameter's fixed facts (names, display
    // function, steps) are read without it. An address outside the group gives 0 / null / false.
    float getParam(const AudioParamAddress& a) const;
    float getDefaultValue(const AudioParamAddress& a) const;
    // The value in the bank program last loaded into the instrument.
    float getLastLoaded(const AudioParamAddress& a) const;
    const char* getName(const AudioParamAddress& a) const;
    const char* getDisplayName(const AudioParamAddress& a) const;
    AudioParamDisplayFunction getDisplayFunction(const AudioParamAddress& a) const;
    int32_t getSteps(const AudioParamAddress& a) const;
    bool isDiscrete(const AudioParamAddress& a) const;

    // Parameter changes, under the lock: the render thread reads the program while it plays.
    // An address outside the group is ignored (logged once). MIDI echo and the recorded
    // controller event follow outside the lock.
    void setParam(const AudioParamAddress& a, float value);
    void incStep(const AudioParamAddress& a);
    void decStep(const AudioParamAddress& a);
    // A controller number outside 0..127 (a setting from outside) writes the value and sends and
    // records nothing.
    void setParamMidiCC(const AudioParamAddress& a, float value, int32_t cc, KeySource source);
    void setParamMidiPitchBend(const AudioParamAddress& a, float value, bool echo, KeySource source);

    // Keys and performers. keyOn, keyOff and allKeysOff take the lock once, around the
    // performer (and the recording link of the key); the MIDI echo and a recorded key-off follow
    // outside it. The mode changes lock, and so do the reads (isKeyOn, getPerformerMode): the
    // main screen reads what MIDI input and the sequencer play on other threads.
    void keyOn(int64_t time, uint16_t key, float velocity, int32_t performer, KeySource source);
    void keyOff(int64_t time, uint16_t key, int32_t performer, KeySource source);
    void allKeysOff(int64_t time, int32_t performer, KeySource source);
    bool isKeyOn(uint16_t key, int32_t performer) const;
    void setPoly(int32_t performer);
    void setMono(int32_t performer);
    void setLegato(int32_t performer);
    int32_t getPerformerMode(int32_t performer) const;

    // The one call through which an on-screen keyboard plays: a press or a release decided by
    // the keyboard's model and played here; it answers the decision. Safe from the main thread
    // and the MIDI thread alike. It takes the model's lock first and keeps it while it reads the
    // arpeggiator switches and the performer, decides and plays the decision (the expression
    // reset, the key-on, the key-offs), each of which takes the engine lock inside it. Lock
    // order: a keyboard's lock before the engine lock; nothing waits for a keyboard's lock while
    // holding the engine lock.
    KeyPressModel::Decision playKeyRequest(KeyPressModel& keys, const KeyPressModel::Request& request);

    // Programs. What changes or copies the edit program locks (it is what the render thread
    // plays); the reads of bank programs, names and counts do not.
    bool selectProgram(int32_t program, int32_t instrument);
    // Stores the edit program into bank program n (ignored outside the bank); the name is cut
    // at a character boundary within 120 bytes of UTF-8.
    void saveEditsToBank(int32_t program, const std::string& name, int32_t instrument);
    void keepEdits(int32_t instrument);
    void restoreEdits(int32_t instrument);
    bool isInEdit(int32_t instrument) const;
    std::string getProgramTitle(int32_t program, int32_t instrument) const;
    int32_t getProgramCount(int32_t instrument) const;
    // The text coding of a bank program (getCoding: of the edit program).
    std::string getProgramCoding(int32_t program, int32_t instrument) const;
    std::string getCoding(int32_t instrument) const;
    // Parses into a scratch program and applies (edit and kept-edits programs) only on success.
    bool setProgramCoding(const std::string& coding, int32_t instrument);
    // The kept edits (what compare returns to) as a coding, and set alone from one; a preview
    // that lends the instrument another program puts both copies back with these.
    std::string getKeptEditsCoding(int32_t instrument) const;
    bool setKeptEditsCoding(const std::string& coding, int32_t instrument);
    void getLastEditsKeyMap(uint8_t keys[kKeyMapKeys], const AudioParamAddress& a) const;
    void getKeyMap(uint8_t keys[kKeyMapKeys], const AudioParamAddress& a, int32_t program) const;

    // Recording into a part of sequencer 0, from the main thread. The keys' recording links
    // are cleared under the lock; the sequencer locks for the events it makes.
    void seqStartRecord(int32_t performer, SeqPart* part);
    void seqStopRecord();
    bool seqInRecord() const { return inSeqRecording; }
    // Samples since the recording started; 0 when not recording.
    int64_t seqGetRecPos() const;

private:
    // Parses coding and applies it to the kept edits and, with editProgram, to the edit program.
    bool applyCoding(const std::string& coding, int32_t instrument, bool editProgram);
    // The longest prefix of name, in whole UTF-8 characters, within maxBytes bytes.
    static std::string cutUtf8(const std::string& name, size_t maxBytes);
    const std::string& getResourceDir() const;
    std::string userBankPath(int32_t instrument, const std::string& dir);
    AudioParam* findParam(const AudioParamAddress& a) const;
    AudioParam* findProgramParam(AudioProgram* prg, const AudioParamAddress& a) const;
    void step(const AudioParamAddress& a, bool up);
    bool echoes(KeySource source) const;
    int64_t now() const;
    void clearUserData(int32_t performer);
    void createSynth(int32_t slot, AudioInstrument* bankOwner);

    std::mutex& lock;
    AudioEngine* engine = nullptr;
    std::vector<std::unique_ptr<AudioPerformer>> performers;
    std::array<std::unique_ptr<AudioInstrument>, kMaxInstruments> instruments;
    std::array<std::unique_ptr<AudioTime>, kMaxInstruments> clocks;
    std::array<std::unique_ptr<AudioArpeggiator>, kMaxInstruments> arpeggiators;
    std::array<std::unique_ptr<AudioSequencer>, kSequencers> ownedSequencers;
    std::array<AudioSequencer*, kSequencers> sequencers{};
    bool inSeqRecording = false;
    int32_t seqRecPerfIndx = 0;
    SeqPart* seqRecPartHandle = nullptr;
    int64_t seqRecStartSampleTime = 0;
    int32_t sampleLag = 0;
    std::unique_ptr<MidiOut> midiOutFanOut;
    std::atomic<bool> through{false};
    std::string resourceDir;
    mutable bool loggedBadIndex = false;
};

}  // namespace orvo
