// The main screen's user settings: the table of defaults, checked reads and the stored program.
#include "app/MainSettings.h"

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/AudioParam.h"
#include "engine/core/SaturatingIndex.h"
#include "host/midi/MidiHandler.h"
#include "platform/base/OrvoLog.h"
#include "platform/base/UserDefaults.h"

namespace orvo::app {
namespace {

// How a default is registered: as its text, or as an array holding it once (one element per
// instrument slot, and this system has one slot).
enum class DefaultForm { kText, kOneElementArray };

struct MainDefault {
    const char* key;
    const char* text;  // the value as text ("440", "YES"), as the settings read it back
    DefaultForm form = DefaultForm::kText;
};

constexpr std::array<MainDefault, 28> kMainDefaults = {{
    {kInitialInstrumentKey, "0"},
    {kTuning440Key, "440"},
    {kPerformanceParameterKeys[0], "15"},   // voice "VcfCutOff"
    {kPerformanceParameterKeys[1], "55"},   // voice "Env1Attack"
    {kPerformanceParameterKeys[2], "58"},   // voice "Env1Release"
    {kPerformanceParameterKeys[3], "7"},    // master "DelayMix"
    {kPerformanceParameterKeys[4], "140"},  // voice "SynthVolume"
    {kPerformanceParameterKeys[5], "141"},  // voice "SynthPan"
    {kPerformanceParameterKeys[6], "60"},   // voice "Glide"
    {kPerformanceParameterKeys[7], "4"},    // master "DelayFeedback"
    {kPerformanceGroupKeys[0], "0"},        // groups: 0 voice, 1 master
    {kPerformanceGroupKeys[1], "0"},
    {kPerformanceGroupKeys[2], "0"},
    {kPerformanceGroupKeys[3], "1"},
    {kPerformanceGroupKeys[4], "0"},
    {kPerformanceGroupKeys[5], "0"},
    {kPerformanceGroupKeys[6], "0"},
    {kPerformanceGroupKeys[7], "1"},
    {kKeyboardModeKey, "0"},  // 0 poly, 1 mono, 2 legato
    {kMidiChannelKey, "1"},   // 1..16, 0 omni
    {kXControllerKey, "12"},
    {kYControllerKey, "13"},
    {kPerformanceControllerKeys[0], "14"},
    {kPerformanceControllerKeys[1], "15"},
    {kPerformanceControllerKeys[2], "16"},
    {kPerformanceControllerKeys[3], "17"},
    {kMidiThroughKey, "NO"},
    {kInitialTimbreProgramsKey, "0", DefaultForm::kOneElementArray},
}};

// What a stored value is, for the log.
std::string describe(const std::optional<PlistValue>& value) {
    if (!value) return "nothing";
    switch (value->type()) {
        case PlistValue::Type::kString: return "\"" + value->string() + "\"";
        case PlistValue::Type::kBoolean: return value->boolean() ? "YES" : "NO";
        case PlistValue::Type::kReal: return std::isfinite(value->real()) ? *value->toText() : "no finite number";
        case PlistValue::Type::kArray: return "an array";
        case PlistValue::Type::kDictionary: return "a dictionary";
        default: return value->toText().value_or("");
    }
}

void logReplaced(const char* key, const std::string& stored, const std::string& used) {
    OrvoLog("Settings: \"%s\" holds %s, using %s", key, stored.c_str(), used.c_str());
}

// The value under key, and the number it is when it is one.
struct Stored {
    std::optional<PlistValue> value;
    std::optional<double> number;
};

Stored stored(const UserDefaults& defaults, const char* key) {
    Stored s{defaults.get(key), std::nullopt};
    if (s.value) s.number = s.value->toNumber();
    return s;
}

// The integer under key, truncated like every integer read of the settings (16.5 is 16), when it
// lies within lo..hi; else fallback, logged.
int32_t intWithin(const UserDefaults& defaults, const char* key, int32_t lo, int32_t hi, int32_t fallback) {
    const Stored s = stored(defaults, key);
    const double n = s.number ? std::trunc(*s.number) : std::nan("");
    if (n >= lo && n <= hi) return static_cast<int32_t>(n);
    logReplaced(key, describe(s.value), std::to_string(fallback));
    return fallback;
}

// The registered default of key as an integer; 0 for a key without one.
int32_t registeredInteger(std::string_view key) {
    for (const MainDefault& d : kMainDefaults)
        if (key == d.key) return PlistValue(d.text).toInt();
    return 0;
}

bool isControllerKey(std::string_view key) {
    if (key == kXControllerKey || key == kYControllerKey) return true;
    for (const char* k : kPerformanceControllerKeys)
        if (key == k) return true;
    return false;
}

}  // namespace

void registerMainDefaults(UserDefaults& defaults) {
    PlistValue::Dictionary values;
    for (const MainDefault& d : kMainDefaults) {
        values[d.key] = d.form == DefaultForm::kText
                            ? PlistValue(d.text)
                            : PlistValue(PlistValue::Array{PlistValue(PlistValue(d.text).toInt())});
    }
    defaults.registerDefaults(values);
}

StoredSelection readStoredSelection(const UserDefaults& defaults, int32_t instrumentCount, int32_t programCount) {
    StoredSelection selection{};
    selection.instrument = intWithin(defaults, kInitialInstrumentKey, 0, instrumentCount - 1, 0);
    selection.program = defaults.getIntArrayElement(kInitialTimbreProgramsKey, selection.instrument, 0);
    if (selection.program < 0 || selection.program >= programCount) {
        logReplaced(kInitialTimbreProgramsKey,
                    std::to_string(selection.program) + " for instrument " + std::to_string(selection.instrument), "0");
        selection.program = 0;
    }
    return selection;
}

float readTuning(const UserDefaults& defaults) {
    const Stored s = stored(defaults, kTuning440Key);
    if (s.number && *s.number >= kMinTuning && *s.number <= kMaxTuning) return static_cast<float>(*s.number);
    logReplaced(kTuning440Key, describe(s.value), "440");
    return kDefaultTuning;
}

int32_t readTuningHz(const UserDefaults& defaults) { return truncToInt(readTuning(defaults)); }

int32_t readMidiChannel(const UserDefaults& defaults) {
    return intWithin(defaults, kMidiChannelKey, 0, kMaxMidiChannel, kDefaultMidiChannel);
}

int32_t readKeyboardMode(const UserDefaults& defaults) { return defaults.getInt(kKeyboardModeKey); }

bool readMidiThrough(const UserDefaults& defaults) { return defaults.getBool(kMidiThroughKey); }

int32_t readController(const UserDefaults& defaults, const char* key) {
    return intWithin(defaults, key, 0, kMaxSettingsController, registeredInteger(key));
}

int64_t readMappingInteger(const UserDefaults& defaults, const std::string& key) {
    if (isControllerKey(key)) return readController(defaults, key.c_str());
    return defaults.getInt(key);
}

void applyMidiChannel(int32_t channel) {
    for (MidiHandler* h : MidiHandler::getAllHandler()) {
        h->setActiveChannel(static_cast<int8_t>(channel));
        h->setIsOnmi(channel == 0);
    }
}

void storeProgram(UserDefaults& defaults, int32_t instrument, int32_t program) {
    if (instrument < 0 || instrument >= kMaxInstruments) {
        OrvoLog("Settings: no instrument %d to store program %d for", instrument, program);
        return;
    }
    defaults.setIntArrayElement(kInitialTimbreProgramsKey, instrument, program);
}

}  // namespace orvo::app
