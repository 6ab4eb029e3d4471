// The audio output unit: a device that pulls 44.1 kHz 16-bit stereo frames from a render callback.
//
// How it works: the host sets a render callback, opens the unit and starts it. From then on one
// real-time thread calls the callback again and again, each time with a buffer of interleaved
// int16 frames (left, right) to fill; the number of frames varies from call to call and may be
// anything from 1 up. Calls never overlap and come in the order the frames are played. The
// device's own rate, sample format and channel count stay behind the unit: when the device
// cannot run at 44,100 Hz the unit converts the rate, so pitch and tempo stay right.
//
// Backends: RtAudio (JACK, PulseAudio/PipeWire, ALSA; RtAudioOutput.h) and the null device
// (NullAudioOutput.h), which pulls at real-time pace without making sound. createAudioOutput()
// chooses one and falls back to the null device when no device opens.
//
// A device that is lost while running (its server shuts down, it stops asking for frames, it
// fails on every write) is logged, and a null device takes over the callback at real-time pace:
// the host goes on silently, its sample clock keeps counting and recording keeps working. The
// callback may then run on a different thread than before (still one at a time, never
// overlapping). When a stalled device comes back, it gets the callback back.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvo {

// The one output format of the system: 44,100 frames per second, 2 interleaved 16-bit channels.
inline constexpr uint32_t kAudioOutputSampleRate = 44100;
inline constexpr uint32_t kAudioOutputChannels = 2;

// Fills out with frames interleaved stereo frames (frames x 2 int16 samples). Called on the
// output's real-time thread: it must not allocate, block, read files or log through a blocking
// path. ctx is the pointer given with the callback.
using AudioRenderCallback = void (*)(int16_t* out, uint32_t frames, void* ctx);

// What a listener hears about besides the frames: the output was interrupted (the device was
// lost; a null device pulls the callback meanwhile) or the interruption ended (the device is
// back). Called on a worker thread of the unit, never on the render thread.
enum class AudioOutputEvent { InterruptionBegan, InterruptionEnded };
using AudioOutputListener = void (*)(AudioOutputEvent event, void* ctx);

// The audio system a unit runs on.
enum class AudioApi { Auto, Jack, Pulse, Alsa, Null };

// The API named by text from the settings or the command line, case-insensitive: "" or "auto",
// "jack", "pulse" (also "pulseaudio", "pipewire": PipeWire serves PulseAudio clients), "alsa",
// "null" (also "none"). None for anything else.
std::optional<AudioApi> parseAudioApi(std::string_view text);

// The short lower-case name of an API: "auto", "jack", "pulse", "alsa" or "null".
const char* audioApiName(AudioApi api);

// The output the application asks for, filled from its settings and command line.
struct AudioOutputOptions {
    std::string api;            // as parseAudioApi reads it; empty: choose automatically
    std::string device;         // the device's name (exact, else a case-insensitive part of it) or
                                // its index; empty: the API's default output device
    uint32_t periodFrames = 0;  // frames per device period; 0: the backend's default (a JACK
                                // server's period is fixed by the server and cannot be chosen)
};

// What the unit found out about its device, for the session's log lines. Latency and period
// are present only when the backend could tell them.
struct AudioOutputFacts {
    AudioApi api = AudioApi::Null;
    std::string device;                        // the device's name
    double deviceSampleRate = kAudioOutputSampleRate;  // Hz the device runs at
    bool rateConverted = false;                // frames are converted from 44,100 Hz to that rate
    uint32_t channels = kAudioOutputChannels;  // channels the unit plays on the device
    std::optional<double> outputLatencySeconds;
    std::optional<uint32_t> periodFrames;      // the device's I/O buffer, in device frames
};

class AudioOutputUnit {
public:
    virtual ~AudioOutputUnit() = default;

    // Sets what the unit pulls. Only while it is not running: false (nothing changed) otherwise.
    virtual bool setRenderCallback(AudioRenderCallback callback, void* ctx) = 0;

    // Sets who hears of interruptions (or none). Only while the unit is not running.
    virtual bool setListener(AudioOutputListener listener, void* ctx) = 0;

    // Takes hold of the device so it can start. True when it is open (also when it already was).
    virtual bool open() = 0;

    // Starts pulling the callback. False when the unit is not open or has no callback, or when
    // the device refuses to start; true when it already runs.
    virtual bool start() = 0;

    // Stops pulling. Returns after the last call of the callback has returned. Never call it
    // while holding a lock that the callback takes.
    virtual void stop() = 0;

    // Stops and lets go of the device. The destructor closes too.
    virtual void close() = 0;

    virtual bool isOpen() const = 0;
    virtual bool isRunning() const = 0;

    // The device, its rate, channels, latency and period (valid once open).
    virtual AudioOutputFacts facts() const = 0;

    // One line in plain words for the log: the session's category (ambient: the output plays
    // along with other applications' sound and stops nothing), the API, device and rate.
    virtual std::string sessionLine() const = 0;

    // 44.1 kHz frames pulled from the callback since the unit was made (any thread).
    virtual uint64_t framesPulled() const = 0;

    // Times the device reported that it ran dry (underruns, JACK xruns) since the unit was made.
    virtual uint64_t xrunCount() const = 0;

    // Why the last open or start failed, in plain words; empty after a success.
    virtual std::string lastError() const = 0;
};

// The result of choosing an output.
struct AudioOutputChoice {
    std::unique_ptr<AudioOutputUnit> unit;  // never null; open
    bool fellBack = false;                  // no device opened: unit is the null device
    std::string reason;  // plain words on why it fell back, or on an option it could not
                         // follow (an unknown API name, a device not found); else empty
};

// Opens the output the options ask for. Auto tries JACK when a JACK server runs, then
// PulseAudio (PipeWire's too), then ALSA; a named API is tried alone; "null" gives the null
// device without a fallback. An unknown API name is treated as auto, a device name that matches
// no device as the default device, each with a word in reason. When no device opens, the result is an open null device with fellBack set.
AudioOutputChoice createAudioOutput(const AudioOutputOptions& options);

}  // namespace orvo
