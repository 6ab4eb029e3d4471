// The RtAudio output unit: device choice, the stream, rate conversion and the device watch.
#include "platform/audio/RtAudioOutput.h"

#include <RtAudio.h>
#include <samplerate.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/DeviceWatch.h"
#include "platform/base/OrvoLog.h"

namespace orvo {

namespace {

// SCHED_RR priority asked for the device thread of ALSA and PulseAudio (JACK runs its clients'
// threads at the server's priority); within the limit of 95 that the usual audio group grants.
constexpr int kRealtimePriority = 60;

// The converter used on the render thread: about 97 dB signal-to-noise at a few percent of one core.
constexpr int kConverterType = SRC_SINC_FASTEST;

// Device frames the converter writes per step.
constexpr uint32_t kConvertOutFrames = 1024;

// A device that pulls more than four times its rate fails on every write and calls back at once.
constexpr double kRunawayFactor = 4.0;

// How often and how far apart devices that do not answer their probe are asked again.
constexpr int kProbeAttempts = 3;
constexpr std::chrono::milliseconds kProbePause{100};

// How long close() waits for a JACK server's own shutdown of the stream to finish.
constexpr std::chrono::milliseconds kServerCloseWait{3000};

RtAudio::Api rtApiOf(AudioApi api) {
    switch (api) {
        case AudioApi::Jack: return RtAudio::UNIX_JACK;
        case AudioApi::Pulse: return RtAudio::LINUX_PULSE;
        case AudioApi::Alsa: return RtAudio::LINUX_ALSA;
        default: return RtAudio::UNSPECIFIED;
    }
}

const char* displayName(AudioApi api) {
    switch (api) {
        case AudioApi::Jack: return "JACK";
        case AudioApi::Pulse: return "PulseAudio";
        case AudioApi::Alsa: return "ALSA";
        default: return audioApiName(api);
    }
}

std::string lowered(std::string_view text) {
    std::string s(text);
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
}

bool allDigits(std::string_view text) {
    return !text.empty() && text.size() < 10 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The rates to try, best first: 44,100 Hz when the device offers it (or lists nothing), then
// its preferred rate, then the rates nearest to 44,100 Hz, higher ones first.
std::vector<unsigned> candidateRates(const RtAudio::DeviceInfo& info) {
    std::vector<unsigned> rates;
    auto add = [&rates](unsigned r) {
        if (r > 0 && std::find(rates.begin(), rates.end(), r) == rates.end()) rates.push_back(r);
    };
    const std::vector<unsigned>& offered = info.sampleRates;
    if (offered.empty() || std::find(offered.begin(), offered.end(), kAudioOutputSampleRate) != offered.end()) {
        add(kAudioOutputSampleRate);
    }
    add(info.preferredSampleRate);
    std::vector<unsigned> rest = offered;
    std::sort(rest.begin(), rest.end(), [](unsigned a, unsigned b) {
        const bool aUp = a >= kAudioOutputSampleRate;
        const bool bUp = b >= kAudioOutputSampleRate;
        if (aUp != bUp) return aUp;
        return aUp ? a < b : a > b;
    });
    for (unsigned r : rest) add(r);
    if (rates.size() > 3) rates.resize(3);
    return rates;
}

}  // namespace

struct RtAudioOutput::Impl final : DeviceWatch::Device {
    Impl(AudioApi a, std::string d, uint32_t p)
        : api(a), wantedDevice(std::move(d)), wantedPeriod(p == 0 ? kDefaultPeriodFrames : p),
          watch(*this, watchTiming(a)) {}

    static DeviceWatch::Timing watchTiming(AudioApi a) {
        DeviceWatch::Timing t;
        // A freewheeling JACK server pulls faster than real time on purpose.
        t.runawayFactor = a == AudioApi::Jack ? 0.0 : kRunawayFactor;
        return t;
    }

    // DeviceWatch::Device, on the watch thread while the stream runs.
    bool closedByItself() override {
        if (rt->isStreamRunning()) return false;
        // Only a JACK server closes a running stream by itself (RtAudio does it on its notice).
        if (api == AudioApi::Jack) closedByServer.store(true, std::memory_order_relaxed);
        return true;
    }
    void abort() override { abortDevice(); }

