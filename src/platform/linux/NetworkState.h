#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <tuple>
#include <vector>

namespace quellarion::platform {

// What the kernel's routing netlink tells about the network: interfaces with
// their flags, addresses and default routes, built from RTM_NEWLINK/DELLINK,
// RTM_NEWADDR/DELADDR and RTM_NEWROUTE/DELROUTE messages. Messages are read
// defensively: a record that is short or malformed is skipped, never read past
// its end.
class NetworkState {
  public:
    struct Address {
        int index;
        int family;
        unsigned scope;
        std::vector<std::uint8_t> bytes;
        bool operator<(const Address& o) const {
            return std::tie(index, family, scope, bytes) <
                   std::tie(o.index, o.family, o.scope, o.bytes);
        }
    };
    struct DefaultRoute {
        int family;
        std::vector<int> interfaces;  // empty: the route names none
        bool operator<(const DefaultRoute& o) const {
            return std::tie(family, interfaces) < std::tie(o.family, o.interfaces);
        }
    };
    struct Batch {
        bool done = false;   // NLMSG_DONE seen (end of a dump)
        bool error = false;  // NLMSG_ERROR with a non-zero code seen
        std::size_t applied = 0;
    };

    // Applies every netlink message in the buffer.
    Batch apply(const void* data, std::size_t length);

    // Some interface other than the loopback is up with a carrier and a global
    // address, and a default route of the same address family leaves through it.
    bool reachable() const;

    const std::map<int, unsigned>& links() const { return m_links; }
    const std::set<Address>& addresses() const { return m_addresses; }
    const std::set<DefaultRoute>& defaultRoutes() const { return m_routes; }

  private:
    std::map<int, unsigned> m_links;  // index -> IFF_* flags
    std::set<Address> m_addresses;
    std::set<DefaultRoute> m_routes;
};

}  // namespace quellarion::platform
