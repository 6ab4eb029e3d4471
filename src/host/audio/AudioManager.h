// The audio host: the engine, the output unit and its render callback, the sample clock and the one engine lock;
// recording, WAVE saving, audio file import, the playback sampler and the click sampler.
//
// How it works: init builds the engine (the synthesizer comes into slot 0 through the rack),
// the click sampler (slot 1) and the playback sampler (slot 2), and the sample buffer of
// interleaved stereo floats that holds the last recording or imported file. startAudio opens an
// output unit (RtAudio, else the null device) whose real-time thread calls playCallback with
// requests of any size. Each call runs load control, then the pre-render hook (outside the
// lock), then renders in chunks that are whole multiples of the engine's event raster: 256
// frames while the request allows, else the largest multiple of the raster that fits, and for a
// rest shorter than one raster one whole raster into the hang-over buffer, whose undelivered
// frames open the next call. The sample clock counts every frame rendered, also those rendered
// ahead. Every chunk is rendered under the engine lock, and recording is armed, advanced,
// ended at the capacity and stopped under that same lock, so a stop never races the render
// thread. The sample clock and the recording position are atomics, read without the lock.
//
// The engine lock (getLock) is one std::mutex for the process: the rack, the sequencer objects
// and this host take it for every change of engine state while output runs; it is never taken
// twice by one thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/render/AudioEngine.h"
#include "engine/core/AudioTime.h"
#include "engine/core/ZeroedArray.h"
#include "engine/perf/SamplingInstrument.h"
#include "host/audio/LoadControl.h"
#include "platform/audio/PreviewRing.h"
#include "platform/audio/AudioOutput.h"
#include "platform/base/Clocks.h"

namespace orvo {

// The output stream format, the only format of the system: 44,100 Hz linear PCM, 2 interleaved
// signed 16-bit channels.
struct AudioStreamFormat {
    double sampleRate = 44100.0;
    uint32_t formatId = 0x6C70636D;  // 'lpcm'
    uint32_t formatFlags = 12;       // signed integer, packed
    uint32_t bytesPerPacket = 4;
    uint32_t framesPerPacket = 1;
    uint32_t bytesPerFrame = 16 / 4;  // bits per channel / 4: 2 bytes x 2 channels
    uint32_t channelsPerFrame = 2;
    uint32_t bitsPerChannel = 16;
    uint32_t reserved = 0;
};

// The pieces of the metronome that the click supplies: the initialiser of the click sampler's
// auto-play group, the maker of its auto-player (owned by the host from then on) and the switch
// that turns it on or off (called under the engine lock). Set with AudioManager::setClickHooks
// before init; without them the click sampler has no auto-player and the click is silent.
struct ClickHooks {
    SamplingAutoPlayInit initParams = nullptr;
    std::unique_ptr<AutoPlayer> (*makePlayer)(AudioEngine& engine, SamplingInstrument& clickSampler) = nullptr;
    void (*setRunning)(AutoPlayer& player, bool on) = nullptr;
};

class AudioManager {
public:
    static constexpr int32_t kClickInstrumentIdx = 1;
    static constexpr int32_t kPlaybackInstrumentIdx = 2;
    static constexpr int32_t kMaxChunkFrames = 256;      // the engine's largest render buffer
    static constexpr int32_t kEngineVoicesDefault = 128;
    static constexpr int32_t kPlaybackVoices = 3;
    static constexpr int32_t kClickVoices = 2;
    static constexpr float kPlaybackRelease = 0.45f;     // SiEnv1Release of the playback sampler
    static constexpr float kClickRelease = 0.0f;
    static constexpr int64_t kClickSampleFrames = 12000; // frames of each click sample's buffer
    static constexpr float kLoopModeValue = 1.0f / 9.0f; // "Sample" value of loop playback
    static constexpr const char* kClickSampleNames[2] = {"Click0.wav", "Click1.wav"};

    using LoopWork = void (*)();

    // The one host of the process: made on the first call, not initialised.
    static AudioManager& sharedManager();
    // The engine lock of the process, made on the first call and never released.
    static std::mutex& getLock();
    // Set before init. Copies the hooks.
    static void setClickHooks(const ClickHooks& hooks);

    // Tests make hosts of their own; the application uses sharedManager.
    AudioManager();
    // Stops output and waits for a running save.
    ~AudioManager();
    AudioManager(const AudioManager&) = delete;
    AudioManager& operator=(const AudioManager&) = delete;

