// The base class of every instrument: edit program, bank, output buffer, note generators,
// master section and auto-player.
//
// How it works: the engine holds up to three instruments. Each engine chunk it clears an
// instrument's buffer, its voices borrow note generators through getFreeGenerator and add
// their notes into the buffer, calcMaster processes the buffer in place, and the engine mixes
// it into its buses. The auto-player (arpeggiator, click) runs before any event is delivered.
// Subclasses (the synthesizer, the sample players) build the edit program, fill the generator
// array and set the master section in their constructors, then call createBank.
//
// Every operation runs under the engine lock; those called from the render loop allocate nothing.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/AudioBank.h"
#include "engine/core/AudioGenerator.h"
#include "engine/core/AudioProgram.h"

namespace orvo {

class AudioTime;

class AudioInstrument {
public:
    // Allocates the generator array (entries filled by the subclass) and a zeroed buffer of
    // channels x maxFrames floats. The sample rate is not kept.
    AudioInstrument(int32_t generatorCount, float sampleRate, int32_t channels, int32_t maxFrames, AudioTime* clock);
    virtual ~AudioInstrument();
    AudioInstrument(const AudioInstrument&) = delete;
    AudioInstrument& operator=(const AudioInstrument&) = delete;

    // The next generator that no voice holds, searching from the rotating start position,
    // which advances by one per successful call (not to the generator found); null when all
    // are busy.
    virtual NoteGenerator* getFreeGenerator();
    // Runs the master section over the first frames frames of the buffer, in place.
    virtual void calcMaster(uint32_t frames, int32_t quality);
    virtual int32_t getUnisono() { return 1; }         // copies per key
    virtual int32_t getUnisonoDelay() { return 0; }    // samples between copies
    virtual float getUnisonoPan() { return 0.0f; }
    virtual float getUnisonoDetune() { return 0.0f; }
    virtual bool isAutoPlay() { return false; }
    // Runs the auto-player, when there is one, for the next chunk of frames frames. Its first
    // run points it at group 2 of the edit program and asks for a full update.
    virtual void runAutoPlay(uint32_t frames);
    // Above 0.5 the engine counts this instrument's voices toward its voice limits.
    virtual float getLoad() { return 1.0f; }

    // Copies bank program n into the edit program (every value's old value becomes its previous
    // one and its changed flag is set); clears modified. n comes from stored settings: outside
    // the bank it changes nothing, logs and gives false.
    bool loadProgramFromBank(int32_t n);
    // A bank of n programs and the kept-edits program, each a copy of the edit program's layout
    // and values. Requires an edit program.
    void createBank(int32_t n);

    AudioProgram* getProgram() const { return program.get(); }
    AudioProgram* getKeptEdits() const { return keptEdits.get(); }
    AudioBank* getBank() const { return bank.get(); }
    // Drops this instrument's bank and uses other's (instruments of one kind share one bank).
    void shareBankOf(const AudioInstrument& other) { bank = other.bank; }
    bool isModified() const { return modified; }
    void setModified(bool m) { modified = m; }
    int32_t getLastLoaded() const { return lastLoaded; }

    // The output buffer, channels x getMaxFrames() floats in the engine's block layout.
    float* getBuffer() const { return buffer.get(); }
    int32_t getMaxFrames() const { return maxFrames; }
    int32_t getChannels() const { return channels; }

    AudioGenerator* getMaster() const { return master.get(); }
    int32_t getGeneratorCount() const { return generatorCount; }
    NoteGenerator* getGenerator(int32_t idx) const {
        ORVO_ASSERT(idx >= 0 && idx < generatorCount);
        return generators[idx].get();
    }

    // Not owned: whoever installs the auto-player keeps it alive as long as the instrument.
    AutoPlayer* getAutoPlayer() const { return autoPlayer; }
    void setAutoPlayer(AutoPlayer* player) { autoPlayer = player; }
    bool needsAutoPlayRefresh() const { return autoPlayRefresh; }

    // The instrument's output goes to the engine's record bus.
    bool getRecordFlag() const { return recordFlag; }
    void setRecordFlag(bool on) { recordFlag = on; }

    AudioTime* getClock() const { return clock; }

protected:
    void setProgram(std::unique_ptr<AudioProgram> prg) { program = std::move(prg); }
    void setMaster(std::unique_ptr<AudioGenerator> m) { master = std::move(m); }
    void setGenerator(int32_t idx, std::unique_ptr<NoteGenerator> gen) {
        ORVO_ASSERT(idx >= 0 && idx < generatorCount);
        generators[idx] = std::move(gen);
    }

private:
    std::unique_ptr<AudioProgram> program;    // the edit program
    std::unique_ptr<AudioProgram> keptEdits;  // the rack's copy of the last edits
    std::shared_ptr<AudioBank> bank;  // shared by instruments made together
    bool modified = false;
    int32_t lastLoaded = 0;
    std::unique_ptr<float[]> buffer;
    int32_t maxFrames;
    int32_t channels;
    std::unique_ptr<AudioGenerator> master;
    int32_t generatorCount;
    int32_t nextGenerator = 0;
    std::unique_ptr<std::unique_ptr<NoteGenerator>[]> generators;
    AutoPlayer* autoPlayer = nullptr;
    bool autoPlayRefresh = true;
    bool recordFlag = false;
    AudioTime* clock;
};

}  // namespace orvo
