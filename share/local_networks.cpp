/*
 * Lists the addresses of this computer's interfaces and narrows them to those worth offering to a
 * phone. The filter judges a single address by interface name, loopback and address range; the
 * picking step applies it to a list and keeps one address per interface. The steps share no state,
 * so any list or filter can be passed in.
 */
#include "share/local_networks.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <sys/stat.h>

#include <gio/gio.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace velmora {

std::vector<NetworkAddress> InterfaceAddresses() {
    std::vector<NetworkAddress> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        // An interface without an address has a null pointer here, so this test must precede the
        // family lookup.
        if (!i->ifa_addr || !(i->ifa_flags & IFF_UP)) continue;
        const int family = i->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        char text[INET6_ADDRSTRLEN] = {};
        // The raw address sits at a different offset in each family's structure, and inet_ntop
        // needs a pointer to it, not to the whole structure.
        const void* raw = family == AF_INET
                              ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr)
                              : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(i->ifa_addr)->sin6_addr);
        if (!inet_ntop(family, raw, text, sizeof text)) continue;
        NetworkAddress a;
        a.interfaceName = i->ifa_name ? i->ifa_name : "";
        a.address = text;
        a.ipv6 = family == AF_INET6;
        struct stat st{};
        // Linux shows this sysfs entry for wireless interfaces. The slash test keeps the name a
        // single path component.
        a.wireless = !a.interfaceName.empty() && a.interfaceName.find('/') == std::string::npos &&
                     stat(("/sys/class/net/" + a.interfaceName + "/wireless").c_str(), &st) == 0;
        out.push_back(std::move(a));
    }
    freeifaddrs(list);
    return out;
}

std::vector<std::string> LocalNetworkRanges() {
    std::vector<std::string> ranges{"10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16", "fc00::/7"};
    if (const char* extra = std::getenv("VELMORA_SHARE_NETWORKS")) {
        std::string word;
        for (const char* p = extra;; ++p) {
            // The terminating zero counts as a separator, so the last word is stored before the
            // loop ends. In "a, b" the space after the comma meets an empty word, which is
            // skipped.
            if (*p == '\0' || *p == ' ' || *p == ',' || *p == '\t') {
                if (!word.empty()) ranges.push_back(word);
                word.clear();
                if (*p == '\0') break;
            } else {
                word += *p;
            }
        }
    }
    return ranges;
}

bool InRanges(const std::string& address, const std::vector<std::string>& ranges) {
    GInetAddress* a = g_inet_address_new_from_string(address.c_str());
    if (!a) return false;
    bool found = false;
    for (const std::string& r : ranges) {
        GInetAddressMask* mask = g_inet_address_mask_new_from_string(r.c_str(), nullptr);
        if (!mask) continue;
        // A mask of the other address family simply does not match, so IPv4 and IPv6 ranges can
        // share one list.
        found = g_inet_address_mask_matches(mask, a);
        g_object_unref(mask);
        if (found) break;
    }
    g_object_unref(a);
    return found;
}

std::vector<NetworkAddress> PickShareAddresses(const std::vector<NetworkAddress>& all, const AddressFilter& accept) {
    std::vector<NetworkAddress> picked;
    for (const NetworkAddress& a : all) {
        if (!accept(a)) continue;
        auto same = std::find_if(picked.begin(), picked.end(),
                                 [&](const NetworkAddress& p) { return p.interfaceName == a.interfaceName; });
        // The first accepted address claims the interface's place, and only an IPv4 address may
        // replace an IPv6 one. Given IPv6, IPv4, IPv4 on one interface, the second is kept in the
        // first one's position and the third is dropped.
        if (same == picked.end()) picked.push_back(a);
        else if (same->ipv6 && !a.ipv6) *same = a;
    }
    return picked;
}

AddressFilter LocalNetworkFilter() {
    std::vector<std::string> ranges = LocalNetworkRanges();
    // The ranges are captured by copy, so the filter outlives this call, and later changes to the
    // environment do not affect it.
    return [ranges](const NetworkAddress& a) {
        if (a.interfaceName == "lo") return false;
        // Bridges of containers and virtual machines on this computer: no
        // phone is on them.
        for (const char* local : {"docker", "br-", "virbr", "veth", "lxcbr", "podman", "cni"})
            if (a.interfaceName.rfind(local, 0) == 0) return false;
        GInetAddress* ia = g_inet_address_new_from_string(a.address.c_str());
        if (!ia) return false;
        // Tested apart from the name "lo", because a loopback address can sit on another interface
        // and an extra range could cover it.
        const bool loopback = g_inet_address_get_is_loopback(ia);
        g_object_unref(ia);
        return !loopback && InRanges(a.address, ranges);
    };
}

}  // namespace velmora
