// The audio host: initialisation, the output unit, the render callback with chunking, load control and the sample clock.
#include "host/audio/AudioManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/DenormalGuard.h"
#include "engine/core/OrvoAssert.h"
#include "platform/audio/AudioFile.h"
#include "platform/base/OrvoLog.h"

namespace orvo {

AudioManager& AudioManager::sharedManager() {
    // Kept for the life of the process: the render thread may still run at exit.
    static AudioManager* const manager = new AudioManager();
    return *manager;
}

std::mutex& AudioManager::getLock() {
    static std::mutex* const lock = new std::mutex();
    return *lock;
}

ClickHooks& AudioManager::clickHooks() {
    static ClickHooks hooks;
    return hooks;
}

void AudioManager::setClickHooks(const ClickHooks& hooks) { clickHooks() = hooks; }

AudioManager::AudioManager() = default;

AudioManager::~AudioManager() {
    stopAudio();
    output.reset();
    joinSaveThread();
    // The engine holds the samplers without owning them; it goes before them.
    engine.reset();
}

AudioManager& AudioManager::init(float recordSeconds, int32_t maxVoices, int32_t raster, bool withLoadControl) {
    ORVO_ASSERT(!initialised);
    initialised = true;
    OrvoLog("START Init Audio Manager:");
    OrvoLog("...max rec secs:        %.2f", static_cast<double>(recordSeconds));
    OrvoLog("...max voices:          %d", maxVoices);
    OrvoLog("...cntrl/event raster:  %d", raster);

    format = AudioStreamFormat{};
    initAudioSession();

    // The capacity: the integer part of seconds x 44,100 (in double), none for a value that is
    // negative or not finite, and no more than a WAVE file can hold.
    const double frames = static_cast<double>(recordSeconds) * format.sampleRate;
    maxSamples = std::isfinite(frames) && frames > 0.0
                     ? static_cast<int64_t>(std::min(frames, static_cast<double>(kMaxWaveFrames)))
                     : 0;
    sampleBuffer = makeZeroedArray<float>(static_cast<size_t>(maxSamples) * 2 + 4);
    recordPos.store(0, std::memory_order_release);
    sampleLength = 0;

    engine = std::make_unique<AudioEngine>(static_cast<float>(format.sampleRate),
                                           static_cast<int32_t>(format.channelsPerFrame), kMaxChunkFrames, raster,
                                           maxVoices);
    eventRaster = engine->getEventRaster();
    hangOverBuffer = std::make_unique<int16_t[]>(static_cast<size_t>(eventRaster) * format.channelsPerFrame);
    loadControlOn = withLoadControl;

    setUpSamplers();
    OrvoLog("END Init Audio Manager");
    return *this;
}

void AudioManager::initAudioSession() {
    // The platform has no session: the output plays along with other applications' sound
    // (the ambient category), and its facts are logged once the unit is open.
}

bool AudioManager::startAudio(LoopWork hook) {
    AudioOutputChoice choice = createAudioOutput(outputOptions);
    if (choice.fellBack) {
        OrvoLog("AudioComponentInstanceNew fails!");
        OrvoLog("Audio output: %s", choice.reason.c_str());
    } else if (!choice.reason.empty()) {
        OrvoLog("Audio output: %s", choice.reason.c_str());
    }
    const bool fell = choice.fellBack;
    std::string note = choice.reason;
    const bool ok = startAudio(hook, std::move(choice.unit));
    fellBack = fell;
    outputNote_ = std::move(note);
    return ok;
}

bool AudioManager::startAudio(LoopWork hook, std::unique_ptr<AudioOutputUnit> unit) {
    ORVO_ASSERT(initialised && unit != nullptr);
    stopAudio();
    output = std::move(unit);
    fellBack = false;
    outputNote_.clear();
    sampleLag = 0;
    loopWork = hook;
    {
        std::lock_guard<std::mutex> lock(getLock());
        recording.store(false, std::memory_order_release);
        // The clock counts from the engine's time: 0 on the first start, and on a restart the
        // times stamped from it stay the engine's.
        sampleTime.store(engine->getNow(), std::memory_order_release);
    }
    hangOver = 0;
    eventRaster = engine->getEventRaster();
    return restartAudio();
}

bool AudioManager::restartAudio() {
    if (!output) return false;
    output->setRenderCallback(&AudioManager::outputCallback, this);
    if (!output->open()) {
        OrvoLog("Audio output does not open: %s", output->lastError().c_str());
        return false;
    }
    const AudioOutputFacts facts = output->facts();
    OrvoLog("%s", output->sessionLine().c_str());
    OrvoLog("Sample Rate: %1.2f Hz", facts.deviceSampleRate);
    if (facts.outputLatencySeconds) OrvoLog("Output Latency: %1.2f msec", *facts.outputLatencySeconds * 1000.0);
    if (facts.periodFrames) OrvoLog("IO Buffer: %1.2f samps", static_cast<double>(*facts.periodFrames));
    OrvoLog("Channels: %d", static_cast<int>(facts.channels));
    if (!output->start()) {
        OrvoLog("Audio output does not start: %s", output->lastError().c_str());
        return false;
    }
    return true;
}

void AudioManager::stopAudio() {
    // stop() returns after the last callback; it must not be called holding the engine lock.
    if (output) output->stop();
}

void AudioManager::setPreviewPlayer(PreviewSource* player) {
    std::lock_guard<std::mutex> lock(getLock());
    preview = player;
}

void AudioManager::outputCallback(int16_t* out, uint32_t frames, void* ctx) noexcept {
    playCallback(ctx, 0, out, frames);
}

int AudioManager::playCallback(void* ctx, uint32_t bus, int16_t* out, uint32_t frames) noexcept {
    if (bus != 0) return 1;
    static_cast<AudioManager*>(ctx)->render(out, frames);
    return 0;
}

void AudioManager::render(int16_t* dst, uint32_t frames) noexcept {
    if (!engine) {
        std::memset(dst, 0, static_cast<size_t>(frames) * 2 * sizeof(int16_t));
        return;
    }
    const ScopedFlushDenormals flushDenormals;
    const int32_t quality = loadControlOn ? loadControl.run(*engine) : LoadControl::kNormalQuality;
    if (loopWork) loopWork();

    const uint32_t channels = format.channelsPerFrame;
    const uint32_t raster = static_cast<uint32_t>(eventRaster);
    // Frames of the last raster rendered ahead go first.
    if (hangOver > 0) {
        const uint32_t n = std::min(static_cast<uint32_t>(hangOver), frames);
        std::memcpy(dst, hangOverBuffer.get() + (raster - static_cast<uint32_t>(hangOver)) * channels,
                    static_cast<size_t>(n) * channels * sizeof(int16_t));
        hangOver -= static_cast<int32_t>(n);
        dst += n * channels;
        frames -= n;
    }
    while (frames > 0) {
        uint32_t chunk;
        bool ahead = false;
        if (frames >= static_cast<uint32_t>(kMaxChunkFrames)) {
            chunk = kMaxChunkFrames;
        } else if (frames < raster) {
            chunk = raster;
            ahead = true;
        } else {
            chunk = frames - frames % raster;
        }
        ORVO_ASSERT(chunk % raster == 0);
        renderChunk(ahead ? hangOverBuffer.get() : dst, chunk, quality);
        if (ahead) {
            std::memcpy(dst, hangOverBuffer.get(), static_cast<size_t>(frames) * channels * sizeof(int16_t));
            hangOver = static_cast<int32_t>(chunk - frames);
            return;
        }
        dst += chunk * channels;
        frames -= chunk;
    }
}

void AudioManager::renderChunk(int16_t* target, uint32_t chunk, int32_t quality) noexcept {
    {
        std::lock_guard<std::mutex> lock(getLock());
        float* recordTo = nullptr;
        if (recording.load(std::memory_order_relaxed)) {
            const int64_t pos = recordPos.load(std::memory_order_relaxed);
            if (pos + static_cast<int64_t>(chunk) > maxRecordSamples) {
                // The capacity is reached: the recording ends here, nothing is written past it.
                recording.store(false, std::memory_order_release);
            } else {
                recordTo = sampleBuffer.get() + pos * 2;
            }
        }
        const bool noteStarted = engine->calc(target, chunk, recordTo, quality);
        // After the record bus was written: a preview is heard, never recorded.
        if (preview != nullptr) preview->mixInto(target, chunk);
        if (recordTo != nullptr && (!waitForNoteOn || noteStarted)) {
            // Until the first note the next chunk overwrites the same place.
            waitForNoteOn = false;
            recordPos.fetch_add(chunk, std::memory_order_release);
        }
    }
    sampleTime.fetch_add(chunk, std::memory_order_release);
}

}  // namespace orvo
