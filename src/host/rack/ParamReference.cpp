// Group sizes and the checked decode of coded parameter references.
#include "host/rack/ParamReference.h"

#include <cmath>

#include "engine/fx/OVMasterParams.h"
#include "engine/mod/OVArpeggioParams.h"
#include "engine/mod/OVSynthParams.h"
#include "engine/synth/ProgramLayout.h"

namespace orvo {

int32_t groupParamCount(int32_t group) noexcept {
    switch (group) {
        case kVoiceGroup: return kVoiceParamCount;
        case kMasterGroup: return kMasterParamCount;
        case kAutoPlayGroup: return kArpParamCount;
        default: return 0;
    }
}

std::optional<CodedParamRef> decodeValidParamRef(float value) noexcept {
    // NaN and infinity are turned away before decoding, so the tests below see only a group and
    // index derived from a finite value.
    if (!std::isfinite(value)) return std::nullopt;
    const CodedParamRef ref = decodeParamRef(value);
    // The auto-play group has a size in groupParamCount, yet a reference to it is refused here.
    if (ref.group != kVoiceGroup && ref.group != kMasterGroup) return std::nullopt;
    // Of 50 master parameters, index 49 is the last one accepted.
    if (ref.index < 0 || ref.index >= groupParamCount(ref.group)) return std::nullopt;
    return ref;
}

}  // namespace orvo
