// The instrument base class: generator search, auto-play, master section and program loads.
#include "engine/render/AudioInstrument.h"

#include "platform/base/OrvoLog.h"

namespace orvo {

// Plain new[] gives the 16-byte alignment of the engine's buffers on the platforms we build for.
static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= 16, "engine buffers need 16-byte alignment");

AudioInstrument::AudioInstrument(int32_t count, float sampleRate, int32_t numChannels, int32_t frames,
                                 AudioTime* tempoClock)
    : maxFrames(frames), channels(numChannels), generatorCount(count), clock(tempoClock) {
    ORVO_ASSERT(count >= 0 && numChannels > 0 && frames > 0);
    buffer.reset(new float[static_cast<size_t>(numChannels) * static_cast<size_t>(frames)]());
    // The slots start out null, and getFreeGenerator skips those that stay so.
    generators = std::make_unique<std::unique_ptr<NoteGenerator>[]>(static_cast<size_t>(count));
}

AudioInstrument::~AudioInstrument() = default;

// Tries each slot once, starting at nextGenerator, and returns null when all are busy or empty.
// Each success moves the starting point on by one slot, wherever the free generator was found.
NoteGenerator* AudioInstrument::getFreeGenerator() {
    if (generatorCount <= 0) return nullptr;
    int32_t i = nextGenerator;
    do {
        NoteGenerator* gen = generators[i].get();
        if (gen && !gen->isBusy()) {
            nextGenerator = (nextGenerator + 1) % generatorCount;
            return gen;
        }
        i = (i + 1) % generatorCount;
    } while (i != nextGenerator);
    return nullptr;
}

void AudioInstrument::calcMaster(uint32_t frames, int32_t quality) {
    // The master section works in place on the buffer the voices have added into.
    if (master) master->calc(buffer.get(), frames, quality);
}

void AudioInstrument::runAutoPlay(uint32_t frames) {
    if (!autoPlayer) return;
    if (autoPlayRefresh)
        autoPlayer->paramGroup = program && program->getNumParamGroups() > 2 ? &program->group(2) : nullptr;
    // The flag is passed on before it is cleared below, so a refresh reaches the player once.
    // Without a player the early return leaves it set for later.
    autoPlayer->updateFromParams(autoPlayRefresh);
    autoPlayer->perform(frames);
    autoPlayRefresh = false;
}

bool AudioInstrument::loadProgramFromBank(int32_t n) {
    // Without a bank the count is 0, so every n is refused. With 8 programs, 0 to 7 are accepted.
    const int32_t count = bank ? bank->getNumPrograms() : 0;
    if (!program || n < 0 || n >= count) {
        OrvoLog("loadProgramFromBank: no program %d in a bank of %d; the edit program stays", n, count);
        return false;
    }
    // Only values are copied; the edit program object stays the same, so pointers to it remain
    // valid.
    program->copyValues(bank->program(n));
    lastLoaded = n;
    modified = false;
    return true;
}

void AudioInstrument::createBank(int32_t n) {
    ORVO_ASSERT(program);
    auto newBank = std::make_unique<AudioBank>(n, *program);
    // Both copies are built before either member is replaced, so the old bank and kept edits stay
    // in place until the new ones are complete.
    auto edits = std::make_unique<AudioProgram>();
    edits->initByCopy(*program);
    bank = std::move(newBank);
    keptEdits = std::move(edits);
}

}  // namespace orvo
