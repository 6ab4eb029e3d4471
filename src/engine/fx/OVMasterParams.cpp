// The master parameter table and its group definer.
#include "engine/fx/OVMasterParams.h"

#include <iterator>

#include "engine/fx/Delay.h"

namespace orvo {

namespace {

// The table's rows name these three aliases in their last column, so they must be in scope before
// the expansion into kTable; the enum expansion in the header does without them.
constexpr AudioParamDisplayFunction kDefault = AudioParamDefaultDisplayFunction;
constexpr AudioParamDisplayFunction kOnOff = OnOffDisplayFunction;
constexpr AudioParamDisplayFunction kSync = DelaySyncDisplayFunction;

constexpr AudioParamSpec kTable[] = {OV_MASTER_PARAM_TABLE(ORVO_PARAM_ROW)};
static_assert(std::size(kTable) == kMasterParamCount && isWellFormedParamTable(kTable),
              "every row of the master table sits at its own index under its own key");

}  // namespace

// The reference points into a constant table of static storage, so callers may keep it.
const AudioParamSpec& masterParamSpec(int32_t idx) {
    ORVO_ASSERT(idx >= 0 && idx < kMasterParamCount);
    return kTable[idx];
}

void defineOVMasterParamGroup(AudioParamGroup& group) {
    defineParamGroup(group, "OVMasterParamGroup", kTable, kMasterParamCount);
}

}  // namespace orvo
