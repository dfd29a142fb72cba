#include "platform/Reachability.h"

#include <gtest/gtest.h>
#include <linux/if.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/NetlinkReachability.h"
#include "platform/linux/NetworkState.h"
#include "platform/sim/SimulatedReachability.h"
#include "support/ScopedRuntime.h"

namespace quellarion::platform {
namespace {

using namespace std::chrono_literals;

// ------------------------------------------------------------- simulated

struct Step {
    enum Kind { Set, Start, Stop, FailNextStart, Drain } kind;
    // Read for Set alone; the other kinds leave it at its default, so a script can write
    // {Step::Start}.
    bool value = false;
};

// One script and what must have been heard once the queue is empty. The runner drains after the
// last step, so a script needs a Drain of its own only where callbacks must run between two steps.
struct ScriptCase {
    const char* name;
    std::vector<Step> steps;
    std::string heard;  // "R" per onReachable, "U" per onUnreachable, in order
    bool reachableAfter;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ScriptCase; a failing case then prints its name instead of raw bytes.
void PrintTo(const ScriptCase& c, std::ostream* os) {
    *os << c.name;
}

class SimulatedReachabilityScript : public ::testing::TestWithParam<ScriptCase> {};

// Plays the steps against a layer that starts out reachable. Callbacks append to one string, so
// both their number and their order are compared.
TEST_P(SimulatedReachabilityScript, PostsOneCallbackPerChangeWhileStarted) {
    testing::ScopedRuntime rt;
    auto layer = rt.runtime().layer<Reachability>();
    // The layer is looked up by its interface; the cast proves that the scoped runtime supplied
    // the simulated one, whose setReachable and failNextStart the steps need.
    auto* sim = dynamic_cast<SimulatedReachability*>(layer.get());
    ASSERT_NE(sim, nullptr);
    EXPECT_TRUE(sim->isReachable());

    std::string heard;
    for (const auto& step : GetParam().steps) {
        switch (step.kind) {
            case Step::Set: {
                // A copy taken before the change: a callback run directly by setReachable would
                // lengthen the string at once, while a posted one leaves it alone until a drain.
                const auto before = heard;
                sim->setReachable(step.value);
                EXPECT_EQ(heard, before) << "ran inside the caller's stack";
                break;
            }
            case Step::Start:
                sim->start([&] { heard += "R"; }, [&] { heard += "U"; });
                break;
            case Step::Stop:
                sim->stop();
                break;
            case Step::FailNextStart:
                sim->failNextStart();
                break;
            case Step::Drain:
                rt.drain();
                break;
        }
    }
    // Runs what the last steps posted. In "changesAreHeard" the R comes from here, after the
    // script's own Drain gave the U.
    rt.drain();
    EXPECT_EQ(heard, GetParam().heard);
    EXPECT_EQ(sim->isReachable(), GetParam().reachableAfter);
}

// Traces of the less obvious rows: from reachable, setting true, false, false changes the verdict
// once and gives "U". A change made before Start is not reported later, though the verdict stays
// false. A change posted but not yet run when Stop comes is dropped, yet isReachable still reads
// false. After a failed Start the later Set makes the verdict true again without any callback,
// since nothing is watching.
INSTANTIATE_TEST_SUITE_P(
    Scripts, SimulatedReachabilityScript,
    ::testing::Values(
        ScriptCase{"changesAreHeard",
                   {{Step::Start}, {Step::Set, false}, {Step::Drain}, {Step::Set, true}},
                   "UR",
                   true},
        ScriptCase{"theVerdictInForceIsNotRepeated",
                   {{Step::Start}, {Step::Set, true}, {Step::Set, false}, {Step::Set, false}},
                   "U",
                   false},
        ScriptCase{"nothingBeforeStart", {{Step::Set, false}, {Step::Start}}, "", false},
        ScriptCase{"nothingAfterStop",
                   {{Step::Start}, {Step::Stop}, {Step::Set, false}, {Step::Set, true}},
                   "",
                   true},
        ScriptCase{"aChangePostedBeforeStopIsDropped",
                   {{Step::Start}, {Step::Set, false}, {Step::Stop}},
                   "",
                   false},
        ScriptCase{"aFailedStartWatchesNothingAndReadsUnreachable",
                   {{Step::FailNextStart}, {Step::Start}, {Step::Set, true}},
                   "",
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

// Looks at the state straight after the failed start, which the script above cannot show because
// its last Set overwrites the verdict.
TEST(SimulatedReachability, AFailedStartReadsUnreachable) {
    testing::ScopedRuntime rt;
    auto sim = std::dynamic_pointer_cast<SimulatedReachability>(rt.runtime().layer<Reachability>());
    ASSERT_NE(sim, nullptr);
    sim->failNextStart();
    EXPECT_FALSE(sim->start([] {}, [] {}));
    EXPECT_FALSE(sim->isReachable());
    EXPECT_FALSE(sim->isStarted());
}

// ------------------------------------------------------ netlink messages

// Builds a buffer of netlink messages as the kernel writes them.
class Netlink {
  public:
    // The type decides between adding and removing: the same body sent as RTM_DELLINK takes the
    // interface away. Fields not set here stay zero.
    Netlink& link(int index, unsigned flags, std::uint16_t type = RTM_NEWLINK) {
        ifinfomsg m{};
        m.ifi_family = AF_UNSPEC;
        m.ifi_index = index;
        m.ifi_flags = flags;
        begin(type, &m, sizeof m);
        return end();
    }
    // The address bytes travel as an IFA_ADDRESS attribute after the fixed part; their number
    // should suit the family, 4 for AF_INET and 16 for AF_INET6, as nothing here checks it.
    Netlink& address(int index, int family, unsigned scope, std::vector<std::uint8_t> bytes,
                     std::uint16_t type = RTM_NEWADDR) {
        ifaddrmsg m{};
        m.ifa_family = static_cast<std::uint8_t>(family);
        m.ifa_scope = static_cast<std::uint8_t>(scope);
        m.ifa_index = static_cast<unsigned>(index);
        begin(type, &m, sizeof m);
        attribute(IFA_ADDRESS, bytes.data(), bytes.size());
        return end();
    }
    // Describes a route before it is encoded. The defaults make an IPv4 unicast default route
    // (prefix length 0) in the main table that names no interface; the chained setters change one
    // aspect at a time.
    struct Route {
        int family = AF_INET;
        int dstLen = 0;
        unsigned table = RT_TABLE_MAIN;
        bool tableAttribute = false;
        unsigned type = RTN_UNICAST;
        std::vector<int> oif;        // RTA_OIF (first) when one
        std::vector<int> multipath;  // RTA_MULTIPATH next hops

        Route& through(int index) {
            oif = {index};
            return *this;
        }
        Route& prefix(int len) {
            dstLen = len;
            return *this;
        }
        // Also moves the table number out of the header into an attribute, even for the main
        // table, so that both places a table can be named in get tested.
        Route& inTable(unsigned t) {
            table = t;
            tableAttribute = true;
            return *this;
        }
        Route& ofType(unsigned t) {
            type = t;
            return *this;
        }
        Route& ipv6() {
            family = AF_INET6;
            return *this;
        }
        Route& hops(std::vector<int> indexes) {
            multipath = std::move(indexes);
            return *this;
        }
    };
    Netlink& route(const Route& r, std::uint16_t type = RTM_NEWROUTE) {
        rtmsg m{};
        m.rtm_family = static_cast<std::uint8_t>(r.family);
        m.rtm_dst_len = static_cast<std::uint8_t>(r.dstLen);
        // The header field has 8 bits and cannot hold larger table numbers, so RTA_TABLE carries
        // 32. With the attribute in use the header says RT_TABLE_UNSPEC, and a reader that looked
        // at the header alone would miss the table.
        m.rtm_table = static_cast<std::uint8_t>(r.tableAttribute ? RT_TABLE_UNSPEC : r.table);
        m.rtm_type = static_cast<std::uint8_t>(r.type);
        begin(type, &m, sizeof m);
        if (r.tableAttribute) {
            const std::uint32_t t = r.table;
            attribute(RTA_TABLE, &t, sizeof t);
        }
        if (!r.oif.empty()) {
            const std::uint32_t oif = static_cast<std::uint32_t>(r.oif.front());
            attribute(RTA_OIF, &oif, sizeof oif);
        }
        if (!r.multipath.empty()) {
            // Next hops lie back to back inside one attribute, each stating its own length. Hops
            // {7, 2} give two 8-byte entries, 16 payload bytes, with no nested attributes.
            std::vector<std::uint8_t> hops;
            for (int index : r.multipath) {
                rtnexthop nh{};
                nh.rtnh_len = sizeof nh;
                nh.rtnh_ifindex = index;
                const auto* p = reinterpret_cast<const std::uint8_t*>(&nh);
                hops.insert(hops.end(), p, p + sizeof nh);
            }
            attribute(RTA_MULTIPATH, hops.data(), hops.size());
        }
        return end();
    }
    // A default route whose one next hop claims `hopLength` bytes, inside a
    // multipath attribute of exactly `attributeLength` payload bytes.
    Netlink& oddMultipath(int index, std::uint16_t hopLength, std::size_t attributeLength) {
        rtmsg m{};
        m.rtm_family = AF_INET;
        m.rtm_table = RT_TABLE_MAIN;
        m.rtm_type = RTN_UNICAST;
        begin(RTM_NEWROUTE, &m, sizeof m);
        std::vector<std::uint8_t> hops(attributeLength, 0);
        rtnexthop nh{};
        nh.rtnh_len = hopLength;
        nh.rtnh_ifindex = index;
        // Copies no more than the attribute holds, so a length below one hop gives a cut-off hop
        // instead of a write past the vector. With 9 bytes, the 8 of the hop are followed by one
        // zero.
        std::memcpy(hops.data(), &nh, std::min(sizeof nh, hops.size()));
        attribute(RTA_MULTIPATH, hops.data(), hops.size());
        return end();
    }
    Netlink& done() {
        begin(NLMSG_DONE, nullptr, 0);
        return end();
    }
    // Takes a negative errno value as the kernel sends it; zero makes the same message type an
    // acknowledgement.
    Netlink& error(int code) {
        nlmsgerr e{};
        e.error = code;
        begin(NLMSG_ERROR, &e, sizeof e);
        return end();
    }
    std::vector<std::uint8_t> bytes() const { return m_bytes; }

  private:
    // Netlink aligns messages and attributes to 4 bytes: a buffer of 13 bytes grows to 16, one of
    // 16 stays as it is.
    void pad() {
        while (m_bytes.size() % 4 != 0) {
            m_bytes.push_back(0);
        }
    }
    void append(const void* p, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        m_bytes.insert(m_bytes.end(), b, b + n);
    }
    // Opens a message with its length still zero, since attributes may follow. A matching end()
    // must come before the next begin(), which moves m_start and would leave the earlier length
    // unset.
    void begin(std::uint16_t type, const void* payload, std::size_t n) {
        m_start = m_bytes.size();
        nlmsghdr h{};
        h.nlmsg_type = type;
        append(&h, sizeof h);
        append(payload, n);
        pad();
    }
    void attribute(std::uint16_t type, const void* p, std::size_t n) {
        rtattr a{};
        a.rta_type = type;
        // The length covers the attribute header and the payload but not the padding: 9 payload
        // bytes give 13, while 16 bytes are taken up in the buffer.
        a.rta_len = static_cast<std::uint16_t>(sizeof a + n);
        append(&a, sizeof a);
        append(p, n);
        pad();
    }
    // Fills in the length now that the message is complete. nlmsg_len is the first header field,
    // so it is written at m_start itself; the count includes the padding, so the next message
    // begins exactly where this one ends.
    Netlink& end() {
        const std::uint32_t len = static_cast<std::uint32_t>(m_bytes.size() - m_start);
        std::memcpy(m_bytes.data() + m_start, &len, sizeof len);
        return *this;
    }
    std::vector<std::uint8_t> m_bytes;
    // An offset and not a pointer, because appending can move the vector's storage.
    std::size_t m_start = 0;
};

using R = Netlink::Route;
// Both flags are needed for a usable interface; the cases that send just one of them expect
// unreachable.
constexpr unsigned kUp = IFF_UP | IFF_RUNNING;
const std::vector<std::uint8_t> kIPv4 = {192, 168, 1, 20};
const std::vector<std::uint8_t> kIPv6 = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0,
                                         0,    0,    0,    0,    0, 0, 0, 1};
const std::vector<std::uint8_t> kLinkLocal6 = {0xfe, 0x80, 0, 0, 0, 0, 0, 0,
                                               0,    0,    0, 0, 0, 0, 0, 1};

// A loopback (1) with its address, an Ethernet interface (2) with a global
// IPv4 address; the rest is added by each case.
Netlink base() {
    // Four messages and no route, so the verdict depends on what a case adds. The count matters
    // too: the dump test expects exactly four applied records.
    Netlink n;
    n.link(1, IFF_UP | IFF_RUNNING | IFF_LOOPBACK)
        .address(1, AF_INET, RT_SCOPE_HOST, {127, 0, 0, 1})
        .link(2, kUp)
        .address(2, AF_INET, RT_SCOPE_UNIVERSE, kIPv4);
    return n;
}

struct StateCase {
    const char* name;
    std::vector<std::uint8_t> messages;
    bool reachable;
};

void PrintTo(const StateCase& c, std::ostream* os) {
    *os << c.name;
}

class NetworkStateVerdict : public ::testing::TestWithParam<StateCase> {};

// The whole sequence goes through one apply call on a fresh state, so later messages act on what
// earlier ones left.
TEST_P(NetworkStateVerdict, FollowsInterfacesAddressesAndDefaultRoutes) {
    NetworkState state;
    state.apply(GetParam().messages.data(), GetParam().messages.size());
    EXPECT_EQ(state.reachable(), GetParam().reachable);
}

// A usable route needs an interface with a fitting address of the route's own family: an IPv6
// route over interface 2 fails because that has IPv4 alone. In the multipath row, hop 7 was never
// announced, but hop 2 suffices. In "interfaceDown" the second link message replaces the flags of
// interface 2. In the last row the interface comes back up, but its address went with the removal
// and is not sent again.
INSTANTIATE_TEST_SUITE_P(
    Messages, NetworkStateVerdict,
    ::testing::Values(
        StateCase{"defaultRouteThroughAnUsableInterface", base().route(R().through(2)).bytes(),
                  true},
        StateCase{"noDefaultRoute", base().route(R().prefix(24).through(2)).bytes(), false},
        StateCase{"defaultRouteOnlyThroughTheLoopback", base().route(R().through(1)).bytes(),
                  false},
        StateCase{"interfaceDown", base().link(2, IFF_RUNNING).route(R().through(2)).bytes(),
                  false},
        StateCase{"interfaceWithoutCarrier", base().link(2, IFF_UP).route(R().through(2)).bytes(),
                  false},
        StateCase{"defaultRouteOfAnotherTable", base().route(R().inTable(100).through(2)).bytes(),
                  false},
        StateCase{"defaultRouteOfTheMainTableAsAnAttribute",
                  base().route(R().inTable(RT_TABLE_MAIN).through(2)).bytes(), true},
        StateCase{"unreachableTypeRoute",
                  base().route(R().ofType(RTN_UNREACHABLE).through(2)).bytes(), false},
        StateCase{"ipv6RouteButOnlyALinkLocalAddress",
                  Netlink()
                      .link(3, kUp)
                      .address(3, AF_INET6, RT_SCOPE_LINK, kLinkLocal6)
                      .route(R().ipv6().through(3))
                      .bytes(),
                  false},
        StateCase{"ipv6RouteAndAGlobalAddress",
                  Netlink()
                      .link(3, kUp)
                      .address(3, AF_INET6, RT_SCOPE_UNIVERSE, kIPv6)
                      .route(R().ipv6().through(3))
                      .bytes(),
                  true},
        StateCase{"ipv6RouteButOnlyAnIpv4Address", base().route(R().ipv6().through(2)).bytes(),
                  false},
        StateCase{"multipathDefaultRoute", base().route(R().hops({7, 2})).bytes(), true},
        StateCase{"defaultRouteNamingNoInterface", base().route(R()).bytes(), true},
        StateCase{"routeRemovedAgain",
                  base().route(R().through(2)).route(R().through(2), RTM_DELROUTE).bytes(), false},
        StateCase{"addressRemovedAgain",
                  base()
                      .route(R().through(2))
                      .address(2, AF_INET, RT_SCOPE_UNIVERSE, kIPv4, RTM_DELADDR)
                      .bytes(),
                  false},
        StateCase{"interfaceRemovedTakesItsAddresses",
                  base().route(R().through(2)).link(2, kUp, RTM_DELLINK).link(2, kUp).bytes(),
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NetworkState, ATruncatedOrBogusRecordEndsTheBufferWithoutHarm) {
    auto good = base().route(R().through(2)).bytes();
    std::vector<std::uint8_t> buffer = good;
    // A record that claims more bytes than the buffer holds.
    auto more = Netlink().link(5, kUp).bytes();
    // The link message is 32 bytes long and still says so in its header, but 26 remain. The
    // records before it must keep their effect.
    more.resize(more.size() - 6);
    buffer.insert(buffer.end(), more.begin(), more.end());
    NetworkState state;
    state.apply(buffer.data(), buffer.size());
    EXPECT_TRUE(state.reachable());
    EXPECT_EQ(state.links().count(5), 0u);

    // Records too short for their payload and attributes running past their
    // record are skipped.
    std::vector<std::uint8_t> shortLink = Netlink().link(6, kUp).bytes();
    // Leaves 4 of the 16 bytes of ifinfomsg. The buffer is cut to the same length, so the record
    // fits its buffer and fails on its payload size alone.
    const std::uint32_t tooShort = sizeof(nlmsghdr) + 4;
    std::memcpy(shortLink.data(), &tooShort, sizeof tooShort);
    shortLink.resize(tooShort);
    NetworkState other;
    other.apply(shortLink.data(), shortLink.size());
    EXPECT_TRUE(other.links().empty());

    auto address = Netlink().address(2, AF_INET, RT_SCOPE_UNIVERSE, kIPv4).bytes();
    const std::uint16_t hugeAttribute = 200;
    // Overwrites rta_len, the first field of the attribute behind the two fixed headers. It claims
    // 200 bytes where 8 exist; the address record is still kept, just without its bytes.
    std::memcpy(address.data() + sizeof(nlmsghdr) + sizeof(ifaddrmsg), &hugeAttribute, 2);
    NetworkState third;
    third.apply(address.data(), address.size());
    ASSERT_EQ(third.addresses().size(), 1u);
    EXPECT_TRUE(third.addresses().begin()->bytes.empty());
}

TEST(NetworkState, ANextHopWhosePaddingRunsPastItsAttributeIsTheLastOneRead) {
    // The hop's length (9) is within the attribute (9 bytes), its padded length
    // (12) is not: reading must stop there instead of wrapping around.
    auto bytes = base().oddMultipath(2, 9, 9).bytes();
    NetworkState state;
    state.apply(bytes.data(), bytes.size());
    ASSERT_EQ(state.defaultRoutes().size(), 1u);
    // The hop itself counts although its padding does not fit: 9 rounded up to 12 leaves less than
    // nothing of the 9 bytes, which an unsigned remainder would turn into a huge number.
    EXPECT_EQ(state.defaultRoutes().begin()->interfaces, std::vector<int>{2});
    EXPECT_TRUE(state.reachable());
}

TEST(NetworkState, ReportsTheEndAndTheFailureOfADump) {
    NetworkState state;
    auto doneBytes = base().done().bytes();
    const auto done = state.apply(doneBytes.data(), doneBytes.size());
    EXPECT_TRUE(done.done);
    EXPECT_FALSE(done.error);
    // The four records of base(); the end marker is reported through its own flag and not counted.
    EXPECT_EQ(done.applied, 4u);
    auto errBytes = Netlink().error(-EPERM).bytes();
    EXPECT_TRUE(state.apply(errBytes.data(), errBytes.size()).error);
    auto ackBytes = Netlink().error(0).bytes();  // an acknowledgement, not a failure
    // The same state just reported a failure, so this also shows that the result describes one
    // call and does not carry an earlier error along.
    EXPECT_FALSE(state.apply(ackBytes.data(), ackBytes.size()).error);
}

// ------------------------------------------------------------- the kernel

TEST(NetlinkReachability, ReadsThisMachinesStateAndStopsPromptly) {
    // A snapshot read without any watcher. It is empty where routing netlink cannot be used, and
    // the test is then skipped before a watcher is made.
    auto state = NetlinkReachability::readState();
    if (!state) {
        GTEST_SKIP() << "no routing netlink here";
    }
    // Every Linux machine has a loopback interface.
    bool loopback = false;
    for (const auto& [index, flags] : state->links()) {
        loopback = loopback || (flags & IFF_LOOPBACK);
    }
    EXPECT_TRUE(loopback);

    int posted = 0;
    // The poster counts what it is handed and drops it, so no callback runs here. The counter is
    // declared first and therefore outlives the watcher that refers to it.
    NetlinkReachability watcher([&](std::function<void()>) { ++posted; });
    // Asked before start(): the watcher already has a verdict then, and it must agree with the
    // snapshot taken moments earlier.
    EXPECT_EQ(watcher.isReachable(), state->reachable());
    watcher.start([] {}, [] {});
    // The clock starts after start() has returned, so the bound applies to stop() alone, even when
    // no network change comes along to wake the watcher.
    const auto started = std::chrono::steady_clock::now();
    watcher.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    watcher.stop();  // a second stop does nothing
}

// The mode is left at its default, and the cast confirms that this gives the netlink layer. The
// test never calls stop() itself: shutdown() has to do that, report success and stay within the
// bound.
TEST(NetlinkReachability, TheLinuxRuntimeStopsTheWatcherAtShutdown) {
    Runtime::Options o;
    o.startKitThread = false;
    Runtime rt(o);
    auto layer = rt.layer<Reachability>();
    ASSERT_NE(dynamic_cast<NetlinkReachability*>(layer.get()), nullptr);
    layer->start([] {}, [] {});
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(rt.shutdown());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

}  // namespace
}  // namespace quellarion::platform
