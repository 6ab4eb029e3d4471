// Tests of the choice of the address shown for the Wi-Fi exchange, over made-up interfaces.
#include "platform/net/NetworkAddress.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using orvo::InterfaceRecord;

// Feeds made-up interface records to orvo::chooseAddress and checks which one it picks, then asks
// the running machine for its real interfaces and host names. The table test compares only the
// name of the chosen record, so each record in it has a name of its own. The defaults of the
// helper describe a plain virtual interface that is up, and each record names only what differs
// from that. The last test needs a machine with a loopback interface on 127.0.0.1.
InterfaceRecord iface(const std::string& name, const std::string& address, bool wireless = false,
                      bool hasDevice = false, bool bridge = false, bool up = true, bool loopback = false) {
    // The braces fill the record by position, so this order must match InterfaceRecord's members.
    // It is not the order of the parameters, where up and loopback come last because few records
    // change them.
    return InterfaceRecord{name, address, up, loopback, wireless, hasDevice, bridge};
}

TEST(NetworkAddressTest, ChoosesTheWirelessThenDeviceInterface) {
    const InterfaceRecord lo = iface("lo", "127.0.0.1", false, false, false, true, true);
    const InterfaceRecord wlan = iface("wlp2s0", "192.168.1.20", true, true);
    // Wireless and with a device like wlan, so only being down can rule it out.
    const InterfaceRecord wlanDown = iface("wlan1", "192.168.7.2", true, true, false, false);
    const InterfaceRecord eth = iface("enp3s0", "10.0.0.5", false, true);
    const InterfaceRecord eth2 = iface("enp4s0", "10.0.1.5", false, true);
    const InterfaceRecord veth = iface("veth0", "172.17.0.1");
    const InterfaceRecord bridge = iface("br0", "192.168.122.1", false, false, true);
    const InterfaceRecord linkLocal = iface("wlan2", "169.254.3.4", true, true);
    struct Case {
        const char* what;
        std::vector<InterfaceRecord> list;
        std::optional<std::string> chosen;  // the interface's name
    };
    const std::vector<Case> cases = {
        {"nothing at all", {}, std::nullopt},
        {"loopback only", {lo}, std::nullopt},
        {"a wireless interface that is down", {lo, wlanDown}, std::nullopt},
        {"wireless before wired", {lo, eth, wlan}, "wlp2s0"},
        {"wired before virtual", {veth, eth}, "enp3s0"},
        {"the system's order among equals", {eth, eth2}, "enp3s0"},
        {"a bridge comes last", {bridge, veth}, "veth0"},
        {"link-local comes last, even wireless", {linkLocal, bridge, eth}, "enp3s0"},
        {"a bridge when nothing else is up", {lo, bridge, wlanDown}, "br0"},
        {"link-local when nothing else", {linkLocal}, "wlan2"},
        {"an entry without an address", {iface("wlan3", "", true, true), eth}, "enp3s0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto chosen = orvo::chooseAddress(c.list);
        // ASSERT, because the loop dereferences c.chosen as soon as a record was chosen; a
        // mismatch has to stop before that.
        ASSERT_EQ(chosen.has_value(), c.chosen.has_value());
        if (chosen) {
            EXPECT_EQ(chosen->name, *c.chosen);
        }
    }
}

TEST(NetworkAddressTest, TheMachineListsItsLoopbackAddress) {
    const auto list = orvo::listInterfaces();
    const auto lo = std::find_if(list.begin(), list.end(), [](const InterfaceRecord& r) { return r.loopback; });
    // ASSERT, because lo is dereferenced next.
    ASSERT_NE(lo, list.end());
    EXPECT_EQ(lo->address, "127.0.0.1");
    const auto names = orvo::localHostNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "127.0.0.1"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "localhost"), names.end());
}

}  // namespace