    void abortDevice() {
        try {
            if (rt && rt->isStreamOpen() && rt->isStreamRunning()) rt->abortStream();
        } catch (const RtAudioError&) {
        }
    }

    // The device thread: RtAudio's callback.
    static int deviceCallback(void* out, void*, unsigned int frames, double, RtAudioStreamStatus status,
                              void* user) {
        Impl& d = *static_cast<Impl*>(user);
        int16_t* dst = static_cast<int16_t*>(out);
        if ((status & RTAUDIO_OUTPUT_UNDERFLOW) != 0) d.xruns.fetch_add(1, std::memory_order_relaxed);
        if (!d.watch.enter(frames)) {
            std::memset(dst, 0, static_cast<size_t>(frames) * kAudioOutputChannels * sizeof(int16_t));
            return 0;
        }
        if (d.converter == nullptr) {
            d.callback(dst, frames, d.callbackCtx);
            d.frames.fetch_add(frames, std::memory_order_relaxed);
        } else {
            d.renderConverted(dst, frames);
        }
        d.watch.leave();
        return 0;
    }

    void renderConverted(int16_t* dst, uint32_t frames) {
        while (frames > 0) {
            const long want = std::min<long>(frames, kConvertOutFrames);
            const long got = src_callback_read(converter, ratio, want, convertOut.get());
            if (got <= 0) {  // the converter failed: silence rather than noise
                std::memset(dst, 0, static_cast<size_t>(frames) * kAudioOutputChannels * sizeof(int16_t));
                return;
            }
            src_float_to_short_array(convertOut.get(), dst, static_cast<int>(got * kAudioOutputChannels));
            dst += got * kAudioOutputChannels;
            frames -= static_cast<uint32_t>(got);
        }
    }

    // The converter's input: one request to the render callback.
    static long converterInput(void* user, float** data) {
        Impl& d = *static_cast<Impl*>(user);
        d.callback(d.convertIn16.get(), kConvertChunkFrames, d.callbackCtx);
        d.frames.fetch_add(kConvertChunkFrames, std::memory_order_relaxed);
        src_short_to_float_array(d.convertIn16.get(), d.convertIn.get(),
                                 static_cast<int>(kConvertChunkFrames * kAudioOutputChannels));
        *data = d.convertIn.get();
        return kConvertChunkFrames;
    }

    // The device to open, with what it answered to its probe in info, or -1 with error set.
    int chooseDevice(RtAudio::DeviceInfo& chosen) {
        const int device = findDevice();
        if (device >= 0) chosen = probed[static_cast<size_t>(device)];
        probed.clear();
        return device;
    }

    int findDevice() {
        const unsigned count = rt->getDeviceCount();
        if (count == 0) {
            error = api == AudioApi::Jack ? "no JACK server runs" : "no audio output device was found";
            return -1;
        }
        std::vector<RtAudio::DeviceInfo>& infos = probed;
        infos.assign(count, RtAudio::DeviceInfo{});
        auto usable = [&](unsigned i) { return infos[i].probed && infos[i].outputChannels >= kAudioOutputChannels; };
        // A device that does not answer its probe (a busy server, a card in use) is asked again.
        for (int attempt = 0; attempt < kProbeAttempts; ++attempt) {
            bool any = false;
            for (unsigned i = 0; i < count; ++i) {
                try {
                    if (!usable(i)) infos[i] = rt->getDeviceInfo(i);
                } catch (const RtAudioError&) {
                    infos[i].probed = false;
                }
                any = any || usable(i);
            }
            if (any) break;
            std::this_thread::sleep_for(kProbePause);
        }

        // ALSA's "default" device follows the user's ALSA configuration (PipeWire, dmix).
        const std::string wanted = !wantedDevice.empty() ? wantedDevice : (api == AudioApi::Alsa ? "default" : "");
        if (!wanted.empty()) {
            if (allDigits(wanted)) {
                const unsigned long idx = std::stoul(wanted);
                if (idx < count && usable(static_cast<unsigned>(idx))) return static_cast<int>(idx);
            }
            for (unsigned i = 0; i < count; ++i) {
                if (usable(i) && infos[i].name == wanted) return static_cast<int>(i);
            }
            const std::string part = lowered(wanted);
            for (unsigned i = 0; i < count; ++i) {
                if (usable(i) && lowered(infos[i].name).find(part) != std::string::npos) return static_cast<int>(i);
            }
            if (!wantedDevice.empty()) {
                note = std::string("no ") + displayName(api) + " output device matches \"" + wantedDevice +
                       "\"; the default device plays";
            }
        }
        const unsigned def = rt->getDefaultOutputDevice();
        if (def < count && usable(def)) return static_cast<int>(def);
        for (unsigned i = 0; i < count; ++i) {
            if (usable(i)) return static_cast<int>(i);
        }
        error = std::string("none of the ") + std::to_string(count) + " " + displayName(api) +
                " devices answered as an output with two channels";
        return -1;
    }

