// The device tiers: how many voices, which event raster and load control a machine of a given
// clock gets, chosen once at start-up by the application and by `--tier` in the offline renderer.
//
// How it works: the probe gives a device model, the CPU clock in MHz (none when the system does
// not say) and whether the device is a tablet. Two model families count as fast whatever their
// clock: "iPhone3..." and "iPad..." (the latter also a tablet). On Linux the probe passes the
// kernel's machine name (uname's "x86_64", "aarch64", ...), which matches neither family, so the
// clock alone decides. An unknown clock counts as fast (kFastCpuMhz): a machine too slow for ten
// voices says its clock, and a missing cpufreq must not cost a desktop its polyphony. The rows
// of kDeviceTiers are scanned fastest first; the first whose minimum clock is reached and whose
// tablet condition holds is the tier.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace orvo {

// The values a tier gives the audio host, the rack and the MIDI handler.
struct DeviceTier {
    uint32_t minCpuMhz;          // the lowest clock of the tier
    bool tabletOnly;             // the row holds only for tablets
    int32_t maxVoicesActive;     // the rack's active voices
    int32_t eventRaster;         // frames between two control and event steps of the engine
    int32_t maxVoicesInRelease;  // the rack's voices in release
    bool loadControl;            // the audio host's load control
    int32_t midiLoopWorkCycles;  // render calls between two applications of queued MIDI values
};

// The clock stored for the fast model families and for an unknown clock, MHz.
inline constexpr uint32_t kFastCpuMhz = 1000;

// Fastest first; the last row takes every clock.
inline constexpr std::array<DeviceTier, 5> kDeviceTiers{{
    {1000, true, 8, 256, 4, false, 1},
    {1000, false, 10, 256, 4, false, 1},
    {600, false, 8, 128, 4, false, 5},
    {530, false, 6, 256, 4, true, 5},
    {0, false, 4, 256, 2, false, 5},
}};

struct TierChoice {
    const DeviceTier* tier;  // a row of kDeviceTiers
    uint32_t cpuSpeed;       // MHz: kFastCpuMhz for the fast families and an unknown clock
    bool tablet;             // the device counts as a tablet
};

// The tier of a device: its model (uname's machine name on Linux), its clock in MHz when known,
// and whether it is a tablet.
TierChoice chooseTier(std::string_view model, std::optional<uint32_t> cpuMhz, bool tablet);

// The non-tablet row with the given active voices (4, 6, 8 or 10); none for other counts. The
// offline renderer's `--tier N` names its tier so.
const DeviceTier* tierWithVoices(int32_t voices);

}  // namespace orvo
