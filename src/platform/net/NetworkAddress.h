// The machine's IPv4 addresses, and the one to show the user for the Wi-Fi exchange.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvo {

// One IPv4 address of a network interface, with what the choice weighs.
struct InterfaceRecord {
    std::string name;     // "wlp2s0"
    std::string address;  // dotted quad, "192.168.1.20"
    bool up = false;
    bool loopback = false;
    bool wireless = false;   // /sys/class/net/<name>/wireless exists
    bool hasDevice = false;  // /sys/class/net/<name>/device exists (hardware, not virtual)
    bool bridge = false;     // /sys/class/net/<name>/bridge exists
};

// The IPv4 addresses of the machine's interfaces (getifaddrs), in the order the system lists
// them, with their kinds read from /sys/class/net.
std::vector<InterfaceRecord> listInterfaces();

// The address a browser on the local network should use: of the interfaces that are up, not
// loopback, a wireless one first, then one with a device, then the other virtual ones, and
// link-local addresses (169.254/16) and bridges last; the system's order among equals. None
// when no interface qualifies: the Wi-Fi is not reachable.
std::optional<InterfaceRecord> chooseAddress(const std::vector<InterfaceRecord>& interfaces);

// The text the user is shown when chooseAddress finds nothing.
inline constexpr const char* kWifiNotReachable = "WiFi not reachable!";

// The names a request's Host may carry for this machine: every address of listInterfaces()
// (loopback included), "localhost", and the host name with ".local".
std::vector<std::string> localHostNames();

}  // namespace orvo