    bool openStreamAt(unsigned device, unsigned rate, std::string& why) {
        RtAudio::StreamParameters params;
        params.deviceId = device;
        params.nChannels = kAudioOutputChannels;
        params.firstChannel = 0;
        for (const bool realtime : {true, false}) {
            RtAudio::StreamOptions options;
            options.flags = realtime ? RTAUDIO_SCHEDULE_REALTIME : 0;
            options.priority = kRealtimePriority;
            options.streamName = kClientName;
            unsigned int frames = static_cast<unsigned int>(
                (static_cast<uint64_t>(wantedPeriod) * rate + kAudioOutputSampleRate / 2) / kAudioOutputSampleRate);
            try {
                rt->openStream(&params, nullptr, RTAUDIO_SINT16, rate, &frames, &Impl::deviceCallback, this, &options);
                bufferFrames = frames;
                return true;
            } catch (const RtAudioError& e) {
                why = e.getMessage();
                try {
                    if (rt->isStreamOpen()) rt->closeStream();
                } catch (const RtAudioError&) {
                }
            }
        }
        return false;
    }

    bool openLocked() {
        if (isOpen) return true;
        if (leftBehind) {
            error = "the JACK client of a lost server was left behind; a new output is needed";
            return false;
        }
        error.clear();
        note.clear();
        const RtAudio::Api rtApi = rtApiOf(api);
        if (rtApi == RtAudio::UNSPECIFIED) {
            error = std::string("RtAudio cannot play through the ") + audioApiName(api) + " API";
            return false;
        }
        try {
            rt = std::make_unique<RtAudio>(rtApi);
            rt->showWarnings(false);  // they would be printed on the device thread; we log instead
            if (rt->getCurrentApi() != rtApi) {
                error = std::string("this RtAudio was built without ") + displayName(api);
                rt.reset();
                return false;
            }
            RtAudio::DeviceInfo info;
            const int device = chooseDevice(info);
            if (device < 0) {
                rt.reset();
                return false;
            }
            std::string why = "the device offers no sample rate";
            bool opened = false;
            for (unsigned rate : candidateRates(info)) {
                if (openStreamAt(static_cast<unsigned>(device), rate, why)) {
                    opened = true;
                    break;
                }
            }
            if (!opened) {
                error = std::string(displayName(api)) + " output \"" + info.name + "\" does not open: " + why;
                rt.reset();
                return false;
            }
            const unsigned rate = rt->getStreamSampleRate();
            if (rate != kAudioOutputSampleRate && !makeConverter(rate)) {
                rt->closeStream();
                rt.reset();
                return false;
            }
            facts = AudioOutputFacts{};
            facts.api = api;
            facts.device = info.name;
            facts.deviceSampleRate = rate;
            facts.rateConverted = converter != nullptr;
            facts.channels = kAudioOutputChannels;
            const long latency = rt->getStreamLatency();
            if (latency > 0) facts.outputLatencySeconds = static_cast<double>(latency) / rate;
            if (bufferFrames > 0) facts.periodFrames = bufferFrames;
        } catch (const RtAudioError& e) {
            error = std::string(displayName(api)) + ": " + e.getMessage();
            rt.reset();
            return false;
        }
        isOpen = true;
        return true;
    }

