/*
 * Keeps a picture of links, addresses and default routes by replaying raw routing-netlink
 * messages, and decides from it whether the outside network can be reached. apply() walks a buffer
 * record by record, adds or removes entries and reports in its Batch what it met; reachable() then
 * joins the three collections by interface index and address family. Structures are copied out of
 * the buffer after a length check. Nothing here locks, so use of one object from several threads
 * needs outside synchronisation.
 */
#include "platform/linux/NetworkState.h"

#include <linux/if.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cstring>

namespace quellarion::platform {

namespace {

// Netlink pads records and attributes to four bytes, while their length fields leave the padding
// out: 17 becomes 20, 16 stays 16.
constexpr std::size_t align4(std::size_t n) {
    return (n + 3) & ~static_cast<std::size_t>(3);
}

template <class T>
bool readAt(const std::uint8_t* base, std::size_t length, std::size_t offset, T& out) {
    // The offset is compared first because length - offset is unsigned: with length 16 and offset
    // 20 it would wrap to a huge number and let the read through. On false, out is left as it was.
    if (offset > length || length - offset < sizeof(T)) {
        return false;
    }
    std::memcpy(&out, base + offset, sizeof(T));
    return true;
}

// Calls f(type, payload, payloadLength) for each attribute in [begin, end).
template <class F>
void forEachAttribute(const std::uint8_t* base, std::size_t begin, std::size_t end, F f) {
    std::size_t at = begin;
    // rta_len counts the 4-byte header, so an IPv4 address arrives as length 8 and f gets 4 bytes.
    // Rounding up can carry at beyond end when the last attribute has no padding, which is why at
    // < end is tested before the subtraction.
    while (at < end && end - at >= sizeof(rtattr)) {
        rtattr a{};
        std::memcpy(&a, base + at, sizeof a);
        if (a.rta_len < sizeof(rtattr) || a.rta_len > end - at) {
            return;
        }
        f(a.rta_type, base + at + sizeof(rtattr), a.rta_len - sizeof(rtattr));
        at += align4(a.rta_len);
    }
}

std::uint32_t u32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

NetworkState::Batch NetworkState::apply(const void* data, std::size_t length) {
    Batch batch;
    const auto* base = static_cast<const std::uint8_t*>(data);
    std::size_t at = 0;
    while (length - at >= sizeof(nlmsghdr)) {
        nlmsghdr h{};
        std::memcpy(&h, base + at, sizeof h);
        if (h.nlmsg_len < sizeof(nlmsghdr) || h.nlmsg_len > length - at) {
            break;  // a truncated or bogus record ends the buffer
        }
        const std::uint8_t* msg = base + at;
        const std::size_t msgLen = h.nlmsg_len;
        const std::size_t body = align4(sizeof(nlmsghdr));

        switch (h.nlmsg_type) {
            case NLMSG_DONE:
                batch.done = true;
                break;
            case NLMSG_ERROR: {
                nlmsgerr e{};
                // An error code of 0 is a plain acknowledgement. A record too short to hold the
                // code counts as an error.
                if (!readAt(msg, msgLen, body, e) || e.error != 0) {
                    batch.error = true;
                }
                break;
            }
            case RTM_NEWLINK:
            case RTM_DELLINK: {
                ifinfomsg info{};
                if (!readAt(msg, msgLen, body, info)) {
                    break;
                }
                if (h.nlmsg_type == RTM_NEWLINK) {
                    m_links[info.ifi_index] = info.ifi_flags;
                } else {
                    m_links.erase(info.ifi_index);
                    // Addresses of a removed link go with it, so that a later link with the same
                    // index does not inherit them. Routes stay, and reachable() passes over an
                    // interface it no longer finds in m_links.
                    for (auto it = m_addresses.begin(); it != m_addresses.end();) {
                        it = it->index == info.ifi_index ? m_addresses.erase(it) : std::next(it);
                    }
                }
                ++batch.applied;
                break;
            }
            case RTM_NEWADDR:
            case RTM_DELADDR: {
                ifaddrmsg ifa{};
                if (!readAt(msg, msgLen, body, ifa)) {
                    break;
                }
                Address a{static_cast<int>(ifa.ifa_index), ifa.ifa_family, ifa.ifa_scope, {}};
                std::vector<std::uint8_t> local;
                forEachAttribute(msg, body + align4(sizeof ifa), msgLen,
                                 [&](unsigned type, const std::uint8_t* p, std::size_t n) {
                                     if (type == IFA_ADDRESS) {
                                         a.bytes.assign(p, p + n);
                                     } else if (type == IFA_LOCAL) {
                                         local.assign(p, p + n);
                                     }
                                 });
                if (!local.empty()) {
                    a.bytes = local;  // the interface's own address on point-to-point links
                }
                if (h.nlmsg_type == RTM_NEWADDR) {
                    m_addresses.insert(std::move(a));
                } else {
                    m_addresses.erase(a);
                }
                ++batch.applied;
                break;
            }
            case RTM_NEWROUTE:
            case RTM_DELROUTE: {
                rtmsg rt{};
                if (!readAt(msg, msgLen, body, rt)) {
                    break;
                }
                // rtm_table has only eight bits; RTA_TABLE, when present, carries the full number
                // and replaces it.
                unsigned table = rt.rtm_table;
                DefaultRoute route{rt.rtm_family, {}};
                forEachAttribute(
                    msg, body + align4(sizeof rt), msgLen,
                    [&](unsigned type, const std::uint8_t* p, std::size_t n) {
                        if (type == RTA_TABLE && n >= 4) {
                            table = u32(p);
                        } else if (type == RTA_OIF && n >= 4) {
                            route.interfaces.push_back(static_cast<int>(u32(p)));
                        } else if (type == RTA_MULTIPATH) {
                            // A multipath route packs its hops into one attribute, each with its
                            // own length. Two hops of 16 bytes move hop from 0 to 16 to 32 and add
                            // two interfaces.
                            std::size_t hop = 0;
                            while (hop < n && n - hop >= sizeof(rtnexthop)) {
                                rtnexthop nh{};
                                std::memcpy(&nh, p + hop, sizeof nh);
                                if (nh.rtnh_len < sizeof(rtnexthop) || nh.rtnh_len > n - hop) {
                                    break;
                                }
                                route.interfaces.push_back(nh.rtnh_ifindex);
                                hop += align4(nh.rtnh_len);
                            }
                        }
                    });
                ++batch.applied;
                // Only default routes of the main table that carry traffic count.
                if (rt.rtm_dst_len != 0 || table != RT_TABLE_MAIN || rt.rtm_type != RTN_UNICAST) {
                    break;
                }
                if (h.nlmsg_type == RTM_NEWROUTE) {
                    m_routes.insert(std::move(route));
                } else {
                    m_routes.erase(route);
                }
                break;
            }
            default:
                break;
        }
        // The last record may lack padding: with 18 bytes left and msgLen 18, a step of 20 would
        // push at past length and make length - at wrap.
        if (align4(msgLen) > length - at) {
            break;
        }
        at += align4(msgLen);
    }
    return batch;
}

bool NetworkState::reachable() const {
    auto usable = [&](int index, int family) {
        auto link = m_links.find(index);
        if (link == m_links.end()) {
            return false;
        }
        const unsigned flags = link->second;
        if ((flags & IFF_LOOPBACK) || !(flags & IFF_UP) || !(flags & IFF_RUNNING)) {
            return false;
        }
        // The family must match the route's, so an IPv6 default route gains nothing from an IPv4
        // address. Link-scope addresses, such as those in fe80::/10, do not count.
        for (const auto& a : m_addresses) {
            if (a.index == index && a.family == family && a.scope == RT_SCOPE_UNIVERSE) {
                return true;
            }
        }
        return false;
    };
    for (const auto& route : m_routes) {
        // For a route that names no interface, one usable link with an address of its family is
        // enough.
        if (route.interfaces.empty()) {
            for (const auto& [index, flags] : m_links) {
                if (usable(index, route.family)) {
                    return true;
                }
            }
        }
        for (int index : route.interfaces) {
            if (usable(index, route.family)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace quellarion::platform
