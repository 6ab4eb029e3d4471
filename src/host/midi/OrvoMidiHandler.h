// The application's controller map: the modulation wheel, the XY pad's axes and the four
// performance knobs, built from the current instrument's program and the user settings.
#pragma once

#include <cstdint>
#include <string>

#include "host/midi/MidiHandler.h"

namespace orvo {

class AudioRack;

// Where the map comes from, wired by the application: the main screen's current instrument and
// the integers of the user settings.
class MidiMappingSettings {
public:
    virtual ~MidiMappingSettings() = default;
    virtual int32_t currentInstrument() const = 0;
    // The integer stored under key; 0 when none is stored.
    virtual int64_t integerForKey(const std::string& key) const = 0;
};

// Class operations only: the map lives in MidiHandler's process-wide tables.
class OrvoMidiHandler {
public:
    static constexpr int32_t kWheelController = 1;  // the modulation wheel
    static constexpr int32_t kWheelParamIdx = 67;   // "WheelParam" of the voice group
    static constexpr int32_t kXParamIdx = 68;       // "XParam"
    static constexpr int32_t kYParamIdx = 69;       // "YParam"
    static constexpr int32_t kPerformanceKnobs = 4;

    OrvoMidiHandler() = delete;

    // Clears the map, then rebuilds it (refreshMappings).
    static void initializeMappings(AudioRack& rack, const MidiMappingSettings& settings);
    // Rebuilds the map. A reference to a parameter that the instrument's groups 0 and 1 do not
    // have, and a controller outside 0..127, stay unmapped and are logged.
    static void refreshMappings(AudioRack& rack, const MidiMappingSettings& settings);

    // The same on the shared rack with the settings the application installed (nothing without).
    static void setSettings(const MidiMappingSettings* settings);
    static void initializeMappings();
    static void refreshMappings();

    // A coded parameter reference (index / 1000 + 0.5 x group) as parameter and group; the
    // group is 1 from 0.5 on, else 0. Not checked against any group: decodeValidParamRef
    // (host/rack/ParamReference.h) is the checked one.
    static void decodeParamReference(float value, int32_t& param, int32_t& group);
};

}  // namespace orvo
