// The sockets device through its entries: creation and handles, addresses and their port order, bad input, the
// strings and integers, the option extension, connects and their callbacks (queued and direct), writable
// callbacks and what select leaves out, lookups and the library's unloading while one runs, the poll's
// re-entrancy and the wakes of a yield that waits for events.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bridge/shim_classes.h"
#include "core/api/api_core_state.h"
#include "core/device/device_properties.h"
#include "core/ext/ext_registry.h"
#include "core/shims/shim_front_end.h"
#include "core/threads/thread_records.h"
#include "frontend/device.h"
#include "support/loopback_peers.h"
#include "support/socket_fixture.h"

// Declared by hand because the unloading test below asks the library itself: S_OK means nothing
// holds it, S_FALSE means something still does.
extern "C" HRESULT DllCanUnloadNow();

namespace {

using namespace socket_test;
using testsupport::TcpPeer;
using testsupport::UdpPeer;

// The address goes in as network-order bytes: swapping 0x7F000001 gives 0x0100007F, which a
// little-endian machine stores as 127, 0, 0, 1. The port goes through socketPortField because its
// byte order depends on the application's version. Port 0 asks a bind to choose a free port.
qorInetAddress loopbackAddress(uint16_t port) {
    qorInetAddress a{};
    a.address = __builtin_bswap32(0x7F000001u);
    a.port = socketPortField(port);
    return a;
}

using SocketDevice = SocketFixture;

// Covers both accepted types and the two refusals, which differ by error: a refused flag such as
// 0x200 gives 7, while types outside 0 and 1 give 1. Each socket made by the table is closed
// again, since the second half needs the whole set of slots free.
TEST_F(SocketDevice, CreateChecksTypeFlagsAndTheNumberOfSockets) {
    const struct {
        int32_t type, flags;
        bool made;
        int32_t error;
    } cases[] = {
        {0, 0x100, true, 0}, {1, 0, true, 0}, {0, 0x200, false, 7}, {2, 0, false, 1}, {-1, 0, false, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << "/" << c.flags);
        qorSocket s = call([&] { return qorSocketCreate(c.type, c.flags); });
        EXPECT_EQ(s != 0, c.made);
        EXPECT_EQ(lastError(), c.error);
        if (s != 0) {
            // The 32 slots are numbered from 3000, so 3031 is the highest handle and 0 is left
            // over to mean failure.
            EXPECT_GE(s, 3000);
            EXPECT_LT(s, 3032);
            EXPECT_EQ(call([&] { return qorSocketClose(s); }), 0);
        }
    }
    // Fills every slot with stream sockets, so that the next creation, of the other type, shows
    // that both types draw on the same 32 slots.
    std::vector<qorSocket> all;
    for (int i = 0; i < 32; ++i)
        all.push_back(call([] { return qorSocketCreate(0, 0); }));
    for (qorSocket s : all)
        EXPECT_NE(s, 0);
    // The 33rd socket finds no slot: the handle is 0 and the error 2, distinct from the errors for
    // bad types and flags.
    EXPECT_EQ(call([] { return qorSocketCreate(1, 0); }), 0);
    EXPECT_EQ(lastError(), 2);
    for (qorSocket s : all)
        EXPECT_EQ(call([&] { return qorSocketClose(s); }), 0);
    EXPECT_EQ(socketOpenCount(), 0);
}

// A freed slot is not handed out again at once: the next creation takes the following handle, for
// example 3004 after 3003. A caller still holding the old number therefore meets a bad handle
// rather than somebody else's new socket. The sum holds while the first handle is below 3031, the
// last one.
TEST_F(SocketDevice, HandlesRotateThroughTheSlots) {
    qorSocket first = call([] { return qorSocketCreate(0, 0); });
    ASSERT_NE(first, 0);
    ASSERT_EQ(call([&] { return qorSocketClose(first); }), 0);
    qorSocket second = call([] { return qorSocketCreate(0, 0); });
    EXPECT_EQ(second, first + 1);
    call([&] { return qorSocketClose(second); });
    // A closed handle is a bad handle.
    EXPECT_EQ(call([&] { return qorSocketClose(second); }), 1);
    EXPECT_EQ(lastError(), 1);
    // The peek comes after lastError has been read, so the severity has to outlast that read.
    EXPECT_EQ(errorPeek(kDeviceSocket).severity, kSeveritySevere);
}

// Each row pairs an entry with its own failure value, -1 where the entry returns a count or an
// integer and 1 where it returns a status, and all of them must leave error 1. The socket has to
// be a datagram one: on a stream socket the sendto and recvfrom rows would end with error 7
// instead.
TEST_F(SocketDevice, BadHandlesAndBadBuffersAreError1) {
    qorSocket s = call([] { return qorSocketCreate(1, 0); });
    char buffer[8];
    qorInetAddress a = loopbackAddress(9);
    const struct {
        const char *name;
        // std::function lets lambdas of different types share one column, and the cast to int64_t
        // gives their results a common type; a 32-bit -1 stays -1 when widened.
        std::function<int64_t()> run;
        int64_t failure;
    } cases[] = {
        {"recv bad handle", [&] { return int64_t(qorSocketRecv(2999, buffer, 8)); }, -1},
        {"send bad handle", [&] { return int64_t(qorSocketSend(3032, buffer, 8, 0)); }, -1},
        {"recv negative length", [&] { return int64_t(qorSocketRecv(s, buffer, -1)); }, -1},
        {"send null buffer", [&] { return int64_t(qorSocketSend(s, nullptr, 4, 0)); }, -1},
        {"sendto null address", [&] { return int64_t(qorSocketSendTo(s, buffer, 1, 0, nullptr)); }, -1},
        {"recvfrom unbound", [&] { return int64_t(qorSocketRecvFrom(s, buffer, 8, 0, nullptr)); }, -1},
        {"connect null address", [&] { return int64_t(qorSocketConnect(s, nullptr, nullptr, nullptr)); }, 1},
        {"local name null", [&] { return int64_t(qorSocketGetLocalName(s, nullptr)); }, 1},
        {"lookup null name", [&] { return int64_t(qorInetLookup(nullptr, &a, nullptr, nullptr)); }, 1},
        {"aton null", [&] { return int64_t(qorInetAton(nullptr, nullptr)); }, 1},
        {"get int 3", [&] { return int64_t(qorSocketGetInt(3)); }, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(call(c.run), c.failure);
        EXPECT_EQ(lastError(), 1);
    }
    call([&] { return qorSocketClose(s); });
}

// The handle, the buffer and the address are all valid here, so error 7 can only come from the
// type of the socket, not from the argument checks that give error 1.
TEST_F(SocketDevice, DatagramOnlyEntriesRefuseTcp) {
    qorSocket s = call([] { return qorSocketCreate(0, 0); });
    char buffer[4] = {};
    qorInetAddress a = loopbackAddress(9);
    EXPECT_EQ(call([&] { return qorSocketRecvFrom(s, buffer, 4, 0, nullptr); }), -1);
    EXPECT_EQ(lastError(), 7);
    EXPECT_EQ(call([&] { return qorSocketSendTo(s, buffer, 4, 0, &a); }), -1);
    EXPECT_EQ(lastError(), 7);
    call([&] { return qorSocketClose(s); });
}

TEST_F(SocketDevice, AddressHelpers) {
    uint32_t address = 0;
    EXPECT_EQ(call([&] { return qorInetAton("127.0.0.1", &address); }), 0);
    // The parsed address is in network order, the same value loopbackAddress builds.
    EXPECT_EQ(address, __builtin_bswap32(0x7F000001u));
    // The text is well formed, yet the entry refuses the all-ones address. The next line fails for
    // another reason, a part that is not a number.
    EXPECT_EQ(call([&] { return qorInetAton("255.255.255.255", &address); }), 1);
    EXPECT_EQ(call([&] { return qorInetAton("1.2.3.x", &address); }), 1);
    // The swaps reverse bytes: 01 02 03 04 becomes 04 03 02 01, and 01 02 becomes 02 01.
    EXPECT_EQ(qorInetHtonl(0x01020304u), 0x04030201u);
    EXPECT_EQ(qorInetNtohs(0x0102), 0x0201);
    char text[16];
    EXPECT_STREQ(qorInetNtoa(__builtin_bswap32(0x0A000102u), text, sizeof text), "10.0.1.2");
    EXPECT_EQ(qorInetNtoa(__builtin_bswap32(0x0A000102u), text, 8), nullptr); // 9 bytes with the terminator
}

struct PortCase {
    // The version the application claims; hostOrder tells whether a record's port is then kept in
    // host order or in network order.
    uint8_t major, minor;
    bool hostOrder;
};

class PortOrder : public SocketFixture, public ::testing::WithParamInterface<PortCase> {};

// Runs the port through three places that must agree for each version: the helper, the text of a
// record, and the sender's address filled in by a real receive.
TEST_P(PortOrder, ThePortFieldFollowsTheBinarysVersion) {
    DeviceCoreState &core = deviceCoreState();
    // The version is process-wide state that other tests read as well, so the old numbers are kept
    // here and put back in the last two lines.
    const uint8_t major = core.appVersionMajor, minor = core.appVersionMinor;
    core.appVersionMajor = GetParam().major;
    core.appVersionMinor = GetParam().minor;
    // In host order 0x1234 is stored as it is; in network order its bytes change places, giving
    // 0x3412.
    EXPECT_EQ(socketPortField(0x1234), GetParam().hostOrder ? 0x1234 : 0x3412);
    // The text always shows the port in host order, and a bound socket reports its port in the record's order.
    qorInetAddress a{};
    a.address = __builtin_bswap32(0x7F000001u);
    // 4660 is 0x1234 in decimal, so the text would read 13330, which is 0x3412, if the conversion
    // back to host order were left out for a swapped field.
    a.port = socketPortField(4660);
    EXPECT_STREQ(qorInetToString(&a), "127.0.0.1:4660");
    UdpPeer peer(UdpPeer::Kind::Echo);
    qorSocket s = call([] { return qorSocketCreate(1, 0); });
    qorInetAddress to = loopbackAddress(peer.port());
    // Sending from a socket that was never bound gives it a local port, and without one the
    // receive below would fail as unbound.
    EXPECT_EQ(call([&] { return qorSocketSendTo(s, "x", 1, 0, &to); }), 1);
    ASSERT_TRUE(peer.waitReceived(1));
    qorInetAddress from{};
    char got[4];
    // The receive does not wait for data, so it is repeated between yields until it returns the
    // single echoed byte.
    ASSERT_TRUE(yieldUntil([&] { return call([&] { return qorSocketRecvFrom(s, got, 4, 0, &from); }) == 1; }));
    EXPECT_EQ(from.port, socketPortField(peer.port()));
    EXPECT_EQ(from.address, to.address);
    call([&] { return qorSocketClose(s); });
    core.appVersionMajor = major;
    core.appVersionMinor = minor;
}

// Host order belongs to major version 2 up to minor 4. The pair 2.4 and 2.5 pins the edge, while
// 3.0 and 1.9 show that neither a higher nor a lower major version gets it, whatever its minor
// number.
INSTANTIATE_TEST_SUITE_P(Versions, PortOrder,
                         ::testing::Values(PortCase{2, 4, true}, PortCase{2, 0, true}, PortCase{2, 5, false},
                                           PortCase{3, 0, false}, PortCase{1, 9, false}));

// The flags choose the form: a short name wins over a name, since both are set for the second
// check, and with neither the address and port are printed. The short form is an @ and the first
// six characters, so example.org becomes @exampl.
TEST_F(SocketDevice, ToStringHasThreeFormsAndReadsAtMostTheNameField) {
    qorInetAddress a{};
    a.isName = 1;
    std::strcpy(a.name, "example.org");
    EXPECT_STREQ(qorInetToString(&a), "example.org");
    a.isShortName = 1;
    EXPECT_STREQ(qorInetToString(&a), "@exampl");
    // A name filling all 128 bytes without a terminator: 127 of them are shown.
    std::memset(a.name, 'n', sizeof a.name);
    a.isShortName = 0;
    a.isShortName = 0;
    EXPECT_EQ(std::string(qorInetToString(&a)), std::string(127, 'n'));
    a.isName = 0;
    a.address = __builtin_bswap32(0xC0A80001u);
    a.port = socketPortField(80);
    EXPECT_STREQ(qorInetToString(&a), "192.168.0.1:80");
    // The returned pointer is the record's own text field. The string lives as long as the record,
    // and a later conversion of the same record writes over it.
    EXPECT_EQ(qorInetToString(&a), a.text);
}

// String 4 is the full host name and string 3 what follows its first dot, so box.lan.example gives
// lan.example. An empty answer is ambiguous by itself: 5 is a known string that happens to be
// empty and leaves no error, while 6 is unknown and leaves error 1.
TEST_F(SocketDevice, StringsComeFromTheHostTable) {
    net::HostTable table;
    std::string error;
    // The first line of the table names the host, the second gives that name an address.
    ASSERT_TRUE(net::hostParseHostTable("hostname box.lan.example\nbox.lan.example 127.0.0.1\n", &table, &error))
        << error;
    net::hostSetHostTable(table);
    EXPECT_STREQ(call([] { return qorSocketGetString(4); }), "box.lan.example");
    EXPECT_STREQ(call([] { return qorSocketGetString(3); }), "lan.example");
    EXPECT_STREQ(call([] { return qorSocketGetString(5); }), "");
    EXPECT_EQ(lastError(), 0);
    EXPECT_STREQ(call([] { return qorSocketGetString(6); }), "");
    EXPECT_EQ(lastError(), 1);
    // Device string 21 reads the host name while the module runs.
    EXPECT_STREQ(call([] { return qorDeviceGetString(QOR_DEVICE_STRING_HOST_NAME); }), "box.lan.example");
}

// Integer 0 is the number of slots, integer 1 follows the device's property 101 and integer 2 its
// property 102. A property that was never set reads as 0 without an error; one that fails gives -1
// and error 6.
TEST_F(SocketDevice, IntegersAndAFailingDevice) {
    auto device = rt::ComPtr<frontend::Device>::attach(new frontend::Device());
    // The shim finds the device through this registration, so it has to be in place before the
    // integers are read.
    ASSERT_TRUE(qor_native::qorDeviceShim::registerObject(device.get()));
    device->setIntProperty(101, 7);
    EXPECT_EQ(call([] { return qorSocketGetInt(0); }), 32);
    EXPECT_EQ(call([] { return qorSocketGetInt(1); }), 7);
    EXPECT_EQ(call([] { return qorSocketGetInt(2); }), 0);
    EXPECT_EQ(call([] { return qorSocketGetInt(6); }), 1);
    EXPECT_EQ(lastError(), 0);
    // From here on property 102 fails instead of reading as unset, which turns the same call from
    // 0 into -1.
    device->failProperty(102, E_FAIL);
    EXPECT_EQ(call([] { return qorSocketGetInt(2); }), -1);
    EXPECT_EQ(lastError(), 6);
    // Registration outlasts the test body, so the device is taken out before the local pointer
    // lets go of it.
    qor_native::qorDeviceShim::unregisterObject();
}

TEST_F(SocketDevice, TheOptionExtensionAnswersUnderBothNames) {
    qorSocket s = call([] { return qorSocketCreate(0, 0); });
    for (const char *name : {"qorSocketOpt", "qorExtSocketOpt"}) {
        SCOPED_TRACE(name);
        // Starts as null pointers, and its size is passed in bytes, not in members.
        void *members[QOR_SOCKET_OPT_MEMBER_COUNT] = {};
        ASSERT_EQ(call([&] { return qorExtGetFunctions(name, members, sizeof members); }), 0);
        // The table holds untyped pointers, so the index alone decides which signature is right;
        // swapping the two indexes would still compile.
        auto set = reinterpret_cast<qorSocketOptSetFn>(members[QOR_SOCKET_OPT_MEMBER_SET]);
        auto get = reinterpret_cast<qorSocketOptGetFn>(members[QOR_SOCKET_OPT_MEMBER_GET]);
        int32_t on = 1;
        int32_t length = 4;
        // The library has none of these options: every kind answers 1 without an error.
        for (int32_t kind = 1; kind <= 5; ++kind) {
            EXPECT_EQ(set(s, kind, &on, 4), 1);
            EXPECT_EQ(get(s, kind, &on, &length), 1);
            EXPECT_EQ(lastError(), 0);
        }
        // Kind 6 lies outside the known kinds 1 to 5. The return value is 1 as it was for those,
        // so only error 1 tells a bad argument from an option the library lacks. The null value
        // below is judged the same way.
        EXPECT_EQ(set(s, 6, &on, 4), 1);
        EXPECT_EQ(lastError(), 1);
        EXPECT_EQ(set(s, 1, nullptr, 4), 1);
        EXPECT_EQ(lastError(), 1);
        // The number lies inside the handle range but names no open socket, which is reported as
        // severe, like a handle that was closed.
        EXPECT_EQ(set(3031, 1, &on, 4), 1);
        EXPECT_EQ(errorPeek(kDeviceSocket).severity, kSeveritySevere);
        EXPECT_EQ(lastError(), 1);
    }
    call([&] { return qorSocketClose(s); });
}

// ---- connects

struct Counter {
    // Grows last in the callback, so whoever sees it above zero can also read the status and the
    // handle of that call.
    std::atomic<int> calls{0};
    // Starts at -1, which is neither of the two outcomes, 0 for connected and 1 for failed, so a
    // callback that never ran cannot pass for either.
    std::atomic<int> lastStatus{-1};
    qorSocket lastHandle = 0;
};

// For a connect the status argument points at a 32-bit integer with the outcome. The results are
// stored before the count goes up, because the tests wait on the count.
int32_t onConnect(qorSocket handle, void *status, void *user) {
    auto *c = static_cast<Counter *>(user);
    c->lastHandle = handle;
    c->lastStatus = *static_cast<int32_t *>(status);
    ++c->calls;
    return 0;
}

struct ConnectCase {
    const char *name;
    int32_t flags;
    bool refused;
};

class Connect : public SocketFixture, public ::testing::WithParamInterface<ConnectCase> {};

// The connect call answers 1 with error 1001 even when all goes well, as the attempt is still
// under way; the outcome arrives through the callback alone. The refused cases therefore look the
// same up to the wait and differ only in the status delivered.
TEST_P(Connect, TheCallbackFiresOnceWithTheOutcome) {
    TcpPeer peer(TcpPeer::Kind::Echo);
    // A port that refuses connections makes the attempt end quickly with a failure instead of
    // running into a timeout.
    const uint16_t port = GetParam().refused ? testsupport::refusedTcpPort() : peer.port();
    qorSocket s = call([&] { return qorSocketCreate(0, GetParam().flags); });
    qorInetAddress to = loopbackAddress(port);
    Counter counter;
    EXPECT_EQ(call([&] { return qorSocketConnect(s, &to, onConnect, &counter); }), 1);
    EXPECT_EQ(lastError(), 1001);
    ASSERT_TRUE(yieldUntil([&] { return counter.calls.load() > 0; }));
    // Twenty more yields give a second call the chance to appear; checking the count right after
    // the wait would miss it.
    for (int i = 0; i < 20; ++i)
        yield(10);
    EXPECT_EQ(counter.calls.load(), 1);
    EXPECT_EQ(counter.lastStatus.load(), GetParam().refused ? 1 : 0);
    EXPECT_EQ(counter.lastHandle, s);
    if (!GetParam().refused) {
        EXPECT_EQ(call([&] { return qorSocketSend(s, "ping", 4, 0); }), 4);
        // Zero-filled so that four received bytes are followed by a terminator, which the string
        // comparison needs.
        char got[8] = {};
        ASSERT_TRUE(yieldUntil([&] { return call([&] { return qorSocketRecv(s, got, 8); }) == 4; }));
        EXPECT_STREQ(got, "ping");
        qorInetAddress peerName{};
        EXPECT_EQ(call([&] { return qorSocketGetPeerName(s, &peerName); }), 0);
        // Both ports are in the record's own order, so they compare without conversion.
        EXPECT_EQ(peerName.port, to.port);
    }
    call([&] { return qorSocketClose(s); });
}

// Flags 0 queue the callback and 0x100 has it called directly; each way is paired with a connect
// that works and one that is refused.
INSTANTIATE_TEST_SUITE_P(Kinds, Connect,
                         ::testing::Values(ConnectCase{"queued", 0, false}, ConnectCase{"direct", 0x100, false},
                                           ConnectCase{"queuedRefused", 0, true},
                                           ConnectCase{"directRefused", 0x100, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- readiness, accept and the poll's re-entrancy

struct Readiness {
    std::atomic<int> readable{0};
    std::atomic<int> accepts{0};
    // Handles the first call closes, possibly including the socket being reported. The list is
    // emptied afterwards, so a later call closes nothing.
    std::vector<qorSocket> toClose;
    // Makes the callback yield before it does anything else, which runs a poll inside the poll
    // that called it.
    bool yieldInside = false;
    bool callEntryInside = false;
    // Starts at -2, which is neither a byte count nor the failure value -1, so an entry that was
    // never called can be told apart.
    int32_t entryResult = -2;
};

// One callback serves several tests through the switches in its user data. It counts before it
// yields or closes, so a nested or repeated call would show in the count whatever the rest of the
// body does.
int32_t onReadable(qorSocket handle, void *, void *user) {
    auto *r = static_cast<Readiness *>(user);
    ++r->readable;
    if (r->yieldInside)
        yield(10);
    if (r->callEntryInside) {
        char buffer[64];
        // Calls back into the device while its poll is still on the stack, so the poll must not
        // hold anything the entries need.
        r->entryResult = call([&] { return qorSocketRecv(handle, buffer, sizeof buffer); });
    }
    for (qorSocket s : r->toClose)
        call([&] { return qorSocketClose(s); });
    r->toClose.clear();
    return 0;
}

// Counts the report and nothing else: the connection stays pending until the test takes it with an
// accept of its own.
int32_t onAccept(qorSocket, void *, void *user) {
    ++static_cast<Readiness *>(user)->accepts;
    return 0;
}

// Both sockets have a datagram to read, and whichever is reported first closes both. The poll must
// notice that the other one is gone, so the shared count ends at 1 for queued and for direct
// callbacks alike.
TEST_F(SocketDevice, ACallbackMayCloseItselfAndAnotherSocket) {
    for (int32_t flags : {0, 0x100}) {
        SCOPED_TRACE(flags);
        UdpPeer peer(UdpPeer::Kind::Echo);
        qorSocket a = call([&] { return qorSocketCreate(1, flags); });
        qorSocket b = call([&] { return qorSocketCreate(1, flags); });
        Readiness r;
        // The two sockets share this record, so the test does not depend on which of them the poll
        // reports first.
        r.toClose = {a, b};
        qorInetAddress to = loopbackAddress(peer.port());
        for (qorSocket s : {a, b}) {
            ASSERT_EQ(call([&] { return qorSocketReadable(s, onReadable, &r); }), 0);
            ASSERT_EQ(call([&] { return qorSocketSendTo(s, "x", 1, 0, &to); }), 1);
        }
        // With both datagrams at the peer, both echoes are due, and the second socket could have
        // been reported too.
        ASSERT_TRUE(peer.waitReceived(2));
        ASSERT_TRUE(yieldUntil([&] { return r.readable.load() > 0; }));
        for (int i = 0; i < 10; ++i)
            yield(10);
        EXPECT_EQ(r.readable.load(), 1);
        EXPECT_EQ(socketOpenCount(), 0);
    }
}

// The callback yields first and receives afterwards, all within one direct call.
TEST_F(SocketDevice, DirectCallbacksMayYieldAndCallEntries) {
    UdpPeer peer(UdpPeer::Kind::Echo);
    qorSocket s = call([] { return qorSocketCreate(1, 0x100); });
    Readiness r;
    r.yieldInside = true;
    r.callEntryInside = true;
    qorInetAddress to = loopbackAddress(peer.port());
    ASSERT_EQ(call([&] { return qorSocketReadable(s, onReadable, &r); }), 0);
    ASSERT_EQ(call([&] { return qorSocketSendTo(s, "hello", 5, 0, &to); }), 5);
    ASSERT_TRUE(yieldUntil([&] { return r.readable.load() > 0; }));
    // The outer call got the whole datagram. Had the inner yield's poll called the callback again,
    // that nested call would have taken the five bytes first and the outer receive would have
    // found nothing.
    EXPECT_EQ(r.entryResult, 5);
    call([&] { return qorSocketClose(s); });
}

// Follows a listener through its whole order of calls: bind, listen, an accept that only leaves a
// callback, then a second accept that takes the connection once the callback has reported it.
TEST_F(SocketDevice, AListenerAcceptsThroughItsCallback) {
    qorSocket listener = call([] { return qorSocketCreate(0, 0); });
    // Port 0 leaves the choice to the system, so the real port has to be read back with the local
    // name before a client can connect.
    qorInetAddress any = loopbackAddress(0);
    ASSERT_EQ(call([&] { return qorSocketBind(listener, &any, 1); }), 0);
    ASSERT_EQ(call([&] { return qorSocketBind(listener, &any, 0); }), 1); // bound already
    EXPECT_EQ(lastError(), 1);
    ASSERT_EQ(call([&] { return qorSocketListen(listener, 4); }), 0);
    qorInetAddress local{};
    ASSERT_EQ(call([&] { return qorSocketGetLocalName(listener, &local); }), 0);
    Readiness r;
    // Nothing is waiting yet, so the accept returns no handle and error 1000, which here means
    // that the callback was taken, not that the call went wrong.
    EXPECT_EQ(call([&] { return qorSocketAccept(listener, nullptr, onAccept, &r); }), 0);
    EXPECT_EQ(lastError(), 1000);
    // The swap reads the field as network order, so it relies on the fixture running with a
    // version that stores ports that way.
    const uint16_t port = __builtin_bswap16(local.port);
    // The client has its own thread, which leaves this one free to yield and so to run the poll
    // that reports the connection.
    std::thread client([port] { testsupport::tcpConnectAndSend(port, "abc"); });
    ASSERT_TRUE(yieldUntil([&] { return r.accepts.load() > 0; }));
    qorInetAddress from{};
    // Without a callback the accept takes the waiting connection at once and fills in the peer's
    // address.
    qorSocket accepted = call([&] { return qorSocketAccept(listener, &from, nullptr, nullptr); });
    ASSERT_NE(accepted, 0);
    EXPECT_EQ(from.address, __builtin_bswap32(0x7F000001u));
    char got[8] = {};
    ASSERT_TRUE(yieldUntil([&] { return call([&] { return qorSocketRecv(accepted, got, 8); }) == 3; }));
    EXPECT_STREQ(got, "abc");
    client.join();
    call([&] { return qorSocketClose(accepted); });
    call([&] { return qorSocketClose(listener); });
}

// ---- writable callbacks

struct WritableLog {
    std::atomic<int> calls{0};
    // Counts calls that came with system data; a writable callback is expected to get none.
    std::atomic<int> withSystemData{0};
    std::atomic<int> depth{0};
    // The largest depth seen: 1 means that no call ever began inside another.
    std::atomic<int> deepest{0};
    qorSocket lastHandle = 0;
    // The thread of the latest call. It is not atomic, so a test with two threads reads it only
    // after joining the other one.
    std::thread::id thread;
    bool yieldInside = false;
    int clearAfter = 0;             // the callback clears itself on this call (0: never)
    std::vector<qorSocket> toClose; // closed by the first call
};

// Depth goes up on entry and down on exit, so a call nested through a yield shows as 2 in the
// high-water mark. Clearing and closing come after the yield, which means they act on the state
// the nested poll has left behind.
int32_t onWritable(qorSocket handle, void *systemData, void *user) {
    auto *log = static_cast<WritableLog *>(user);
    const int depth = ++log->depth;
    if (depth > log->deepest.load())
        log->deepest = depth;
    log->lastHandle = handle;
    log->thread = std::this_thread::get_id();
    if (systemData != nullptr)
        ++log->withSystemData;
    // Each call keeps its own number, so the test against clearAfter still refers to this call
    // when others have counted during the yield.
    const int calls = ++log->calls;
    // Only the outer call yields, so a call nested in it by mistake returns and shows as depth 2.
    if (log->yieldInside && depth == 1)
        yield(10);
    // A null callback removes the registration from inside the call it caused.
    if (calls == log->clearAfter)
        call([&] { return qorSocketWritable(handle, nullptr, nullptr); });
    for (qorSocket s : log->toClose)
        call([&] { return qorSocketClose(s); });
    log->toClose.clear();
    --log->depth;
    return 0;
}

struct WritableKind {
    const char *name;
    int32_t flags;
};

class Writable : public SocketFixture, public ::testing::WithParamInterface<WritableKind> {
protected:
    // Compares the whole flags value, which works because the cases use either no flag or just
    // this one.
    bool direct() const { return GetParam().flags == QOR_SOCKET_FLAG_DIRECT_CALLBACKS; }

    // A socket of the case's kind connected to the peer, its connect reported; 0 when that fails.
    static qorSocket connectedTcp(int32_t flags, uint16_t port) {
        qorSocket s = call([&] { return qorSocketCreate(QOR_SOCKET_TCP, flags); });
        qorInetAddress to = loopbackAddress(port);
        Counter counter;
        call([&] { return qorSocketConnect(s, &to, onConnect, &counter); });
        // Gives up on a timeout as well as on a failed status. The socket is closed before the
        // function returns, because an unfinished connect still points at the local counter.
        if (!yieldUntil([&] { return counter.calls.load() > 0; }) || counter.lastStatus.load() != 0) {
            call([&] { return qorSocketClose(s); });
            return 0;
        }
        return s;
    }
};

// Shows how the two kinds differ once the socket is ready: a direct callback stays set and is
// called by every poll, a queued one is used up by a single call and must be set again.
TEST_P(Writable, AConnectedSocketsCallbackIsCalledFromThePoll) {
    TcpPeer peer(TcpPeer::Kind::Sink);
    qorSocket s = connectedTcp(GetParam().flags, peer.port());
    ASSERT_NE(s, 0);
    WritableLog log;
    ASSERT_EQ(call([&] { return qorSocketWritable(s, onWritable, &log); }), 0);
    EXPECT_EQ(log.calls.load(), 0) << "set, not called: the poll of a yield calls it";
    ASSERT_TRUE(yieldUntil([&] { return log.calls.load() > 0; }));
    EXPECT_EQ(log.lastHandle, s);
    // Unlike a connect, a writable report carries no status, so the system data pointer is null.
    EXPECT_EQ(log.withSystemData.load(), 0);
    EXPECT_EQ(log.thread, std::this_thread::get_id());
    for (int i = 0; i < 20; ++i)
        yield(10);
    if (direct()) {
        // Stays set: every poll of those yields found the idle socket writable.
        EXPECT_GE(log.calls.load(), 21);
    } else {
        // Used up by its call.
        EXPECT_EQ(log.calls.load(), 1);
    }
    // Setting it again, with other user data, replaces it: only the new one is called.
    WritableLog again;
    ASSERT_EQ(call([&] { return qorSocketWritable(s, onWritable, &again); }), 0);
    // Taken after the new callback is set, so calls to the old one before that moment do not
    // matter and any later one shows.
    const int before = log.calls.load();
    ASSERT_TRUE(yieldUntil([&] { return again.calls.load() > 0; }));
    for (int i = 0; i < 5; ++i)
        yield(10);
    EXPECT_EQ(log.calls.load(), before);
    EXPECT_EQ(again.lastHandle, s);
    if (!direct()) {
        EXPECT_EQ(again.calls.load(), 1);
    }
    EXPECT_EQ(call([&] { return qorSocketClose(s); }), 0);
}

TEST_P(Writable, AClearedCallbackIsNotCalled) {
    TcpPeer peer(TcpPeer::Kind::Sink);
    qorSocket s = connectedTcp(GetParam().flags, peer.port());
    ASSERT_NE(s, 0);
    // Cleared before any poll ran: never called.
    WritableLog log;
    ASSERT_EQ(call([&] { return qorSocketWritable(s, onWritable, &log); }), 0);
    // The null callback alone clears the registration; the user data passed beside it makes no
    // difference.
    ASSERT_EQ(call([&] { return qorSocketWritable(s, nullptr, &log); }), 0);
    for (int i = 0; i < 20; ++i)
        yield(10);
    EXPECT_EQ(log.calls.load(), 0);
    // Cleared by the callback itself on its third call (a queued one sets itself again until then).
    WritableLog self;
    // The callback never sets itself again, so a queued registration can reach one call at most,
    // and its count is set to match. A direct one keeps being called and clears itself during the
    // third call.
    self.clearAfter = direct() ? 3 : 1;
    ASSERT_EQ(call([&] { return qorSocketWritable(s, onWritable, &self); }), 0);
    ASSERT_TRUE(yieldUntil([&] { return self.calls.load() >= self.clearAfter; }));
    for (int i = 0; i < 20; ++i)
        yield(10);
    EXPECT_EQ(self.calls.load(), self.clearAfter);
    EXPECT_EQ(call([&] { return qorSocketClose(s); }), 0);
}

// Each outer call yields while the socket is still writable, so the nested poll has every reason
// to call again and must hold back.
TEST_P(Writable, ACallbackThatYieldsIsNotCalledAgainInsideItself) {
    TcpPeer peer(TcpPeer::Kind::Sink);
    qorSocket s = connectedTcp(GetParam().flags, peer.port());
    ASSERT_NE(s, 0);
    WritableLog log;
    log.yieldInside = true;
    ASSERT_EQ(call([&] { return qorSocketWritable(s, onWritable, &log); }), 0);
    // For the direct kind three calls are awaited, which also shows that the callback is called
    // again once the earlier call has returned.
    ASSERT_TRUE(yieldUntil([&] { return log.calls.load() >= (direct() ? 3 : 1); }));
    EXPECT_EQ(log.deepest.load(), 1) << "the poll of a yield inside the callback called it again";
    EXPECT_EQ(call([&] { return qorSocketClose(s); }), 0);
}

// A socket with readable and writable callbacks that select finds neither readable nor writable gets no call,
// while a datagram socket beside it is writable and called in the same polls.
struct UnreadyCase {
    const char *name;
    // Chooses how far the socket gets before its callbacks are set: no connect at all, one that
    // failed, or one that worked with a peer that sends nothing.
    enum { kNeverConnected, kRefused, kConnectedIdle } state;
};

TEST_P(Writable, ASocketSelectFindsNeitherReadableNorWritableGetsNoCall) {
    const UnreadyCase cases[] = {
        {"never connected", UnreadyCase::kNeverConnected},
        {"connect refused", UnreadyCase::kRefused},
        {"connected, nothing to read", UnreadyCase::kConnectedIdle},
    };
    TcpPeer peer(TcpPeer::Kind::Sink);
    for (const UnreadyCase &c : cases) {
        SCOPED_TRACE(c.name);
        qorSocket s = 0;
        if (c.state == UnreadyCase::kConnectedIdle) {
            s = connectedTcp(GetParam().flags, peer.port());
        } else {
            s = call([&] { return qorSocketCreate(QOR_SOCKET_TCP, GetParam().flags); });
        }
        ASSERT_NE(s, 0);
        if (c.state == UnreadyCase::kRefused) {
            qorInetAddress to = loopbackAddress(testsupport::refusedTcpPort());
            Counter counter;
            call([&] { return qorSocketConnect(s, &to, onConnect, &counter); });
            ASSERT_TRUE(yieldUntil([&] { return counter.calls.load() > 0; }));
            ASSERT_EQ(counter.lastStatus.load(), 1);
        }
        // Serves as the control: its direct callback proves that the polls ran and looked at
        // sockets, so the silence of the other socket means something.
        qorSocket beside = call([] { return qorSocketCreate(QOR_SOCKET_UDP, QOR_SOCKET_FLAG_DIRECT_CALLBACKS); });
        ASSERT_NE(beside, 0);
        WritableLog besideLog;
        ASSERT_EQ(call([&] { return qorSocketWritable(beside, onWritable, &besideLog); }), 0);
        Readiness readable;
        WritableLog writable;
        ASSERT_EQ(call([&] { return qorSocketReadable(s, onReadable, &readable); }), 0);
        // An idle connected socket can send, so a writable callback on it would rightly be called.
        // For that case only the readable one is set.
        if (c.state != UnreadyCase::kConnectedIdle) {
            ASSERT_EQ(call([&] { return qorSocketWritable(s, onWritable, &writable); }), 0);
        }
        for (int i = 0; i < 20; ++i)
            yield(10);
        // One direct call for each of the twenty yields.
        EXPECT_GE(besideLog.calls.load(), 20) << "select found the datagram socket writable in each poll";
        EXPECT_EQ(readable.readable.load(), 0);
        EXPECT_EQ(writable.calls.load(), 0);
        if (c.state == UnreadyCase::kNeverConnected) {
            // Once connected it can send, and the callback set before is called.
            qorInetAddress to = loopbackAddress(peer.port());
            // Connects without a callback, so the only report to wait for is the writable one that
            // has been set since before the connect.
            call([&] { return qorSocketConnect(s, &to, nullptr, nullptr); });
            EXPECT_TRUE(yieldUntil([&] { return writable.calls.load() > 0; }));
            EXPECT_EQ(writable.lastHandle, s);
            EXPECT_EQ(readable.readable.load(), 0);
        }
        EXPECT_EQ(call([&] { return qorSocketClose(s); }), 0);
        EXPECT_EQ(call([&] { return qorSocketClose(beside); }), 0);
    }
}

// Sends blocks from the writable callback until a send is held back; every call must find the socket able to
// send, so its first send goes through.
struct Filler {
    std::atomic<int> calls{0};
    // Calls whose very first send was held back, which means the callback ran while the socket had
    // no room.
    std::atomic<int> firstSendHeld{0};
    std::atomic<int> held{0};
    std::atomic<int> otherErrors{0};
    // Bytes actually taken by the sends, later compared with what the peer received.
    std::atomic<int64_t> sent{0};
    // Set by the test once the socket is full; from then on a call only counts itself and sends
    // nothing more.
    std::atomic<bool> stop{false};
    std::atomic<int> callsAfterStop{0};
    bool direct = false;
};

// Up to 64 blocks of 65536 bytes, 4 MiB in all, go out in one call, so the callback returns even
// when the peer keeps up. A queued callback then sets itself again, as its call used it up, while
// a direct one is still set.
int32_t onWritableFill(qorSocket handle, void *, void *user) {
    auto *f = static_cast<Filler *>(user);
    ++f->calls;
    if (f->stop.load()) {
        ++f->callsAfterStop;
        // A direct callback has to be cleared to end the calls; a queued one ends by not being set
        // again.
        if (f->direct)
            call([&] { return qorSocketWritable(handle, nullptr, nullptr); });
        return 0;
    }
    static const std::string block(65536, 'w');
    for (int i = 0; i < 64; ++i) {
        const int32_t n = call([&] { return qorSocketSend(handle, block.data(), int32_t(block.size()), 0); });
        if (n > 0) {
            // A send may take less than the block, so the returned count is added, not the block's
            // size.
            f->sent += n;
            continue;
        }
        // Asked straight after the failed send, so that being held back for lack of room is kept
        // apart from real failures.
        if (call([] { return qorSocketGetError(); }) == QOR_SOCKET_ERR_WOULD_BLOCK)
            ++f->held;
        else
            ++f->otherErrors;
        // Later sends may well fill the socket, but a first one held back means that there was no
        // room when the callback was called.
        if (i == 0)
            ++f->firstSendHeld;
        break;
    }
    if (!f->direct)
        call([&] { return qorSocketWritable(handle, onWritableFill, f); });
    return 0;
}

// Fills the connection while the peer reads nothing, checks that the polls stay quiet, then lets
// the peer read and waits for the callback to come back.
TEST_P(Writable, NotCalledWhileSendsAreHeldBackAndCalledAgainOnceTheBytesGo) {
    TcpPeer::Options options{TcpPeer::Kind::SlowReader, 0, "", 65536, 1ms};
    options.gated = true;
    TcpPeer peer(options);
    qorSocket s = connectedTcp(GetParam().flags, peer.port());
    ASSERT_NE(s, 0);
    Filler f;
    f.direct = direct();
    ASSERT_EQ(call([&] { return qorSocketWritable(s, onWritableFill, &f); }), 0);
    ASSERT_TRUE(yieldUntil([&] { return f.held.load() > 0; }, 6000));
    // The peer reads nothing: the yields' polls must not call the callback while a send would be held back.
    for (int i = 0; i < 30; ++i)
        yield(10);
    EXPECT_EQ(f.firstSendHeld.load(), 0) << "called while the socket could not send";
    EXPECT_EQ(f.otherErrors.load(), 0);
    // Raised before the peer starts reading: once there is room the callback runs again, and more
    // sends would keep changing the total the next wait relies on.
    f.stop = true;
    peer.startReading();
    ASSERT_TRUE(peer.waitReceived(static_cast<std::size_t>(f.sent.load()), 60s));
    // Proves that the callback was only held back and not lost while the socket was full.
    ASSERT_TRUE(yieldUntil([&] { return f.callsAfterStop.load() > 0; }));
    EXPECT_EQ(f.firstSendHeld.load(), 0);
    EXPECT_EQ(call([&] { return qorSocketClose(s); }), 0);
}

TEST_P(Writable, ClosedSocketsGetNoCallbackAndTheirHandlesInheritNone) {
    // A callback closing its own socket and another one in the same poll: the other is not called.
    qorSocket a = call([&] { return qorSocketCreate(QOR_SOCKET_UDP, GetParam().flags); });
    qorSocket b = call([&] { return qorSocketCreate(QOR_SOCKET_UDP, GetParam().flags); });
    WritableLog aLog, bLog;
    // Each log lists both sockets, so whichever is called first closes the pair, and the sum of
    // the two counts has to be 1.
    aLog.toClose = {a, b};
    bLog.toClose = {a, b};
    ASSERT_EQ(call([&] { return qorSocketWritable(a, onWritable, &aLog); }), 0);
    ASSERT_EQ(call([&] { return qorSocketWritable(b, onWritable, &bLog); }), 0);
    ASSERT_TRUE(yieldUntil([&] { return aLog.calls.load() + bLog.calls.load() > 0; }));
    for (int i = 0; i < 10; ++i)
        yield(10);
    EXPECT_EQ(aLog.calls.load() + bLog.calls.load(), 1);
    EXPECT_EQ(socketOpenCount(), 0);
    // The closed handle is refused in the same way as 2999 below, a number that was never a
    // handle.
    EXPECT_EQ(call([&] { return qorSocketWritable(a, onWritable, &aLog); }), 1);
    EXPECT_EQ(lastError(), 1);
    EXPECT_EQ(errorPeek(kDeviceSocket).severity, kSeveritySevere);
    EXPECT_EQ(call([&] { return qorSocketWritable(2999, onWritable, &aLog); }), 1);
    EXPECT_EQ(lastError(), 1);

    // Closed with its callback set, before any poll: the socket that next gets its handle is not called back.
    qorSocket closed = call([&] { return qorSocketCreate(QOR_SOCKET_UDP, GetParam().flags); });
    WritableLog closedLog;
    ASSERT_EQ(call([&] { return qorSocketWritable(closed, onWritable, &closedLog); }), 0);
    ASSERT_EQ(call([&] { return qorSocketClose(closed); }), 0);
    // Handles are given out in turn, so making and closing one socket for each of the other slots
    // brings the closed one round again. With 32 slots that takes 31 sockets, and the 32nd
    // creation gets the old number.
    for (int i = 1; i < kSocketSlotCount; ++i) {
        qorSocket other = call([] { return qorSocketCreate(QOR_SOCKET_UDP, 0); });
        ASSERT_NE(other, closed);
        call([&] { return qorSocketClose(other); });
    }
    qorSocket reused = call([] { return qorSocketCreate(QOR_SOCKET_UDP, 0); });
    ASSERT_EQ(reused, closed) << "the handles came round again";
    WritableLog beside;
    // The control with a direct callback proves that the polls ran, so the old callback's silence
    // is not just a lack of polls.
    qorSocket control = call([] { return qorSocketCreate(QOR_SOCKET_UDP, QOR_SOCKET_FLAG_DIRECT_CALLBACKS); });
    ASSERT_EQ(call([&] { return qorSocketWritable(control, onWritable, &beside); }), 0);
    for (int i = 0; i < 20; ++i)
        yield(10);
    EXPECT_GE(beside.calls.load(), 20);
    EXPECT_EQ(closedLog.calls.load(), 0);
    call([&] { return qorSocketClose(reused); });
    call([&] { return qorSocketClose(control); });
}

struct ThreadWritable {
    WritableLog log;
    qorSocket socket = 0;
    // Written by the thread before it sets the callback and read by the test after the join.
    std::thread::id self;
};

// Sets the callback and then yields on the same thread, which is where the call is due. It returns
// 1 only when the callback could not be set; a call that never comes shows in the count the test
// checks.
int32_t setWritableOnThread(void *arg) {
    auto *t = static_cast<ThreadWritable *>(arg);
    t->self = std::this_thread::get_id();
    if (call([&] { return qorSocketWritable(t->socket, onWritable, &t->log); }) != 0)
        return 1;
    for (int i = 0; i < 500 && t->log.calls.load() == 0; ++i)
        yield(10);
    return 0;
}

TEST_F(SocketDevice, AQueuedWritableCallbackRunsOnTheThreadThatSetIt) {
    qorSocket s = call([] { return qorSocketCreate(QOR_SOCKET_UDP, 0); });
    ASSERT_NE(s, 0);
    ThreadWritable other;
    other.socket = s;
    int32_t handle = call([&] { return qorThreadCreate(setWritableOnThread, &other, nullptr, 0, 0); });
    ASSERT_NE(handle, 0);
    // The main thread yields too: its polls may find the socket writable, but the call is the other thread's.
    ASSERT_TRUE(yieldUntil([&] { return other.log.calls.load() > 0; }));
    int32_t exitValue = -1;
    // The join comes before the thread ids are compared, since those fields are plain values
    // written by the other thread.
    EXPECT_EQ(qorThreadJoin(handle, &exitValue), 0);
    EXPECT_EQ(exitValue, 0);
    EXPECT_EQ(other.log.thread, other.self);
    EXPECT_EQ(other.log.calls.load(), 1);
    call([&] { return qorSocketClose(s); });
}

INSTANTIATE_TEST_SUITE_P(Kinds, Writable,
                         ::testing::Values(WritableKind{"queued", 0},
                                           WritableKind{"direct", QOR_SOCKET_FLAG_DIRECT_CALLBACKS}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- lookups

struct LookupResult {
    std::atomic<int> calls{0};
    // The caller's own address record when the name was found, null when it was not.
    void *systemData = nullptr;
    std::thread::id thread;
};

// A lookup belongs to no socket, so the handle is 0. The count goes up last, once the pointer and
// the thread have been stored.
int32_t onLookup(qorSocket handle, void *systemData, void *user) {
    auto *r = static_cast<LookupResult *>(user);
    EXPECT_EQ(handle, 0);
    r->systemData = systemData;
    r->thread = std::this_thread::get_id();
    ++r->calls;
    return 0;
}

class Lookup : public SocketFixture {
protected:
    // The base set-up runs first, then this table replaces the hosts. The third column delays the
    // answer for slow.test, which gives the tests time to act while a lookup is running;
    // absent.test is deliberately in no line.
    void SetUp() override {
        SocketFixture::SetUp();
        net::HostTable table;
        std::string error;
        ASSERT_TRUE(net::hostParseHostTable("fast.test 127.0.0.1\nslow.test 127.0.0.2 300\n", &table, &error));
        net::hostSetHostTable(table);
    }
};

// Without a callback the call itself carries the result. The record is reused for the name that
// fails, which shows that the address found before is cleared to 0 and not left standing.
TEST_F(Lookup, ImmediateLookupsFillTheRecordOrFailWith1013) {
    qorInetAddress a{};
    EXPECT_EQ(call([&] { return qorInetLookup("fast.test", &a, nullptr, nullptr); }), 0);
    EXPECT_EQ(a.address, __builtin_bswap32(0x7F000001u));
    EXPECT_STREQ(a.text, "127.0.0.1:0");
    EXPECT_EQ(call([&] { return qorInetLookup("absent.test", &a, nullptr, nullptr); }), 1);
    EXPECT_EQ(lastError(), 1013);
    EXPECT_EQ(a.address, 0u);
}

// A thread has one lookup with a callback at a time: the second is refused with 1002 even though
// its name would resolve at once. Delivery of the first frees the thread for the next.
TEST_F(Lookup, ACallbackLookupIsDeliveredByThePollAndASecondWaits) {
    qorInetAddress a{};
    LookupResult r;
    ASSERT_EQ(call([&] { return qorInetLookup("slow.test", &a, onLookup, &r); }), 0);
    qorInetAddress b{};
    EXPECT_EQ(call([&] { return qorInetLookup("fast.test", &b, onLookup, &r); }), 1);
    EXPECT_EQ(lastError(), 1002);
    ASSERT_TRUE(yieldUntil([&] { return r.calls.load() > 0; }));
    // The callback is handed the very record given to the lookup, filled in by then.
    EXPECT_EQ(r.systemData, &a);
    EXPECT_EQ(a.address, __builtin_bswap32(0x7F000002u));
    // Delivered: the thread may look up again; a name not found gives null.
    ASSERT_EQ(call([&] { return qorInetLookup("absent.test", &b, onLookup, &r); }), 0);
    ASSERT_TRUE(yieldUntil([&] { return r.calls.load() > 1; }));
    EXPECT_EQ(r.systemData, nullptr);
}

// Cancelling does not end the thread that is looking up; it makes the result stale. The record
// stays untouched too, not just the callback.
TEST_F(Lookup, CancelDropsADelayedResult) {
    qorInetAddress a{};
    LookupResult r;
    ASSERT_EQ(call([&] { return qorInetLookup("slow.test", &a, onLookup, &r); }), 0);
    EXPECT_EQ(call([] { return qorInetLookupCancel(); }), 0);
    // Let the thread end: its result is stale and is never delivered.
    ASSERT_TRUE(yieldUntil([] { return !socketLookupThreadsRunning(); }));
    for (int i = 0; i < 20; ++i)
        yield(10);
    EXPECT_EQ(r.calls.load(), 0);
    EXPECT_EQ(a.address, 0u);
}

TEST_F(Lookup, AStopDuringADelayedLookupDeliversNothing) {
    qorInetAddress a{};
    LookupResult r;
    ASSERT_EQ(call([&] { return qorInetLookup("slow.test", &a, onLookup, &r); }), 0);
    deviceModulesStop(static_cast<int32_t>(kModuleSocket));
    // Plain sleeps serve here instead of yields: the module is down, so there is no socket poll to
    // run, only a thread to wait for.
    for (int i = 0; i < 2000 && socketLookupThreadsRunning(); ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(socketLookupThreadsRunning());
    // The module comes back before the yields, so a result kept across the stop would have its
    // chance to be delivered and be caught.
    ASSERT_EQ(deviceModulesStart(static_cast<int32_t>(kModuleSocket)), 0);
    for (int i = 0; i < 20; ++i)
        yield(10);
    EXPECT_EQ(r.calls.load(), 0);
    EXPECT_EQ(a.address, 0u);
}

// A lookup thread runs the library's code after its entry returned: the library may be unloaded only once it has
// ended, whether its result was delivered, cancelled or the module stopped meanwhile.
TEST_F(Lookup, TheLibraryCannotBeUnloadedWhileALookupThreadRuns) {
    // Replaces the table from SetUp with a name held back much longer, so that both unload answers
    // can be taken while the thread is still in its lookup.
    net::HostTable table;
    std::string error;
    ASSERT_TRUE(net::hostParseHostTable("held.test 127.0.0.3 2000\n", &table, &error)) << error;
    net::hostSetHostTable(table);
    enum class End { kDelivered, kCancelled, kModuleStopped };
    const struct {
        const char *name;
        End end;
    } cases[] = {
        {"delivered", End::kDelivered}, {"cancelled", End::kCancelled}, {"module stopped", End::kModuleStopped}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs this starting point: if something else held the library, the S_FALSE
        // answers below would say nothing about the lookup thread.
        ASSERT_EQ(DllCanUnloadNow(), S_OK) << "nothing else holds the library";
        qorInetAddress a{};
        LookupResult r;
        ASSERT_EQ(call([&] { return qorInetLookup("held.test", &a, onLookup, &r); }), 0);
        // Kept and not checked yet, because it only counts if the thread turns out to be still
        // running after the second answer was taken.
        const HRESULT started = DllCanUnloadNow();
        if (c.end == End::kCancelled) {
            EXPECT_EQ(call([] { return qorInetLookupCancel(); }), 0);
        }
        if (c.end == End::kModuleStopped) {
            // A thread that reaches its lookup after the stop fails at once: stop while it waits in the lookup.
            ASSERT_TRUE(yieldUntil([] { return net::hostLookupsDelayed() == 1; }));
            deviceModulesStop(static_cast<int32_t>(kModuleSocket));
        }
        const HRESULT ending = DllCanUnloadNow();
        // The thread was still in its lookup after both answers were taken.
        ASSERT_TRUE(socketLookupThreadsRunning()) << "the lookup ended before the checks; its delay is too short here";
        EXPECT_EQ(started, S_FALSE);
        EXPECT_EQ(ending, S_FALSE);
        if (c.end == End::kDelivered) {
            ASSERT_TRUE(yieldUntil([&] { return r.calls.load() > 0; }));
            EXPECT_EQ(a.address, __builtin_bswap32(0x7F000003u));
        }
        EXPECT_TRUE(yieldUntil([] { return DllCanUnloadNow() == S_OK; })) << "the thread ended and released all";
        EXPECT_FALSE(socketLookupThreadsRunning());
        if (c.end == End::kModuleStopped) {
            // The module goes up again before the yields, so that a result wrongly kept from
            // before the stop could be delivered and counted.
            ASSERT_EQ(deviceModulesStart(static_cast<int32_t>(kModuleSocket)), 0);
        }
        for (int i = 0; i < 5; ++i)
            yield(10);
        // Only the case that was left alone gets its call; cancelling and stopping both drop the
        // result for good.
        EXPECT_EQ(r.calls.load(), c.end == End::kDelivered ? 1 : 0);
    }
}

struct ThreadLookup {
    qorInetAddress address{};
    LookupResult result;
    // The thread's own id, compared with the id the callback saw to show where the result was
    // delivered.
    std::thread::id self;
};

// Looks up and then yields on the same thread until the result arrives, for at most 500 rounds.
// The return value 1 stands for a lookup that was not accepted.
int32_t lookUpOnThread(void *arg) {
    auto *t = static_cast<ThreadLookup *>(arg);
    t->self = std::this_thread::get_id();
    if (call([&] { return qorInetLookup("fast.test", &t->address, onLookup, &t->result); }) != 0)
        return 1;
    for (int i = 0; i < 500 && t->result.calls.load() == 0; ++i)
        yield(10);
    return 0;
}

// The main thread starts the slow lookup and another thread then starts a fast one. The result of
// the fast one must reach its own thread, and the slow one is dropped because a later lookup has
// taken its place.
TEST_F(Lookup, LookupsOnTwoThreadsReachOnlyTheirOwn) {
    qorInetAddress mine{};
    LookupResult main;
    ASSERT_EQ(call([&] { return qorInetLookup("slow.test", &mine, onLookup, &main); }), 0);
    ThreadLookup other;
    int32_t handle = call([&] { return qorThreadCreate(lookUpOnThread, &other, nullptr, 0, 0); });
    ASSERT_NE(handle, 0);
    // The main thread yields too: its polls may deliver the other thread's result, but only to that thread.
    ASSERT_TRUE(yieldUntil([&] { return other.result.calls.load() > 0; }));
    int32_t exitValue = -1;
    // After the join the other thread's plain fields can be read without a race.
    EXPECT_EQ(qorThreadJoin(handle, &exitValue), 0);
    EXPECT_EQ(exitValue, 0);
    EXPECT_EQ(other.result.thread, other.self);
    EXPECT_EQ(other.result.systemData, &other.address);
    EXPECT_EQ(other.address.address, __builtin_bswap32(0x7F000001u));
    // The later lookup superseded the main thread's: its result never comes, and its record stays untouched.
    ASSERT_TRUE(yieldUntil([] { return !socketLookupThreadsRunning(); }));
    for (int i = 0; i < 10; ++i)
        yield(10);
    EXPECT_EQ(main.calls.load(), 0);
    EXPECT_EQ(mine.address, 0u);
    // Until it cancels, the main thread's own lookup is still pending.
    qorInetAddress again{};
    EXPECT_EQ(call([&] { return qorInetLookup("fast.test", &again, onLookup, &main); }), 1);
    EXPECT_EQ(lastError(), 1002);
    // Cancelling clears the pending state of this thread, and the very call that was refused above
    // is then accepted.
    EXPECT_EQ(call([] { return qorInetLookupCancel(); }), 0);
    EXPECT_EQ(call([&] { return qorInetLookup("fast.test", &again, onLookup, &main); }), 0);
    ASSERT_TRUE(yieldUntil([&] { return main.calls.load() > 0; }));
    EXPECT_EQ(main.thread, std::this_thread::get_id());
}

// ---- the module down

TEST_F(SocketDevice, EntriesOfAModuleThatIsDownFailWith5) {
    // With the module stopped each entry keeps its own way of failing, 0 for a handle, 1 for a
    // status, -1 for an integer and an empty string for text, and those whose error is read here
    // leave error 5.
    deviceModulesStop(static_cast<int32_t>(kModuleSocket));
    qorInetAddress a{};
    EXPECT_EQ(call([] { return qorSocketCreate(0, 0); }), 0);
    EXPECT_EQ(lastError(), 5);
    EXPECT_EQ(call([&] { return qorInetLookup("x", &a, nullptr, nullptr); }), 1);
    EXPECT_EQ(lastError(), 5);
    EXPECT_EQ(call([] { return qorSocketGetInt(0); }), -1);
    EXPECT_EQ(lastError(), 5);
    EXPECT_STREQ(call([] { return qorSocketGetString(4); }), "");
    EXPECT_STREQ(call([] { return qorDeviceGetString(QOR_DEVICE_STRING_HOST_NAME); }), "");
    // Those that never check the module still answer.
    uint32_t address = 0;
    EXPECT_EQ(call([&] { return qorInetAton("1.2.3.4", &address); }), 0);
    // The yield polls only modules that are up: no error lands.
    lastError();
    // The read just before clears away what the string entries left, so the zero that follows
    // speaks for the yield alone.
    yield(10);
    EXPECT_EQ(lastError(), 0);
}

class NoNetwork : public SocketFixture {
protected:
    // Has to take effect before the module starts, as the test expects it to be down from the
    // beginning.
    void configure() override { net::hostSetProfile({net::HostProfile::Source::None, 0}); }
};

TEST_F(NoNetwork, WithoutAnAdapterTheModuleStaysDown) {
    EXPECT_FALSE(deviceModuleIsUp(kModuleSocket));
    EXPECT_EQ(call([] { return qorSocketCreate(0, 0); }), 0);
    EXPECT_EQ(lastError(), 5);
}

class NoDelay : public SocketFixture {
protected:
    // Sets the configuration value before the sockets are made; the test then checks that creating
    // and connecting still work with it.
    void configure() override { configSetValue("QOR", "SockNoDelay", "1", true); }
};

TEST_F(NoDelay, SocketsAreMadeAsUsual) {
    TcpPeer peer(TcpPeer::Kind::Echo);
    qorSocket s = call([] { return qorSocketCreate(0, 0); });
    ASSERT_NE(s, 0);
    qorInetAddress to = loopbackAddress(peer.port());
    Counter counter;
    call([&] { return qorSocketConnect(s, &to, onConnect, &counter); });
    ASSERT_TRUE(yieldUntil([&] { return counter.calls.load() > 0; }));
    EXPECT_EQ(counter.lastStatus.load(), 0);
    call([&] { return qorSocketClose(s); });
}

// ---- a yield that waits for events ends for socket activity

struct WakeCase {
    const char *name;
    int kind; // 0 data on a connected socket, 1 a connection, 2 a datagram, 3 end of stream, 4 data on an accepted one
};

class Wake : public SocketFixture, public ::testing::WithParamInterface<WakeCase> {};

// Each kind prepares one sort of activity and then waits with qorDeviceYieldUntilEvent until a
// callback has counted it. The peers and trigger threads act after a delay, so that the wait has
// usually begun by then.
TEST_P(Wake, YieldUntilEventEnds) {
    Readiness r;
    std::thread trigger;
    std::vector<qorSocket> open;
    const int kind = GetParam().kind;
    TcpPeer writer(TcpPeer::Options{TcpPeer::Kind::SlowWriter, 0, "data", 4, 200ms});
    TcpPeer closer(TcpPeer::Options{TcpPeer::Kind::CloseAfter, 0, "", 1, 200ms});
    UdpPeer udp(UdpPeer::Kind::Sink);
    if (kind == 0 || kind == 3) {
        qorSocket s = call([] { return qorSocketCreate(0, 0); });
        open.push_back(s);
        qorInetAddress to = loopbackAddress(kind == 0 ? writer.port() : closer.port());
        Counter counter;
        call([&] { return qorSocketConnect(s, &to, onConnect, &counter); });
        ASSERT_TRUE(yieldUntil([&] { return counter.calls.load() > 0; }));
        ASSERT_EQ(call([&] { return qorSocketReadable(s, onReadable, &r); }), 0);
        // Gives the closing peer its byte, after which its close makes the socket readable with
        // nothing but the end of the stream.
        if (kind == 3)
            call([&] { return qorSocketSend(s, "x", 1, 0); });
    } else {
        qorSocket s = call([&] { return qorSocketCreate(kind == 2 ? 1 : 0, 0); });
        open.push_back(s);
        qorInetAddress any = loopbackAddress(0);
        ASSERT_EQ(call([&] { return qorSocketBind(s, &any, 0); }), 0);
        qorInetAddress local{};
        ASSERT_EQ(call([&] { return qorSocketGetLocalName(s, &local); }), 0);
        const uint16_t port = __builtin_bswap16(local.port);
        if (kind == 2) {
            ASSERT_EQ(call([&] { return qorSocketReadable(s, onReadable, &r); }), 0);
            // Sleeps first so that the datagram arrives while the main thread is waiting, not
            // before it.
            trigger = std::thread([&udp, port] {
                std::this_thread::sleep_for(100ms);
                udp.sendTo(port, "d");
            });
        } else {
            ASSERT_EQ(call([&] { return qorSocketListen(s, 4); }), 0);
            call([&] { return qorSocketAccept(s, nullptr, onAccept, &r); });
            trigger = std::thread([port] {
                std::this_thread::sleep_for(100ms);
                testsupport::tcpConnectAndSend(port, "z");
            });
            // For the accepted socket the connection is only a preparation: it is taken with
            // ordinary yields, and the byte that the client sends on it is what the wait must
            // notice.
            if (kind == 4) {
                ASSERT_TRUE(yieldUntil([&] { return r.accepts.load() > 0; }));
                qorSocket accepted = call([&] { return qorSocketAccept(s, nullptr, nullptr, nullptr); });
                ASSERT_NE(accepted, 0);
                open.push_back(accepted);
                // Forgets the report of the connection, so that only activity on the accepted
                // socket is left to count.
                r.accepts = 0;
                ASSERT_EQ(call([&] { return qorSocketReadable(accepted, onReadable, &r); }), 0);
            }
        }
    }
    // Each round ends early for the activity; the callback counts it.
    for (int round = 0; round < 200 && r.readable.load() == 0 && (kind == 4 || r.accepts.load() == 0); ++round)
        call([] {
            qorDeviceYieldUntilEvent(0);
            return 0;
        });
    // Only the connection case may pass on an accept; the others must have seen their socket
    // readable.
    EXPECT_TRUE(r.readable.load() > 0 || (kind == 1 && r.accepts.load() > 0));
    // The cases with a connecting socket start no thread. Where there is one, it must be joined
    // before it is destroyed, and the datagram thread also uses the local peer by reference.
    if (trigger.joinable())
        trigger.join();
    for (qorSocket s : open)
        call([&] { return qorSocketClose(s); });
}

INSTANTIATE_TEST_SUITE_P(Activity, Wake,
                         ::testing::Values(WakeCase{"data", 0}, WakeCase{"connection", 1}, WakeCase{"datagram", 2},
                                           WakeCase{"endOfStream", 3}, WakeCase{"acceptedSocket", 4}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
