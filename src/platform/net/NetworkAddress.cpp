// The machine's IPv4 addresses from getifaddrs, and the choice of the one to show.
#include "platform/net/NetworkAddress.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

namespace orvo {
namespace {

// Gathers the machine's IPv4 addresses and uses them in two ways: to pick the one to show and to
// list the names this host answers to. The kind of an interface is read from which entries exist
// under /sys/class/net and is kept as flags in its record. The choice then works on those records
// alone, through a rank computed from the flags, so it makes no system calls.
bool sysEntryExists(const std::string& interface, const char* entry) {
    struct stat info = {};
    return ::stat(("/sys/class/net/" + interface + "/" + entry).c_str(), &info) == 0;
}

// Lower ranks are preferred.
int rankOf(const InterfaceRecord& record) {
    // Tested first, so a wireless interface with a link-local 169.254 address still ranks last.
    if (record.bridge || record.address.rfind("169.254.", 0) == 0) return 3;
    if (record.wireless) return 0;
    if (record.hasDevice) return 1;
    return 2;
}

}  // namespace

std::vector<InterfaceRecord> listInterfaces() {
    std::vector<InterfaceRecord> records;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return records;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // An interface without an address has a null ifa_addr, so that test precedes the family.
        // One with two IPv4 addresses yields two records.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET || entry->ifa_name == nullptr) continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) == nullptr) continue;
        InterfaceRecord record;
        record.name = entry->ifa_name;
        record.address = text;
        // IFF_UP means enabled and IFF_RUNNING operational; both are required.
        record.up = (entry->ifa_flags & IFF_UP) != 0 && (entry->ifa_flags & IFF_RUNNING) != 0;
        record.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        // An alias "eth0:1" shares its interface's entries.
        const std::string base = record.name.substr(0, record.name.find(':'));
        record.wireless = sysEntryExists(base, "wireless");
        record.hasDevice = sysEntryExists(base, "device");
        record.bridge = sysEntryExists(base, "bridge");
        records.push_back(std::move(record));
    }
    ::freeifaddrs(list);
    return records;
}

std::optional<InterfaceRecord> chooseAddress(const std::vector<InterfaceRecord>& interfaces) {
    const InterfaceRecord* best = nullptr;
    for (const InterfaceRecord& record : interfaces) {
        if (!record.up || record.loopback || record.address.empty()) continue;
        // The strict comparison keeps the earlier of equals: ranks 1, 0, 0 select the second
        // record.
        if (best == nullptr || rankOf(record) < rankOf(*best)) best = &record;
    }
    if (best == nullptr) return std::nullopt;
    return *best;
}

std::vector<std::string> localHostNames() {
    std::vector<std::string> names = {"localhost"};
    for (const InterfaceRecord& record : listInterfaces()) {
        // Loopback addresses and those of inactive interfaces are included; repeated ones are
        // added once.
        if (std::find(names.begin(), names.end(), record.address) == names.end()) names.push_back(record.address);
    }
    char host[HOST_NAME_MAX + 1] = {};
    // Passing one byte less keeps the final zero, since gethostname may leave a truncated name
    // unterminated.
    if (::gethostname(host, sizeof host - 1) == 0 && host[0] != 0) names.push_back(std::string(host) + ".local");
    return names;
}

}  // namespace orvo
