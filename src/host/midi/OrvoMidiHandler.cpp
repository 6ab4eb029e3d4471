// The application's controller map from the current program and the user settings.
#include "host/midi/OrvoMidiHandler.h"

#include <atomic>
#include <optional>

#include "engine/render/AudioInstrument.h"
#include "engine/core/AudioProgram.h"
#include "engine/synth/ProgramLayout.h"
#include "host/rack/AudioRack.h"
#include "host/rack/ParamReference.h"
#include "platform/base/OrvoLog.h"

namespace orvo {

namespace {

// Turns a program's stored parameter references and the user's controller numbers into entries of
// MidiHandler's process-wide map. A rebuild clears the map, finds the current instrument's
// program, then sends the wheel, the two pad axes and the knobs through mapChecked, the one place
// here that calls enableMapping. The only state kept here is this settings pointer, read by the
// calls without arguments. The references are read with the rack's getParam, which takes the
// engine lock, so a rebuild must not start with that lock held.
std::atomic<const MidiMappingSettings*> installedSettings{nullptr};

// Maps controller to param of group when the instrument's program has that parameter in group 0
// or 1 and the controller is a MIDI controller; otherwise logs what was left unmapped.
void mapChecked(const AudioProgram& program, int64_t controller, int64_t param, int64_t group, const char* what) {
    const bool groupOk = group == kVoiceGroup || group == kMasterGroup;
    // The group is tested before program.group uses it as an index. The tests run on the 64-bit
    // values as the settings deliver them: narrowed first, 4294967297 would become group 1 and
    // pass.
    if (!groupOk || group >= program.getNumParamGroups() || param < 0 ||
        param >= program.group(static_cast<int32_t>(group)).getNumParams()) {
        OrvoLog("OrvoMidiHandler: %s refers to no parameter (%lld in group %lld); not mapped", what,
                static_cast<long long>(param), static_cast<long long>(group));
        return;
    }
    if (controller < 0 || controller >= MidiHandler::kControllers) {
        OrvoLog("OrvoMidiHandler: controller %lld of %s outside 0..127; not mapped", static_cast<long long>(controller),
                what);
        return;
    }
    MidiHandler::enableMapping(static_cast<int32_t>(controller), static_cast<int32_t>(param),
                               static_cast<int32_t>(group));
}

void mapReference(const AudioProgram& program, int64_t controller, float reference, const char* what) {
    const std::optional<CodedParamRef> ref = decodeValidParamRef(reference);
    if (!ref) {
        OrvoLog("OrvoMidiHandler: %s holds no parameter reference (%g); not mapped", what,
                static_cast<double>(reference));
        return;
    }
    mapChecked(program, controller, ref->index, ref->group, what);
}

}  // namespace

void OrvoMidiHandler::decodeParamReference(float value, int32_t& param, int32_t& group) {
    // For example, 0.567 is 0.5 for group 1 plus 0.067 for parameter 67.
    const CodedParamRef ref = decodeParamRef(value);
    param = ref.index;
    group = ref.group;
}

void OrvoMidiHandler::initializeMappings(AudioRack& rack, const MidiMappingSettings& settings) {
    MidiHandler::initializeMappings();
    refreshMappings(rack, settings);
}

void OrvoMidiHandler::refreshMappings(AudioRack& rack, const MidiMappingSettings& settings) {
    MidiHandler::initializeMappings();
    int32_t instrument = settings.currentInstrument();
    if (instrument < 0 || instrument >= kMaxInstruments) {
        OrvoLog("OrvoMidiHandler: no instrument %d; using instrument 0", instrument);
        instrument = 0;
    }
    const AudioInstrument* inst = rack.getInstrument(instrument);
    const AudioProgram* program = inst ? inst->getProgram() : nullptr;
    // Without a usable program the map stays empty, as it was cleared above.
    if (!program || program->getNumParamGroups() <= kVoiceGroup) return;
    auto reference = [&](int32_t idx) {
        // Testing the index first keeps a program with a short voice group away from getParam,
        // which would log the missing parameter.
        return idx < program->group(kVoiceGroup).getNumParams() ? rack.getParam({idx, kVoiceGroup, instrument}) : 0.0f;
    };
    mapReference(*program, kWheelController, reference(kWheelParamIdx), "WheelParam");
    mapReference(*program, settings.integerForKey("X Controller v2"), reference(kXParamIdx), "XParam");
    mapReference(*program, settings.integerForKey("Y Controller v2"), reference(kYParamIdx), "YParam");
    for (int32_t k = 1; k <= kPerformanceKnobs; ++k) {
        // Knob 1 reads "Perf1 Controller v2", "Performance Parameter 1" and "Performance Group 1";
        // the second name is also its label in the log.
        const std::string n = std::to_string(k);
        const std::string what = "Performance Parameter " + n;
        mapChecked(*program, settings.integerForKey("Perf" + n + " Controller v2"), settings.integerForKey(what),
                   settings.integerForKey("Performance Group " + n), what.c_str());
    }
}

// Only the pointer is kept, so the settings object must outlive its installation.
void OrvoMidiHandler::setSettings(const MidiMappingSettings* settings) { installedSettings.store(settings); }

void OrvoMidiHandler::initializeMappings() {
    // With no settings installed the map is left as it is, not cleared.
    if (const MidiMappingSettings* s = installedSettings.load()) initializeMappings(AudioRack::sharedRack(), *s);
}

void OrvoMidiHandler::refreshMappings() {
    if (const MidiMappingSettings* s = installedSettings.load()) refreshMappings(AudioRack::sharedRack(), *s);
}

}  // namespace orvo
