// The start-up check of the resources, with the engine's, the host's and the toolkit's own readers.
#include "app/ResourceCheck.h"

#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>

#include "app/OverviewButton.h"
#include "engine/core/AudioBank.h"
#include "engine/dsp/WaveFile.h"
#include "engine/dsp/WaveTable.h"
#include "engine/synth/OVInstrument.h"
#include "host/audio/AudioManager.h"
#include "host/rack/AudioRack.h"
#include "platform/audio/AudioFile.h"
#include "platform/base/FileUtil.h"
#include "platform/ui/Image.h"

namespace orvo::app {

namespace {

// checkFile() puts this prefix before a reason and resourceProblemMessage() looks for it and cuts
// it off, so both must go on using the same constant. Any text without it is reported as missing.
constexpr std::string_view kDamaged = "damaged: ";

// The images shown before and while the main screen comes up.
constexpr const char* kStartImages[] = {
    "Default-Landscape.png", "Keys.png",       "Keys2.png",      "credits.png",
    "knob_base.png",         "knob_index.png", "value_back.png", OverviewButton::kImageName,
};

// The reason a file that is there is damaged; none when it is sound.
using DamageCheck = std::function<std::optional<std::string>(const std::string& path)>;

// Reads the floats into a scratch buffer of the engine's size, which is dropped on return; only
// the fault code matters here.
std::optional<std::string> waveDamage(const std::string& path) {
    std::vector<float> floats(static_cast<size_t>(OVWaveFileFloats));
    switch (readWaveFloats(path, floats.data(), OVWaveFileFloats)) {
        case WaveFileFault::None: return std::nullopt;
        // checkFile() has already seen a regular file at this path, so Missing can come up only if
        // the file went away or could not be opened since then. It is therefore reported as
        // damage.
        case WaveFileFault::Missing:
        case WaveFileFault::Unreadable: return "cannot be read";
        case WaveFileFault::Short: return "shorter than " + std::to_string(OVWaveFileFloats * sizeof(float)) + " bytes";
        case WaveFileFault::NotFinite: return "holds values that are not finite";
    }
    // Reached only for a value outside the listed enumerators, which then counts as no damage. A
    // new fault needs its own case above.
    return std::nullopt;
}

std::optional<std::string> bankDamage(const std::string& path) {
    const std::optional<std::string> text = readWholeFile(path, kMaxBankFileBytes);
    if (!text) return "cannot be read";
    // The count is compared with the size of the instrument's bank: one program short is already
    // damage, while a higher count passes.
    const int32_t read = readableSynthBankPrograms(*text);
    if (read < OVInstrument::kBankPrograms)
        return std::to_string(read) + " of " + std::to_string(OVInstrument::kBankPrograms) + " programs read";
    return std::nullopt;
}

std::optional<std::string> soundDamage(const std::string& path) {
    std::string error;
    if (probeAudioFile(path, &error)) return std::nullopt;
    // The reader's own text is preferred; the fallback keeps the brackets in the alert from being
    // empty.
    return error.empty() ? "not a sound file" : error;
}

std::optional<std::string> imageDamage(const std::string& path) {
    // The decoded image is only tested for being there and is released at once.
    if (ui::Image::fromFile(path)) return std::nullopt;
    return "not a readable PNG image";
}

// The file name in folder: missing, damaged (when check finds a reason) or sound.
std::optional<ResourceProblem> checkFile(const std::string& folder, const std::string& name, const DamageCheck& check) {
    const std::string path = folder + "/" + name;
    // With an error code, status() reports failure instead of throwing. A path that is not found
    // gives "missing"; a directory, or a file whose type cannot be determined, exists but is not
    // regular and gives "damaged: not a file".
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status)) return ResourceProblem{name, "missing"};
    if (!std::filesystem::is_regular_file(status)) return ResourceProblem{name, std::string(kDamaged) + "not a file"};
    // A check made from nullptr is an empty function, and calling one would throw. For such files
    // being there is enough.
    if (!check) return std::nullopt;
    if (std::optional<std::string> reason = check(path)) return ResourceProblem{name, std::string(kDamaged) + *reason};
    return std::nullopt;
}

}  // namespace

// Each loop returns at the first problem, so later files are not read once one has failed, and the
// order of the blocks decides which problem the user sees.
std::optional<ResourceProblem> checkResources(const std::string& resourceDir,
                                              const std::vector<std::string>& interfaceFiles) {
    for (int32_t i = 0; i < OVWaveCount; ++i)
        if (auto problem = checkFile(resourceDir, waveFileName(i), waveDamage)) return problem;
    if (auto problem = checkFile(resourceDir, AudioRack::bankFileName(0), bankDamage)) return problem;
    for (const char* name : AudioManager::kClickSampleNames)
        if (auto problem = checkFile(resourceDir, name, soundDamage)) return problem;
    for (const char* name : kStartImages)
        if (auto problem = checkFile(resourceDir, name, imageDamage)) return problem;
    // The folder part goes into the directory argument, so the reported name is "MainView.json"
    // without "ui/". The contents are not parsed here.
    for (const std::string& name : interfaceFiles)
        if (auto problem = checkFile(resourceDir + "/ui", name + ".json", nullptr)) return problem;
    return std::nullopt;
}

// For example "damaged: cannot be read" becomes "is damaged (cannot be read)".
std::string resourceProblemMessage(const ResourceProblem& problem) {
    const std::string state =
        problem.what.starts_with(kDamaged) ? "is damaged (" + problem.what.substr(kDamaged.size()) + ")" : "is missing";
    return "OrvoSynth cannot start: the resource \"" + problem.name + "\" " + state + ". Reinstall OrvoSynth.";
}

}  // namespace orvo::app
