#pragma once
// Which of this computer's addresses a phone on the same local network can
// reach.  Only private addresses are offered: a public address would put the
// ringtone within reach of the whole internet, a loopback address is out of
// a phone's reach, and an IPv6 link-local address needs a zone in the
// address that phones' browsers do not accept.
#include <functional>
#include <string>
#include <vector>

namespace velmora {

struct NetworkAddress {
    std::string interfaceName;  // "wlp2s0"
    std::string address;        // "192.168.1.20", "fd12:3456::1"
    bool ipv6 = false;
    bool wireless = false;
};

// Every address of every interface that is up, loopback included, in the
// system's order.
std::vector<NetworkAddress> InterfaceAddresses();

// The ranges taken as local networks: 10.0.0.0/8, 172.16.0.0/12,
// 192.168.0.0/16 and fc00::/7, and the ranges listed (CIDR, separated by
// spaces or commas) in the environment value VELMORA_SHARE_NETWORKS, for a
// network that numbers itself from other ranges.
std::vector<std::string> LocalNetworkRanges();

// Whether `address` lies in one of `ranges` (CIDR texts; bad ones are
// ignored).
bool InRanges(const std::string& address, const std::vector<std::string>& ranges);

using AddressFilter = std::function<bool(const NetworkAddress&)>;

// The addresses to offer: of those `accept` takes, one per interface, an
// IPv4 address before an IPv6 one; interfaces in the order given.
std::vector<NetworkAddress> PickShareAddresses(const std::vector<NetworkAddress>& all, const AddressFilter& accept);

// The filter the program uses: within LocalNetworkRanges(), on neither the
// loopback interface nor a bridge for containers or virtual machines.
AddressFilter LocalNetworkFilter();

}  // namespace velmora
