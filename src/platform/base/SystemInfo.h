// The machine the application runs on: its name and kernel release, CPU clock and memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvo {

// Where a CPU clock came from, so the log can tell a measured value from a given one.
enum class CpuSpeedSource { Override, Cpufreq, Cpuinfo, Unknown };

// "override", "cpufreq", "cpuinfo" or "unknown".
std::string_view cpuSpeedSourceName(CpuSpeedSource source);

struct CpuSpeed {
    std::optional<uint32_t> mhz;  // none when the system does not say (source Unknown)
    CpuSpeedSource source = CpuSpeedSource::Unknown;
};

// The highest clock taken as real; larger values in a file or an override are malformed.
inline constexpr uint32_t kMaxCpuMhz = 1'000'000;  // 1 THz

// A CPU clock in whole MHz written as decimal digits (surrounding blanks allowed), 0 to
// kMaxCpuMhz; none for anything else. Parses `--cpu-mhz N` and ORVO_CPU_MHZ alike.
std::optional<uint32_t> parseCpuMhz(std::string_view text);

// The clock the environment variable ORVO_CPU_MHZ gives; none when it is unset or malformed.
std::optional<uint32_t> cpuMhzFromEnvironment();

// Reads the CPU clock and the memory from the files of the kernel under a root folder: "/" in
// the program, a fake tree in tests. Every file is read on each call; a missing, empty or
// malformed file counts as the system not saying, never as 0.
class SystemInfo {
public:
    explicit SystemInfo(std::string root = "/");

    // The hardware name and the kernel release as uname reports them (not read under root).
    std::string machine() const;
    std::string release() const;

    // overrideMhz when given; else cpu0's cpufreq cpuinfo_max_freq (kHz, rounded to MHz); when
    // that says nothing, the highest "cpu MHz" line of /proc/cpuinfo (rounded); else unknown.
    CpuSpeed cpuSpeed(std::optional<uint32_t> overrideMhz) const;

    // MemTotal of /proc/meminfo; for the real root, sysconf's page count when that file says
    // nothing. None when neither tells.
    std::optional<int64_t> physicalMemoryBytes() const;

private:
    std::optional<std::string> readUnderRoot(std::string_view path) const;
    std::optional<uint32_t> cpufreqMhz() const;
    std::optional<uint32_t> cpuinfoMhz() const;

    std::string root_;
};

}  // namespace orvo
