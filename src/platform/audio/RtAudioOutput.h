// The audio output unit on RtAudio: JACK, PulseAudio (PipeWire's too) or ALSA.
//
// How it works: open() finds the device (by name, part of a name or index; else the API's default
// output with at least two channels), picks 44,100 Hz when the device offers it and otherwise
// the device's own rate, and opens a 16-bit interleaved stereo stream on it, asking for
// real-time scheduling of the device thread (and trying again without it when that is refused).
// RtAudio converts the sample format and layout to the device's. When the stream runs at
// another rate, a libsamplerate converter sits between the callback and the device: it pulls
// 44.1 kHz frames from the callback in requests of kConvertChunkFrames and hands the device
// frames at its own rate, so pitch and tempo stay right. A DeviceWatch notices a lost device
// and lets a null device pull the callback meanwhile.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/audio/AudioOutput.h"

namespace orvo {

class RtAudioOutput final : public AudioOutputUnit {
public:
    static constexpr uint32_t kDefaultPeriodFrames = 256;  // 5.8 ms at 44.1 kHz
    static constexpr uint32_t kConvertChunkFrames = 256;   // 44.1 kHz frames per callback when converting
    // The JACK client name and the PulseAudio stream name.
    static constexpr const char* kClientName = "OrvoSynth";

    // api: Jack, Pulse or Alsa (any other makes open() fail). device and periodFrames as in
    // AudioOutputOptions. Nothing is touched before open().
    RtAudioOutput(AudioApi api, std::string device, uint32_t periodFrames);
    ~RtAudioOutput() override;
    RtAudioOutput(const RtAudioOutput&) = delete;
    RtAudioOutput& operator=(const RtAudioOutput&) = delete;

    bool setRenderCallback(AudioRenderCallback callback, void* ctx) override;
    bool setListener(AudioOutputListener listener, void* ctx) override;
    bool open() override;
    bool start() override;
    void stop() override;
    void close() override;
    bool isOpen() const override;
    bool isRunning() const override;
    AudioOutputFacts facts() const override;
    std::string sessionLine() const override;
    uint64_t framesPulled() const override;
    uint64_t xrunCount() const override;
    std::string lastError() const override;

    // What open() could not follow of the options (a device name that matches no device, so the
    // default device was taken); empty otherwise.
    std::string openNote() const;

    // True while a null device pulls the callback in place of a lost device.
    bool deviceLost() const;

    // True when a JACK server answers (JACK_DEFAULT_SERVER names which one); never starts one.
    static bool jackServerRuns();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvo
