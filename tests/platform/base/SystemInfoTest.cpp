// Tests of the system information: CPU clock and memory read from a fake kernel tree, uname.
#include "platform/base/SystemInfo.h"

#include "support/PlatformTestSupport.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace {

using orvo::CpuSpeedSource;
using orvo::test::ScopedEnv;
using orvo::test::TempDir;
namespace fs = std::filesystem;
using namespace std::string_literals;

constexpr const char* kCpufreqPath = "sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq";
constexpr const char* kCpuinfoPath = "proc/cpuinfo";
constexpr const char* kMeminfoPath = "proc/meminfo";

// A root folder standing in for "/", holding only the files a case writes.
class FakeRoot {
public:
    void write(const std::string& relative, const std::string& text) {
        const fs::path path = fs::path(dir_.path()) / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    orvo::SystemInfo info() const { return orvo::SystemInfo(dir_.path()); }

private:
    TempDir dir_;
};

std::string cpuinfoWith(const std::vector<std::string>& mhzValues) {
    std::string text;
    for (size_t i = 0; i < mhzValues.size(); ++i) {
        text += "processor\t: " + std::to_string(i) + "\nmodel name\t: Test CPU\ncpu MHz\t\t: " + mhzValues[i] +
                "\ncache size\t: 512 KB\n\n";
    }
    return text;
}

struct CpuCase {
    const char* name;
    std::optional<std::string> cpufreq;  // none: the file is missing
    std::optional<std::string> cpuinfo;
    std::optional<uint32_t> overrideMhz;
    std::optional<uint32_t> wantMhz;
    CpuSpeedSource wantSource;
};

TEST(SystemInfoTest, CpuSpeedComesFromTheFirstSourceThatSaysSomething) {
    const std::string threeCores = cpuinfoWith({"800.000", "4712.635", "3600.049"});
    const CpuCase cases[] = {
        // 4.3 GHz and more in Hz overflow a 4-byte integer; in kHz they must come out whole.
        {"cpufreq 4.3 GHz", "4300000\n", threeCores, std::nullopt, 4300, CpuSpeedSource::Cpufreq},
        {"cpufreq 5.2 GHz", "5200000\n", std::nullopt, std::nullopt, 5200, CpuSpeedSource::Cpufreq},
        {"cpufreq rounds kHz", "2399500", std::nullopt, std::nullopt, 2400, CpuSpeedSource::Cpufreq},
        {"cpuinfo takes the fastest core", std::nullopt, threeCores, std::nullopt, 4713, CpuSpeedSource::Cpuinfo},
        {"cpuinfo whole MHz", std::nullopt, cpuinfoWith({"1200", "1000"}), std::nullopt, 1200, CpuSpeedSource::Cpuinfo},
        {"garbage cpufreq falls to cpuinfo", "fast\n", threeCores, std::nullopt, 4713, CpuSpeedSource::Cpuinfo},
        {"empty cpufreq falls to cpuinfo", "", threeCores, std::nullopt, 4713, CpuSpeedSource::Cpuinfo},
        {"zero cpufreq falls to cpuinfo", "0\n", threeCores, std::nullopt, 4713, CpuSpeedSource::Cpuinfo},
        {"malformed lines are skipped", std::nullopt,
         cpuinfoWith({"-5", "1e9", "12.3.4", "", "99999999999999999999999", "2000.4"}), std::nullopt, 2000,
         CpuSpeedSource::Cpuinfo},
        {"both missing", std::nullopt, std::nullopt, std::nullopt, std::nullopt, CpuSpeedSource::Unknown},
        {"both garbage", "\xff\xfe garbage", "no colon here\n\0\0\0:::\ncpu MHz :\n"s, std::nullopt, std::nullopt,
         CpuSpeedSource::Unknown},
        {"huge cpufreq", "18446744073709551616\n", std::nullopt, std::nullopt, std::nullopt, CpuSpeedSource::Unknown},
        {"beyond 1 THz", "1000000001", cpuinfoWith({"1000001"}), std::nullopt, std::nullopt, CpuSpeedSource::Unknown},
        {"empty files", "", "", std::nullopt, std::nullopt, CpuSpeedSource::Unknown},
        {"override wins over cpufreq", "5200000\n", threeCores, 600, 600, CpuSpeedSource::Override},
        {"override wins when nothing is known", std::nullopt, std::nullopt, 0, 0, CpuSpeedSource::Override},
    };
    for (const CpuCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRoot root;
        if (c.cpufreq) root.write(kCpufreqPath, *c.cpufreq);
        if (c.cpuinfo) root.write(kCpuinfoPath, *c.cpuinfo);
        const orvo::CpuSpeed speed = root.info().cpuSpeed(c.overrideMhz);
        EXPECT_EQ(speed.mhz, c.wantMhz);
        EXPECT_EQ(speed.source, c.wantSource) << orvo::cpuSpeedSourceName(speed.source);
    }
}

TEST(SystemInfoTest, ParsesAGivenClockStrictly) {
    const std::pair<const char*, std::optional<uint32_t>> cases[] = {
        {"1000", 1000},  {" 2400\n", 2400}, {"0", 0},           {"1000000", 1'000'000},
        {"1000001", {}}, {"", {}},          {"abc", {}},        {"-1", {}},
        {"12abc", {}},   {"1.5", {}},       {"4294967296", {}}, {"99999999999999999999999", {}},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(orvo::parseCpuMhz(text), want) << '"' << text << '"';
}

TEST(SystemInfoTest, EnvironmentOverrideIsReadSeparately) {
    ScopedEnv env;
    env.set("ORVO_CPU_MHZ", "750");
    EXPECT_EQ(orvo::cpuMhzFromEnvironment(), 750u);
    env.set("ORVO_CPU_MHZ", "fast");
    EXPECT_EQ(orvo::cpuMhzFromEnvironment(), std::nullopt);
    env.set("ORVO_CPU_MHZ", std::nullopt);
    EXPECT_EQ(orvo::cpuMhzFromEnvironment(), std::nullopt);
}

TEST(SystemInfoTest, MemoryComesFromMemTotal) {
    const std::pair<const char*, std::optional<int64_t>> cases[] = {
        {"MemTotal:       16318464 kB\nMemFree:         1000000 kB\n", int64_t{16318464} * 1024},
        // Above 4 GiB in bytes and above 2^31 kB: 64-bit all the way.
        {"MemFree: 1 kB\nMemTotal: 4294967296 kB\n", int64_t{4294967296} * 1024},
        {"MemTotal: 99999999999999999999 kB\n", std::nullopt},
        {"MemTotal: 9007199254740993 kB\n", std::nullopt},  // fits 64 bits in kB, not in bytes
        {"MemTotal: lots kB\n", std::nullopt},
        {"MemTotal: 1024 MB\n", std::nullopt},
        {"MemTotal: 0 kB\n", std::nullopt},
        {"", std::nullopt},
        {"garbage\xff", std::nullopt},
    };
    for (const auto& [text, want] : cases) {
        SCOPED_TRACE(text);
        FakeRoot root;
        root.write(kMeminfoPath, text);
        EXPECT_EQ(root.info().physicalMemoryBytes(), want);
    }
}

TEST(SystemInfoTest, MissingMeminfoUnderAFakeRootIsUnknown) {
    FakeRoot root;
    EXPECT_EQ(root.info().physicalMemoryBytes(), std::nullopt);
}

TEST(SystemInfoTest, RealMachineAnswers) {
    const orvo::SystemInfo info;
    EXPECT_FALSE(info.machine().empty());
    EXPECT_FALSE(info.release().empty());
    const std::optional<int64_t> bytes = info.physicalMemoryBytes();
    ASSERT_TRUE(bytes.has_value());
    EXPECT_GT(*bytes, int64_t{64} << 20);
}

}  // namespace