    bool makeConverter(unsigned rate) {
        ratio = static_cast<double>(rate) / kAudioOutputSampleRate;
        if (src_is_valid_ratio(ratio) == 0) {
            error = "the device's rate of " + std::to_string(rate) + " Hz is too far from 44100 Hz to convert";
            return false;
        }
        int err = 0;
        converter = src_callback_new(&Impl::converterInput, kConverterType, kAudioOutputChannels, &err, this);
        if (converter == nullptr) {
            error = std::string("the rate converter cannot be made: ") + src_strerror(err);
            return false;
        }
        convertIn16.reset(new int16_t[kConvertChunkFrames * kAudioOutputChannels]());
        convertIn.reset(new float[kConvertChunkFrames * kAudioOutputChannels]());
        convertOut.reset(new float[kConvertOutFrames * kAudioOutputChannels]());
        return true;
    }

    bool startLocked() {
        if (running.load(std::memory_order_relaxed)) return true;
        if (closedByServer.load(std::memory_order_relaxed)) {
            error = "the audio server has closed the stream";
            return false;
        }
        if (!isOpen || !rt || !rt->isStreamOpen()) {
            error = "the audio output is not open";
            return false;
        }
        if (callback == nullptr) {
            error = "no render callback is set";
            return false;
        }
        if (converter != nullptr) src_reset(converter);
        try {
            rt->startStream();
        } catch (const RtAudioError& e) {
            error = std::string(displayName(api)) + " output does not start: " + e.getMessage();
            abortDevice();
            return false;
        }
        // The watch opens the gate only now: while the stream starts it is not yet running, which
        // the watch would take for a stream closed by its server. Pulls before play silence.
        watch.begin(callback, callbackCtx, facts.deviceSampleRate, listener, listenerCtx);
        running.store(true, std::memory_order_relaxed);
        error.clear();
        return true;
    }

    void stopLocked() {
        if (!running.load(std::memory_order_relaxed)) return;
        // A JACK device lost while running has most likely lost its server. RtAudio then closes
        // the stream on a thread of its own, inside the JACK library, whose calls from other
        // threads meanwhile can deadlock with it: nothing here may touch the stream or the
        // library until that close has finished (closeLocked waits for it).
        if (api == AudioApi::Jack && watch.standInActive()) closedByServer.store(true, std::memory_order_relaxed);
        watch.end();
        if (!closedByServer.load(std::memory_order_relaxed)) abortDevice();
        watch.shut();
        running.store(false, std::memory_order_relaxed);
    }

    void closeLocked() {
        stopLocked();
        if (rt) {
            if (closedByServer.load(std::memory_order_relaxed)) {
                // Let RtAudio's own close finish before the object goes. Should it not (it hangs
                // on the dead server, or the server only stalled), leave the object behind:
                // closing it here could deadlock or free what that thread still uses.
                const auto until = std::chrono::steady_clock::now() + kServerCloseWait;
                while (rt->isStreamOpen() && std::chrono::steady_clock::now() < until) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                if (rt->isStreamOpen()) {
                    OrvoLog("The JACK client of the lost audio output does not close; it is left behind.");
                    (void)rt.release();
                    leftBehind = true;  // its callback still points here: this object stays too
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // its thread ends
                }
            }
            try {
                if (rt && rt->isStreamOpen()) rt->closeStream();
            } catch (const RtAudioError&) {
            }
            rt.reset();
        }
        if (converter != nullptr) converter = src_delete(converter);
        closedByServer.store(false, std::memory_order_relaxed);
        isOpen = false;
    }

    const AudioApi api;
    const std::string wantedDevice;
    const uint32_t wantedPeriod;

    mutable std::mutex control;  // every call of the unit's interface
    std::unique_ptr<RtAudio> rt;
    bool isOpen = false;
    bool leftBehind = false;  // a lost JACK stream that would not close; see closeLocked
    std::atomic<bool> running{false};
    std::atomic<bool> closedByServer{false};
    AudioOutputFacts facts;
    unsigned int bufferFrames = 0;
    std::string error;
    std::string note;
    std::vector<RtAudio::DeviceInfo> probed;  // what the devices answered, while choosing one

    // Set while stopped; read by the device thread after the watch's gate opens.
    AudioRenderCallback callback = nullptr;
    void* callbackCtx = nullptr;
    AudioOutputListener listener = nullptr;
    void* listenerCtx = nullptr;

    // Rate conversion (null when the device runs at 44.1 kHz); used by the device thread only.
    SRC_STATE* converter = nullptr;
    double ratio = 1.0;
    std::unique_ptr<int16_t[]> convertIn16;
    std::unique_ptr<float[]> convertIn;
    std::unique_ptr<float[]> convertOut;

