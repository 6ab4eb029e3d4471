// The device tiers: the choice of a row of kDeviceTiers from the model, the clock and the tablet flag.
#include "host/audio/DeviceTier.h"

namespace orvo {

namespace {

constexpr std::string_view kFastPhonePrefix = "iPhone3";
constexpr std::string_view kTabletPrefix = "iPad";

}  // namespace

TierChoice chooseTier(std::string_view model, std::optional<uint32_t> cpuMhz, bool tablet) {
    uint32_t cpuSpeed = cpuMhz.value_or(kFastCpuMhz);
    if (model.starts_with(kFastPhonePrefix)) {
        cpuSpeed = kFastCpuMhz;
    } else if (model.starts_with(kTabletPrefix)) {
        cpuSpeed = kFastCpuMhz;
        tablet = true;
    }
    for (const DeviceTier& row : kDeviceTiers) {
        if (cpuSpeed >= row.minCpuMhz && (!row.tabletOnly || tablet)) return {&row, cpuSpeed, tablet};
    }
    // The last row's minimum is 0, so the scan always ends above.
    return {&kDeviceTiers.back(), cpuSpeed, tablet};
}

const DeviceTier* tierWithVoices(int32_t voices) {
    for (const DeviceTier& row : kDeviceTiers) {
        if (!row.tabletOnly && row.maxVoicesActive == voices) return &row;
    }
    return nullptr;
}

}  // namespace orvo