    // Builds the engine (eventRaster 128 or 256 frames, maxVoices voices), the samplers and a
    // sample buffer of recordSeconds (negative or not finite: none). Once.
    AudioManager& init(float recordSeconds, int32_t maxVoices, int32_t eventRaster, bool loadControl);

    // Where the click samples are looked for (default: the resources folder). Before init.
    void setResourceDir(std::string dir) { resourceDir = std::move(dir); }
    // The API and device startAudio opens. Before startAudio.
    void setOutputOptions(const AudioOutputOptions& options) { outputOptions = options; }
    // The clocks of load control (tests give manual ones). Not while output runs.
    void setClocks(Clocks& clocks) { loadControl.setClocks(clocks); }

    // Completes the render state and starts output on the device setOutputOptions asks for; when
    // none opens, "AudioComponentInstanceNew fails!" is logged and the null device plays. True
    // when output runs.
    bool startAudio(LoopWork hook);
    // The same on a given unit (tests: a NullAudioOutput to pump); it is opened when it is not.
    bool startAudio(LoopWork hook, std::unique_ptr<AudioOutputUnit> unit);
    // Sets the callback on the unit, opens and starts it.
    bool restartAudio();
    // Stops the output unit; the render callback is not called afterwards.
    void stopAudio();

    // The render callback: ctx is the host. Result 0, or 1 for a bus other than 0 (nothing
    // rendered, the hook not called).
    static int playCallback(void* ctx, uint32_t bus, int16_t* out, uint32_t frames) noexcept;
    // Fills frames interleaved stereo frames (bus 0 of playCallback).
    void render(int16_t* out, uint32_t frames) noexcept;

    // The sample clock: frames rendered since audio started, hang-over frames included.
    int64_t currentSampleTime() const { return sampleTime.load(std::memory_order_acquire); }
    int32_t getChannels() const { return static_cast<int32_t>(format.channelsPerFrame); }
    float getSampleRate() const { return static_cast<float>(format.sampleRate); }
    int32_t getEventRaster() const { return eventRaster; }
    const AudioStreamFormat& defaultAudioFormat() const { return format; }
    int64_t getSampleLag() const { return sampleLag; }

    AudioEngine* getEngine() const { return engine.get(); }
    AudioOutputUnit* getOutput() const { return output.get(); }
    // The output is the null device because no device opened.
    bool outputFellBack() const { return fellBack; }
    // Why the output is the null device, when it fell back to it or was chosen (empty otherwise).
    const std::string& outputNote() const { return outputNote_; }
    bool isLoadThrottled() const { return loadControl.isThrottled(); }

    // Recording into the sample buffer.
    // Waits for a running save, then arms: the recording starts with the first chunk in which a
    // note starts on an instrument marked for recording.
    void startRecord();
    // Ends the recording; true when frames were recorded (they become the playback sample).
    bool stopRecord();
    bool isRecording() const { return recording.load(std::memory_order_acquire); }
    // Armed and still waiting for the first note.
    bool isWaitingForNoteOn() const;
    int64_t getRecordPos() const { return recordPos.load(std::memory_order_acquire); }
    float getRecordedSeconds() const;
    float getMaximumSampleSeconds() const;
    float* getSampleBuffer() const { return sampleBuffer.get(); }
    int64_t getMaxSamples() const { return maxSamples; }
    int64_t getSampleLength() const { return sampleLength; }

    // Saving the recording (recordPos frames) as a 16-bit stereo WAVE file, crash-safely: an
    // old file at path stays intact unless the whole new one was written.
    // Writes on a new thread (after a save still running has finished).
    void saveRecordingInBackground(const std::string& path);
    // Writes on the caller's thread; whether the file was written.
    bool saveRecording(const std::string& path);
    bool isInBackgroundSave() const { return saving.load(std::memory_order_acquire); }
    void waitForFinishingSave();
    // Whether the last save (background or not) wrote its file; false before any save.
    bool lastSaveSucceeded() const { return saveOk.load(std::memory_order_acquire); }
    // The usual target of a take: privateDir()/Records/lastRecording.wav.
    static std::string lastRecordingPath();

    // Import: decodes a file into the sample buffer (cut at its capacity) and makes it the
    // playback sample. Waits for a running save; refused while recording. On failure nothing
    // changes (buffer, length, playback sample, loaded path) and the answer is false.
    bool loadFile(const std::string& path);
    // Decodes a file into b as interleaved stereo floats, at most maxFrames frames; the frames
    // written (0 when it cannot be read; frames read before a read error stay in b).
    static int64_t loadFile(const std::string& path, float* b, int64_t maxFrames);
    const std::string& loadedPath() const { return loadedFile; }
    bool didLoadSamples() const { return loadedSamples; }
    void setDidLoadSamples(bool loaded) { loadedSamples = loaded; }