    std::atomic<uint64_t> frames{0};
    std::atomic<uint64_t> xruns{0};

    DeviceWatch watch;  // last: it stops its threads before the rest goes
};

RtAudioOutput::RtAudioOutput(AudioApi api, std::string device, uint32_t periodFrames)
    : impl_(std::make_unique<Impl>(api, std::move(device), periodFrames)) {}

RtAudioOutput::~RtAudioOutput() {
    bool leftBehind = false;
    {
        std::lock_guard<std::mutex> lock(impl_->control);
        impl_->closeLocked();
        leftBehind = impl_->leftBehind;
    }
    // A stream left behind may still call back into the state; it stays for the process's life.
    if (leftBehind) (void)impl_.release();
}

bool RtAudioOutput::setRenderCallback(AudioRenderCallback callback, void* ctx) {
    std::lock_guard<std::mutex> lock(impl_->control);
    if (impl_->running.load(std::memory_order_relaxed)) return false;
    impl_->callback = callback;
    impl_->callbackCtx = ctx;
    return true;
}

bool RtAudioOutput::setListener(AudioOutputListener listener, void* ctx) {
    std::lock_guard<std::mutex> lock(impl_->control);
    if (impl_->running.load(std::memory_order_relaxed)) return false;
    impl_->listener = listener;
    impl_->listenerCtx = ctx;
    return true;
}

bool RtAudioOutput::open() {
    std::lock_guard<std::mutex> lock(impl_->control);
    return impl_->openLocked();
}

bool RtAudioOutput::start() {
    std::lock_guard<std::mutex> lock(impl_->control);
    return impl_->startLocked();
}

void RtAudioOutput::stop() {
    std::lock_guard<std::mutex> lock(impl_->control);
    impl_->stopLocked();
}

void RtAudioOutput::close() {
    std::lock_guard<std::mutex> lock(impl_->control);
    impl_->closeLocked();
}

bool RtAudioOutput::isOpen() const {
    std::lock_guard<std::mutex> lock(impl_->control);
    return impl_->isOpen;
}

bool RtAudioOutput::isRunning() const { return impl_->running.load(std::memory_order_relaxed); }

AudioOutputFacts RtAudioOutput::facts() const {
    std::lock_guard<std::mutex> lock(impl_->control);
    AudioOutputFacts f = impl_->facts;
    if (!impl_->isOpen) f.api = impl_->api;
    return f;
}

std::string RtAudioOutput::sessionLine() const {
    const AudioOutputFacts f = facts();
    char line[400];
    int n = std::snprintf(line, sizeof line, "Audio session: ambient category; %s output on \"%s\" at %.0f Hz",
                          displayName(f.api), f.device.c_str(), f.deviceSampleRate);
    auto append = [&](const char* format, auto... args) {
        if (n >= 0 && static_cast<size_t>(n) < sizeof line) n += std::snprintf(line + n, sizeof line - n, format, args...);
    };
    if (f.rateConverted) append(" (converted from %u Hz)", kAudioOutputSampleRate);
    if (f.periodFrames) append(", %u-frame period", *f.periodFrames);
    if (f.outputLatencySeconds) append(", %.1f ms latency", *f.outputLatencySeconds * 1000.0);
    return line;
}

uint64_t RtAudioOutput::framesPulled() const {
    return impl_->frames.load(std::memory_order_relaxed) + impl_->watch.standInFrames();
}

uint64_t RtAudioOutput::xrunCount() const { return impl_->xruns.load(std::memory_order_relaxed); }

std::string RtAudioOutput::lastError() const {
    std::lock_guard<std::mutex> lock(impl_->control);
    return impl_->error;
}

std::string RtAudioOutput::openNote() const {
    std::lock_guard<std::mutex> lock(impl_->control);
    return impl_->note;
}

bool RtAudioOutput::deviceLost() const { return impl_->watch.standInActive(); }

bool RtAudioOutput::jackServerRuns() {
    try {
        RtAudio rt(RtAudio::UNIX_JACK);
        rt.showWarnings(false);
        return rt.getCurrentApi() == RtAudio::UNIX_JACK && rt.getDeviceCount() > 0;
    } catch (const RtAudioError&) {
        return false;
    }
}

}  // namespace orvo
