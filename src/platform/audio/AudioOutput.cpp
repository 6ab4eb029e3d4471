// API names and the choice of the audio output, with the fall back to the null device.
#include "platform/audio/AudioOutput.h"

#include <vector>

#include "platform/audio/NullAudioOutput.h"
#include "platform/audio/RtAudioOutput.h"

namespace orvo {

namespace {

// Turns the requested API text into a list of backends to try, opens them in order and returns the
// first unit that opens, or an opened null device when none does. Remarks about options that could
// not be followed collect in one string and failed opens in another, which reaches the result's
// reason only if every try fails. Name matching folds only its first argument to lower case, ASCII
// letters alone, so the second must already be lower case.
bool sameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        if (x != b[i]) return false;
    }
    return true;
}

}  // namespace

std::optional<AudioApi> parseAudioApi(std::string_view text) {
    struct Name {
        const char* text;
        AudioApi api;
    };
    // Keep these names in lower case, or they never match: "PipeWire" is folded to "pipewire" and
    // gives Pulse.
    static constexpr Name kNames[] = {
        {"", AudioApi::Auto},         {"auto", AudioApi::Auto},       {"jack", AudioApi::Jack},
        {"pulse", AudioApi::Pulse},   {"pulseaudio", AudioApi::Pulse}, {"pipewire", AudioApi::Pulse},
        {"alsa", AudioApi::Alsa},     {"null", AudioApi::Null},       {"none", AudioApi::Null},
    };
    for (const Name& n : kNames) {
        if (sameText(text, n.text)) return n.api;
    }
    return std::nullopt;
}

const char* audioApiName(AudioApi api) {
    switch (api) {
        case AudioApi::Auto: return "auto";
        case AudioApi::Jack: return "jack";
        case AudioApi::Pulse: return "pulse";
        case AudioApi::Alsa: return "alsa";
        case AudioApi::Null: return "null";
    }
    return "auto";
}

AudioOutputChoice createAudioOutput(const AudioOutputOptions& options) {
    AudioOutputChoice choice;
    std::string notes;
    auto addNote = [&notes](const std::string& text) {
        if (text.empty()) return;
        if (!notes.empty()) notes += "; ";
        notes += text;
    };

    std::optional<AudioApi> api = parseAudioApi(options.api);
    if (!api) {
        addNote("unknown audio API \"" + options.api + "\" (jack, pulse, alsa, null or auto): choosing one");
        api = AudioApi::Auto;
    }
    // An explicit request for null returns here with fellBack still false, so a caller can tell it
    // from a failed device.
    if (*api == AudioApi::Null) {
        choice.unit = std::make_unique<NullAudioOutput>(options.periodFrames);
        choice.unit->open();
        choice.reason = notes;
        return choice;
    }

    std::vector<AudioApi> tries;
    if (*api == AudioApi::Auto) {
        // Only Auto asks for a running server first; a named "jack" is tried regardless.
        if (RtAudioOutput::jackServerRuns()) tries.push_back(AudioApi::Jack);
        tries.push_back(AudioApi::Pulse);
        tries.push_back(AudioApi::Alsa);
    } else {
        tries.push_back(*api);
    }

    std::string failures;
    for (AudioApi candidate : tries) {
        auto unit = std::make_unique<RtAudioOutput>(candidate, options.device, options.periodFrames);
        if (unit->open()) {
            addNote(unit->openNote());
            choice.unit = std::move(unit);
            choice.reason = notes;
            return choice;
        }
        if (!failures.empty()) failures += "; ";
        failures += unit->lastError();
    }
    // In Auto, a first try other than JACK means that no server was found, so JACK left no error
    // of its own to report.
    if (*api == AudioApi::Auto && tries.front() != AudioApi::Jack) failures = "no JACK server runs; " + failures;

    choice.unit = std::make_unique<NullAudioOutput>(options.periodFrames);
    choice.unit->open();
    choice.fellBack = true;
    addNote("no audio device opened (" + failures + "); the application runs without sound");
    choice.reason = notes;
    return choice;
}

}  // namespace orvo
