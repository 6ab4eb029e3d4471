// The audio host's sample buffer: recording, WAVE saving, import, the playback sampler and the click sampler.
#include <algorithm>
#include <cstring>
#include <new>

#include "engine/render/AudioVoice.h"
#include "engine/dsp/WavePaths.h"
#include "host/audio/AudioManager.h"
#include "engine/core/SaturatingIndex.h"
#include "platform/audio/AudioFile.h"
#include "platform/base/Folders.h"
#include "platform/base/OrvoLog.h"

namespace orvo {

namespace {

// Sets a parameter of group 0 of an instrument's edit program as every parameter change is set.
void setVoiceParam(AudioInstrument& instrument, int32_t idx, float value) {
    instrument.getProgram()->group(0).param(idx).setValue(value);
}

}  // namespace

// The unique_ptr members stay the owners of both samplers, the click player and the click buffers.
// The engine and the samples receive bare pointers, so those objects have to live as long as the
// engine may render from them.
void AudioManager::setUpSamplers() {
    const float rate = static_cast<float>(format.sampleRate);
    const int16_t channels = static_cast<int16_t>(format.channelsPerFrame);

    playbackSampler = std::make_unique<SamplingInstrument>(kPlaybackVoices, rate, channels, kMaxChunkFrames, nullptr,
                                                           &playbackClock);
    engine->addInstrument(kPlaybackInstrumentIdx, playbackSampler.get());
    // Until a recording or an import calls fill with a shorter count, the playback sample spans
    // the whole buffer of maxSamples frames.
    playbackSampler->getSample(0).fill(sampleBuffer.get(), channels, maxSamples);
    setVoiceParam(*playbackSampler, kSamplingParamRelease, kPlaybackRelease);
    isPlaying = false;
    loadedSamples = false;

    const ClickHooks& hooks = clickHooks();
    clickSampler = std::make_unique<SamplingInstrument>(kClickVoices, rate, channels, kMaxChunkFrames,
                                                        hooks.initParams, &clickClock);
    engine->addInstrument(kClickInstrumentIdx, clickSampler.get());
    // The hooks are optional. Without makePlayer no player is made here, and setClickRunning does
    // nothing while clickPlayer is empty.
    if (hooks.makePlayer != nullptr) {
        clickPlayer = hooks.makePlayer(*engine, *clickSampler);
        clickSampler->setAutoPlayer(clickPlayer.get());
    }
    const std::string dir = resourceDir.empty() ? waveResourceDir() : resourceDir;
    for (int32_t i = 0; i < 2; ++i) {
        // Two floats are reserved for each frame whatever the channel count, the same room that
        // the bool loadFile reserves in its scratch buffer.
        clickBuffers[i] = std::make_unique<float[]>(static_cast<size_t>(kClickSampleFrames) * 2);
        const std::string path = dir + "/" + kClickSampleNames[i];
        // A click sample that cannot be read leaves an empty slot: the click plays silence.
        const int64_t frames = loadFile(path, clickBuffers[i].get(), kClickSampleFrames);
        clickSampler->getSample(i).fill(clickBuffers[i].get(), channels, frames);
    }
    setVoiceParam(*clickSampler, kSamplingParamRelease, kClickRelease);
    clickOn = false;
    clickMode = 0;
}

// Recording.

void AudioManager::startRecord() {
    // A save still running reads the frames that a new recording would overwrite, so it has to end
    // first. The wait comes before the lock is taken, so nothing else that needs the lock is held
    // up for the length of a file write.
    waitForFinishingSave();
    std::lock_guard<std::mutex> lock(getLock());
    recordPos.store(0, std::memory_order_release);
    waitForNoteOn = true;
    maxRecordSamples = maxSamples;
    // Set last, with release order: a thread that reads this flag as true with acquire order also
    // sees the position at 0, the armed waitForNoteOn and the new limit.
    recording.store(true, std::memory_order_release);
}

// Returns whether any frame was captured. With none, sampleLength and the playback sample stay as
// they were, so an empty take does not replace the length of the sample before it. With 44100
// frames captured, the playback sample becomes exactly 44100 frames long.
bool AudioManager::stopRecord() {
    std::lock_guard<std::mutex> lock(getLock());
    recording.store(false, std::memory_order_release);
    const int64_t n = recordPos.load(std::memory_order_acquire);
    if (n > 0) {
        sampleLength = n;
        playbackSampler->getSample(0).fill(sampleBuffer.get(), getChannels(), n);
    }
    return n > 0;
}

bool AudioManager::isWaitingForNoteOn() const {
    std::lock_guard<std::mutex> lock(getLock());
    // Both conditions are needed: stopRecord clears only the recording flag, so waitForNoteOn can
    // still be set after a take in which no note came.
    return recording.load(std::memory_order_relaxed) && waitForNoteOn;
}

float AudioManager::getRecordedSeconds() const {
    // The cast comes before the division, so fractions survive: 22050 frames at 44100 Hz give 0.5
    // s.
    return static_cast<float>(getRecordPos()) / getSampleRate();
}

float AudioManager::getMaximumSampleSeconds() const {
    return static_cast<float>(maxSamples) / getSampleRate();
}

// Saving.

std::string AudioManager::lastRecordingPath() { return privateDir() + "/Records/lastRecording.wav"; }

// Runs on the caller's thread, or on the save thread when saveRecordingInBackground starts it.
// saveOk is false from the first line until the file is written, so false alone does not tell a
// failed save from one in progress; the saving flag separates the two for background saves.
bool AudioManager::saveRecording(const std::string& path) {
    saveOk.store(false, std::memory_order_release);
    // Only frames before the recording position are read; the render thread writes behind it.
    const int64_t n = recordPos.load(std::memory_order_acquire);
    OrvoLog("RecordPos %lld", static_cast<long long>(n));
    const WaveWriteResult result = writeWaveFile(path, sampleBuffer.get(), n);
    if (!result.ok) OrvoLog("The recording was not saved: %s", result.error.c_str());
    saveOk.store(result.ok, std::memory_order_release);
    return result.ok;
}

// saveMutex guards the thread handle, not the buffer. It is held during the join, which cannot
// deadlock because the save thread itself never takes it. The join is also required by the
// language: assigning to a std::thread that is still joinable ends the process.
void AudioManager::saveRecordingInBackground(const std::string& path) {
    std::lock_guard<std::mutex> guard(saveMutex);
    // Two saves never write at once: one still running finishes first.
    if (saveThread.joinable()) saveThread.join();
    // Set before the thread exists. Set inside the thread, it could still read false just after
    // this method returns, although a save is on its way.
    saving.store(true, std::memory_order_release);
    // The path is captured by copy, because the caller's string may be gone before the thread
    // reads it. The object is captured by pointer, so it must not be destroyed before
    // joinSaveThread has returned.
    saveThread = std::thread([this, path] {
        OrvoLog("saveRecordingInThread START");
        saveRecording(path);
        OrvoLog("saveRecordingInThread END");
        saving.store(false, std::memory_order_release);
    });
}

void AudioManager::waitForFinishingSave() { joinSaveThread(); }

void AudioManager::joinSaveThread() {
    // A second caller waits here until the first one's join is done, then finds the thread no
    // longer joinable and returns at once. The save thread must not call this, since a thread
    // cannot join itself.
    std::lock_guard<std::mutex> guard(saveMutex);
    if (saveThread.joinable()) saveThread.join();
}

// Import.

int64_t AudioManager::loadFile(const std::string& path, float* b, int64_t maxFrames) {
    // A negative limit counts as 0. A failed read also returns 0 frames, so the caller cannot tell
    // it from an empty file except by the log.
    const AudioDecodeResult result = decodeAudioFile(path, b, std::max<int64_t>(maxFrames, 0));
    if (!result.ok) {
        OrvoLog("The audio file %s cannot be read: %s", path.c_str(), result.error.c_str());
        return 0;
    }
    return result.frames;
}

// Replaces the buffer in a fixed order: finish the save, refuse during a recording, decode aside,
// give the sampler an empty sample, copy, then install the new length. Each early return comes
// before the first change to the buffer, so a false result leaves the old sample playable.
bool AudioManager::loadFile(const std::string& path) {
    // A save still reading the buffer finishes first.
    waitForFinishingSave();
    if (isRecording()) {
        OrvoLog("No import of %s while recording", path.c_str());
        return false;
    }
    // Decoded aside first, so a file that fails midway leaves the buffer as it was. The pages
    // of the scratch buffer are touched only as far as the file fills them.
    std::unique_ptr<float[]> decoded(new (std::nothrow) float[static_cast<size_t>(maxSamples) * 2 + 4]);
    if (!decoded) {
        OrvoLog("There is not enough memory to import %s", path.c_str());
        return false;
    }
    const AudioDecodeResult result = decodeAudioFile(path, decoded.get(), maxSamples);
    if (!result.ok) {
        OrvoLog("The audio file %s cannot be imported: %s", path.c_str(), result.error.c_str());
        return false;
    }
    // A file that is too long is still imported: its first maxSamples frames are kept and only the
    // log mentions the cut.
    if (result.truncated) {
        OrvoLog("The audio file %s is cut at %.2f s", path.c_str(), static_cast<double>(getMaximumSampleSeconds()));
    }
    {
        // No voice reads the buffer while it is replaced.
        std::lock_guard<std::mutex> lock(getLock());
        playbackSampler->getSample(0).fill(sampleBuffer.get(), getChannels(), 0);
    }
    // The copy runs outside the lock, so a long import does not block the lock's other users; the
    // empty sample set just before makes that possible. The size counts two floats a frame: 1000
    // frames are 8000 bytes.
    std::memcpy(sampleBuffer.get(), decoded.get(), static_cast<size_t>(result.frames) * 2 * sizeof(float));
    sampleLength = result.frames;
    loadedSamples = true;
    loadedFile = path;
    // This has to stay outside the locked block above, because installPlaybackSample takes the
    // same lock and a std::mutex cannot be locked twice by one thread.
    installPlaybackSample(sampleLength);
    return true;
}

void AudioManager::installPlaybackSample(int64_t frames) {
    std::lock_guard<std::mutex> lock(getLock());
    playbackSampler->getSample(0).fill(sampleBuffer.get(), getChannels(), frames);
}

// Playback.

void AudioManager::startPlayback() {
    std::lock_guard<std::mutex> lock(getLock());
    // A playback note still sounding ends first: it would otherwise play on out of reach.
    if (playbackEvent) engine->putOffEvent(currentSampleTime() + sampleLag, playbackEvent, 0.0f);
    playbackEvent =
        engine->putOnEvent(currentSampleTime() + sampleLag, 0, 0, 1.0f, 1.0f, 0.5f, playbackSampler.get());
    isPlaying = true;
    // The old generator belonged to the previous note. The new one is looked up later, by
    // updatePlaybackSynth or the position queries, once the event has a voice.
    playbackSynth = nullptr;
}

void AudioManager::stopPlayback() {
    std::lock_guard<std::mutex> lock(getLock());
    if (playbackEvent) engine->putOffEvent(currentSampleTime() + sampleLag, playbackEvent, 0.0f);
    // Dropping the reference makes a second stop harmless: without an event no further note-off is
    // put.
    playbackEvent = EventRef();
    playbackSynth = nullptr;
    isPlaying = false;
}

// Follows the note from event to voice to generator. Null means that there is no event, that it
// has no voice, that the generator is of another type, or that it is no longer busy. Callers hold
// the lock, so the chain is not followed while another holder of the lock changes it.
SamplingSynth* AudioManager::findPlaybackSynth() {
    const AudioEvent* e = playbackEvent.get();
    if (e == nullptr || e->voice == nullptr) return nullptr;
    auto* synth = dynamic_cast<SamplingSynth*>(e->voice->getGenerator());
    return synth != nullptr && synth->isBusy() ? synth : nullptr;
}

void AudioManager::updatePlaybackSynth() {
    std::lock_guard<std::mutex> lock(getLock());
    // A failed lookup keeps the earlier generator here, whereas getPlaybackFrame and
    // getPlaybackLength store the null.
    if (SamplingSynth* synth = findPlaybackSynth()) playbackSynth = synth;
}

// Gives -1 when playback is stopped and also when it was started but no busy generator is found,
// so -1 means no position rather than the end of the sample.
int64_t AudioManager::getPlaybackFrame() {
    if (!isPlaying) return -1;
    std::lock_guard<std::mutex> lock(getLock());
    // Looked up afresh: a generator kept from an ended note may play another one by now.
    playbackSynth = findPlaybackSynth();
    return playbackSynth != nullptr ? playbackSynth->getPlayPosition() : -1;
}

int64_t AudioManager::getPlaybackLength() {
    if (!isPlaying) return -1;
    std::lock_guard<std::mutex> lock(getLock());
    playbackSynth = findPlaybackSynth();
    if (playbackSynth == nullptr || playbackSynth->getSample() == nullptr) return -1;
    // This is the length of the chosen range, not of the whole sample: a start of 1000 and an end
    // of 5000 give 4000 frames.
    return playbackSynth->getSample()->getEnd() - playbackSynth->getSample()->getStart();
}

void AudioManager::setPlaybackLoop(int64_t left, int64_t right) {
    std::lock_guard<std::mutex> lock(getLock());
    Sample& sample = playbackSampler->getSample(0);
    const int64_t length = sample.getLength();
    // The start stays on an existing frame and the end never falls before it. With 1000 frames,
    // -50 and 2000 become 0 and 1000, while 1500 and 200 become 999 and 999. An empty sample is
    // handled apart, because std::clamp is undefined when its upper bound of -1 lies below 0.
    const int64_t start = length > 0 ? std::clamp<int64_t>(left, 0, length - 1) : 0;
    const int64_t end = std::clamp<int64_t>(right, start, length);
    sample.setStartEnd(start, end);
}

bool AudioManager::isLoopPlayback() const {
    std::lock_guard<std::mutex> lock(getLock());
    const float value = playbackSampler->getProgram()->group(0).param(kSamplingParamSample).getValue();
    // The parameter maps onto whole steps of one ninth, and step 1 is the loop: 0.15 gives 1.35,
    // cut to 1, while 0 gives 0. setLoopPlayback's kLoopModeValue therefore has to lie from 1/9 to
    // below 2/9 to be read back as on.
    return truncToInt(value * 9.0f) == 1;
}

void AudioManager::setLoopPlayback(bool loop) {
    std::lock_guard<std::mutex> lock(getLock());
    setVoiceParam(*playbackSampler, kSamplingParamSample, loop ? kLoopModeValue : 0.0f);
}

// Click.

void AudioManager::setClickRunning(bool on) {
    const ClickHooks& hooks = clickHooks();
    if (clickPlayer && hooks.setRunning != nullptr) hooks.setRunning(*clickPlayer, on);
}

void AudioManager::startClick() {
    std::lock_guard<std::mutex> lock(getLock());
    setClickRunning(true);
    clickOn = true;
}

void AudioManager::stopClick() {
    std::lock_guard<std::mutex> lock(getLock());
    setClickRunning(false);
    clickOn = false;
}

// Mode 0 turns the click off, 1 turns it on, and 2 leaves it silent outside a recording. Any other
// value is stored but changes nothing else. The lock is not taken here because startClick and
// stopClick take it themselves.
void AudioManager::setClickMode(int32_t mode) {
    clickMode = mode;
    if (mode == 0) {
        if (clickOn) stopClick();
    } else if (mode == 1) {
        if (!clickOn) startClick();
    } else if (mode == 2) {
        // The recorder starts the click when it starts a recording in this mode.
        if (clickOn && !isRecording()) stopClick();
    }
}

}  // namespace orvo
