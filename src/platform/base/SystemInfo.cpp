// The machine's name, release, CPU clock and memory from uname, sysfs, procfs and sysconf.
#include "platform/base/SystemInfo.h"

#include "platform/base/FileUtil.h"

#include <charconv>
#include <cstdlib>
#include <sys/utsname.h>
#include <unistd.h>

namespace orvo {
namespace {

// /proc/cpuinfo holds a block per logical CPU, a few kB each; this leaves room for big servers.
constexpr int64_t kMaxProcFileBytes = int64_t{8} << 20;
constexpr uint64_t kKhzPerMhz = 1000;
constexpr int64_t kBytesPerKb = 1024;  // meminfo's "kB" are KiB

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Decimal digits only, fitting 64 bits.
std::optional<uint64_t> parseDigits(std::string_view text) {
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// "1234.567" rounded to whole units; digits with at most one '.' and no sign.
std::optional<uint64_t> parseRoundedDecimal(std::string_view text) {
    const size_t dot = text.find('.');
    const std::optional<uint64_t> whole = parseDigits(text.substr(0, dot));
    if (!whole) return std::nullopt;
    if (dot == std::string_view::npos) return whole;
    const std::string_view fraction = text.substr(dot + 1);
    for (const char c : fraction) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    const bool roundUp = !fraction.empty() && fraction.front() >= '5';
    if (roundUp && *whole == UINT64_MAX) return std::nullopt;
    return *whole + (roundUp ? 1 : 0);
}

// Calls visit(key, value) for each "key : value" line of text, both trimmed.
template <typename Visit>
void forEachKeyValue(std::string_view text, Visit visit) {
    while (!text.empty()) {
        const size_t newline = text.find('\n');
        const std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        const size_t colon = line.find(':');
        if (colon != std::string_view::npos) visit(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
}

// A clock of 1 to kMaxCpuMhz MHz; a 0 means the system does not know it.
std::optional<uint32_t> plausibleMhz(uint64_t mhz) {
    if (mhz == 0 || mhz > kMaxCpuMhz) return std::nullopt;
    return static_cast<uint32_t>(mhz);
}

std::optional<int64_t> sysconfMemoryBytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0 || pages > INT64_MAX / pageSize) return std::nullopt;
    return static_cast<int64_t>(pages) * pageSize;
}

}  // namespace

std::string_view cpuSpeedSourceName(CpuSpeedSource source) {
    switch (source) {
        case CpuSpeedSource::Override: return "override";
        case CpuSpeedSource::Cpufreq: return "cpufreq";
        case CpuSpeedSource::Cpuinfo: return "cpuinfo";
        case CpuSpeedSource::Unknown: break;
    }
    return "unknown";
}

std::optional<uint32_t> parseCpuMhz(std::string_view text) {
    const std::optional<uint64_t> mhz = parseDigits(trim(text));
    if (!mhz || *mhz > kMaxCpuMhz) return std::nullopt;
    return static_cast<uint32_t>(*mhz);
}

std::optional<uint32_t> cpuMhzFromEnvironment() {
    const char* value = std::getenv("ORVO_CPU_MHZ");
    if (value == nullptr) return std::nullopt;
    return parseCpuMhz(value);
}

SystemInfo::SystemInfo(std::string root) : root_(std::move(root)) {
    // Kept without its trailing '/', so "/" becomes "" and paths join as root_ + "/proc/...".
    while (!root_.empty() && root_.back() == '/') root_.pop_back();
}

std::string SystemInfo::machine() const {
    utsname names{};
    return ::uname(&names) == 0 ? std::string(names.machine) : std::string();
}

std::string SystemInfo::release() const {
    utsname names{};
    return ::uname(&names) == 0 ? std::string(names.release) : std::string();
}

CpuSpeed SystemInfo::cpuSpeed(std::optional<uint32_t> overrideMhz) const {
    if (overrideMhz) return {overrideMhz, CpuSpeedSource::Override};
    if (const std::optional<uint32_t> mhz = cpufreqMhz()) return {mhz, CpuSpeedSource::Cpufreq};
    if (const std::optional<uint32_t> mhz = cpuinfoMhz()) return {mhz, CpuSpeedSource::Cpuinfo};
    return {std::nullopt, CpuSpeedSource::Unknown};
}

std::optional<int64_t> SystemInfo::physicalMemoryBytes() const {
    std::optional<int64_t> bytes;
    if (const std::optional<std::string> text = readUnderRoot("/proc/meminfo")) {
        forEachKeyValue(*text, [&](std::string_view key, std::string_view value) {
            if (key != "MemTotal" || bytes) return;
            const size_t space = value.find(' ');
            if (space == std::string_view::npos || trim(value.substr(space)) != "kB") return;
            const std::optional<uint64_t> kb = parseDigits(value.substr(0, space));
            if (kb && *kb > 0 && *kb <= static_cast<uint64_t>(INT64_MAX / kBytesPerKb)) {
                bytes = static_cast<int64_t>(*kb) * kBytesPerKb;
            }
        });
    }
    // sysconf describes this machine, not a fake tree.
    if (!bytes && root_.empty()) bytes = sysconfMemoryBytes();
    return bytes;
}

std::optional<std::string> SystemInfo::readUnderRoot(std::string_view path) const {
    return readWholeFile(root_ + std::string(path), kMaxProcFileBytes);
}

std::optional<uint32_t> SystemInfo::cpufreqMhz() const {
    // The highest clock the kernel allows cpu0, in kHz; read in 64 bits as clocks pass 4.29 GHz.
    const std::optional<std::string> text = readUnderRoot("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq");
    if (!text) return std::nullopt;
    const std::optional<uint64_t> khz = parseDigits(trim(*text));
    if (!khz || *khz > uint64_t{kMaxCpuMhz} * kKhzPerMhz) return std::nullopt;
    return plausibleMhz((*khz + kKhzPerMhz / 2) / kKhzPerMhz);
}

std::optional<uint32_t> SystemInfo::cpuinfoMhz() const {
    // One "cpu MHz : 3400.000" line per logical CPU (x86); cores may differ, so take the fastest.
    const std::optional<std::string> text = readUnderRoot("/proc/cpuinfo");
    if (!text) return std::nullopt;
    std::optional<uint32_t> highest;
    forEachKeyValue(*text, [&](std::string_view key, std::string_view value) {
        if (key != "cpu MHz") return;
        const std::optional<uint64_t> rounded = parseRoundedDecimal(value);
        if (!rounded) return;
        const std::optional<uint32_t> mhz = plausibleMhz(*rounded);
        if (mhz && (!highest || *mhz > *highest)) highest = mhz;
    });
    return highest;
}

}  // namespace orvo