    // Playback of the sample buffer on the playback sampler.
    void startPlayback();
    void stopPlayback();
    bool inPlayback() const { return isPlaying; }
    // The frame the playback voice plays next, and the length of its play range; -1 when none.
    int64_t getPlaybackFrame();
    int64_t getPlaybackLength();
    void updatePlaybackSynth();
    // Sets the play range of the playback sample, clamped to the sample: start into
    // [0, length - 1] (0 for an empty sample), end into [start, length].
    void setPlaybackLoop(int64_t left, int64_t right);
    bool isLoopPlayback() const;
    void setLoopPlayback(bool loop);

    // The preview that plays (a media file's or a sharing service's stream), mixed into the
    // output after the instruments (never into the record bus or the sample buffer). Set and
    // cleared under the engine lock, so once this returns with null the render thread no longer
    // touches the old player.
    void setPreviewPlayer(PreviewSource* player);
    PreviewSource* previewPlayer() const { return preview; }

    // The click.
    void startClick();
    void stopClick();
    // 0 off, 1 on, 2 only while recording.
    void setClickMode(int32_t mode);
    int32_t getClickMode() const { return clickMode; }
    bool inClick() const { return clickOn; }
    int32_t clickInstrumentIdx() const { return kClickInstrumentIdx; }
    int32_t playbackInstrumentIdx() const { return kPlaybackInstrumentIdx; }
    SamplingInstrument* getPlaybackInstrument() const { return playbackSampler.get(); }
    SamplingInstrument* getClickInstrument() const { return clickSampler.get(); }
    AutoPlayer* getClickPlayer() const { return clickPlayer.get(); }

private:
    static ClickHooks& clickHooks();
    // Switches the click's auto-player (under the lock).
    void setClickRunning(bool on);
    static void outputCallback(int16_t* out, uint32_t frames, void* ctx) noexcept;
    void initAudioSession();
    void setUpSamplers();
    // Renders one chunk under the lock and advances the clock and the recording.
    void renderChunk(int16_t* target, uint32_t chunk, int32_t quality) noexcept;
    // Fills playback slot 0 with the first frames frames of the sample buffer (under the lock).
    void installPlaybackSample(int64_t frames);
    // The playing voice's sample generator, or null (under the lock).
    SamplingSynth* findPlaybackSynth();
    void joinSaveThread();

    AudioStreamFormat format;
    AudioOutputOptions outputOptions;
    std::string resourceDir;
    std::unique_ptr<AudioOutputUnit> output;
    bool fellBack = false;
    std::string outputNote_;
    bool initialised = false;

    std::unique_ptr<AudioEngine> engine;
    ZeroedArray<float> sampleBuffer;  // maxSamples interleaved stereo frames, zero until recorded
    int64_t maxSamples = 0;
    int64_t sampleLength = 0;

    // Render state: read and written by the render thread; the recording fields under the lock.
    int32_t eventRaster = 128;
    std::unique_ptr<int16_t[]> hangOverBuffer;  // one raster of interleaved frames
    int32_t hangOver = 0;                       // its last hangOver frames are still to deliver
    LoopWork loopWork = nullptr;
    bool loadControlOn = false;
    LoadControl loadControl;
    int64_t sampleLag = 0;
    std::atomic<int64_t> sampleTime{0};
    std::atomic<bool> recording{false};  // written under the lock
    std::atomic<int64_t> recordPos{0};   // written under the lock
    bool waitForNoteOn = false;          // under the lock
    int64_t maxRecordSamples = 0;        // under the lock

    // Playback and click samplers with their clocks.
    AudioTime playbackClock{44100.0f};
    AudioTime clickClock{44100.0f};
    std::unique_ptr<SamplingInstrument> playbackSampler;
    std::unique_ptr<SamplingInstrument> clickSampler;
    std::unique_ptr<AutoPlayer> clickPlayer;
    std::unique_ptr<float[]> clickBuffers[2];
    EventRef playbackEvent;           // under the lock
    SamplingSynth* playbackSynth = nullptr;  // under the lock
    bool isPlaying = false;
    bool loadedSamples = false;
    std::string loadedFile;
    bool clickOn = false;
    int32_t clickMode = 0;
    PreviewSource* preview = nullptr;  // under the lock

    // The background save.
    std::mutex saveMutex;  // guards saveThread
    std::thread saveThread;
    std::atomic<bool> saving{false};
    std::atomic<bool> saveOk{false};
};

}  // namespace orvo
