// The main screen's user settings: their keys and registered defaults, and checked reads of the
// values the start-up applies.
//
// Stored values are never trusted: a read that finds a value outside its range, or no number at
// all, uses the default instead and logs one line naming the key, what was stored and what is
// used. The keyboards' keys and "Knob Vertical Mode" are registered by their own classes.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace orvo {
class UserDefaults;
}

namespace orvo::app {

inline constexpr const char* kInitialInstrumentKey = "Initial Instrument";
inline constexpr const char* kTuning440Key = "Tuning 440";
inline constexpr const char* kKeyboardModeKey = "Keyboard Mode";
inline constexpr const char* kMidiChannelKey = "Midi Channel";
inline constexpr const char* kXControllerKey = "X Controller v2";
inline constexpr const char* kYControllerKey = "Y Controller v2";
inline constexpr const char* kMidiThroughKey = "Midi Through";
inline constexpr const char* kInitialTimbreProgramsKey = "Initial Timbre Programs";

// The performance knobs: the parameter and group each one controls (knobs 5 to 8 on a tablet only),
// and the MIDI controller numbers the first four send.
inline constexpr int32_t kPerformanceKnobCount = 8;
inline constexpr int32_t kPerformanceControllerCount = 4;
inline constexpr std::array<const char*, kPerformanceKnobCount> kPerformanceParameterKeys = {
    "Performance Parameter 1", "Performance Parameter 2", "Performance Parameter 3", "Performance Parameter 4",
    "Performance Parameter 5", "Performance Parameter 6", "Performance Parameter 7", "Performance Parameter 8"};
inline constexpr std::array<const char*, kPerformanceKnobCount> kPerformanceGroupKeys = {
    "Performance Group 1", "Performance Group 2", "Performance Group 3", "Performance Group 4",
    "Performance Group 5", "Performance Group 6", "Performance Group 7", "Performance Group 8"};
inline constexpr std::array<const char*, kPerformanceControllerCount> kPerformanceControllerKeys = {
    "Perf1 Controller v2", "Perf2 Controller v2", "Perf3 Controller v2", "Perf4 Controller v2"};

// Master tuning, the frequency of A4 in Hz: the default and the range a stored value may take.
inline constexpr float kDefaultTuning = 440.0f;
inline constexpr float kMinTuning = 415.0f;
inline constexpr float kMaxTuning = 466.0f;

// MIDI input channel: 1 to 16, or 0 for all channels (omni).
inline constexpr int32_t kDefaultMidiChannel = 1;
inline constexpr int32_t kMaxMidiChannel = 16;

// The MIDI controller numbers the settings offer for the pad's axes and the performance knobs.
inline constexpr int32_t kMaxSettingsController = 31;

// Registers the main screen's defaults.
void registerMainDefaults(UserDefaults& defaults);

// The instrument slot and its program to select at start.
struct StoredSelection {
    int32_t instrument;
    int32_t program;
};

// "Initial Instrument" (0 unless within 0..instrumentCount-1) and that slot's element of "Initial
// Timbre Programs" (0 when missing or not within 0..programCount-1).
StoredSelection readStoredSelection(const UserDefaults& defaults, int32_t instrumentCount, int32_t programCount);
// "Tuning 440" in Hz: kDefaultTuning unless within kMinTuning..kMaxTuning.
float readTuning(const UserDefaults& defaults);
// The same in whole Hz, as the settings page steps it (440.7 is 440).
int32_t readTuningHz(const UserDefaults& defaults);
// "Midi Channel": kDefaultMidiChannel unless within 0..kMaxMidiChannel.
int32_t readMidiChannel(const UserDefaults& defaults);
// "Keyboard Mode" as stored (0 poly, 1 mono, 2 legato); the caller leaves the mode for any other.
int32_t readKeyboardMode(const UserDefaults& defaults);
bool readMidiThrough(const UserDefaults& defaults);
// A controller number of the pad's axes or the performance knobs ("X Controller v2", "Perf1
// Controller v2", ...): its registered default unless within 0..kMaxSettingsController, so a
// damaged 300 never becomes another controller.
int32_t readController(const UserDefaults& defaults, const char* key);
// The integer under key as the controller map reads it: controller numbers through
// readController, every other key as stored (the map checks parameters against their groups).
int64_t readMappingInteger(const UserDefaults& defaults, const std::string& key);

// Every MIDI handler listens on channel 1..16, or on all channels for 0 (omni).
void applyMidiChannel(int32_t channel);

// Stores program as the one of the instrument slot in "Initial Timbre Programs"; an instrument
// outside the engine's slots is logged and stores nothing.
void storeProgram(UserDefaults& defaults, int32_t instrument, int32_t program);

}  // namespace orvo::app
