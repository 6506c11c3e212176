// The library's core: start-up against each profile, the start count, per-thread state, the handle
// table's ids, event masks, callbacks reaching objects made earlier, and binding turning a stream into a
// listener.
#include <gtest/gtest.h>

#include <thread>

#include "tools/winrtsock/winrtsock/src/InternalStreamSocket.h"
#include "tools/winrtsock/winrtsock/src/SocketHandleTable.h"
#include "winsock_test_util.h"

namespace {

using namespace wstest;

struct ProfileCase {
    const char *name;
    net::HostProfile profile;
    bool starts;
};

// The names become the suffixes of the generated tests, so they must differ and hold only letters,
// digits or underscores.
const ProfileCase kProfileCases[] = {
    {"Ethernet", {net::HostProfile::Source::Fixed, 6}, true},
    {"Ppp", {net::HostProfile::Source::Fixed, 23}, true},
    {"Wireless", {net::HostProfile::Source::Fixed, 71}, true},
    {"Loopback", {net::HostProfile::Source::Fixed, 24}, false},
    {"Other", {net::HostProfile::Source::Fixed, 243}, false},
    {"None", {net::HostProfile::Source::None, 0}, false},
};

class Startup : public ::testing::TestWithParam<ProfileCase> {
protected:
    // Runs after a failed assertion too, so one case's profile does not carry over into the next
    // test.
    void TearDown() override { net::hostResetNetwork(); }
};

TEST_P(Startup, SucceedsOnlyForEthernetPppAndWireless) {
    const ProfileCase &c = GetParam();
    net::hostSetProfile(c.profile);
    ws::WSADATA data;
    // Filled with a nonzero pattern, so that the zeros expected after a refused start can only
    // come from WSAStartup itself.
    std::memset(&data, 0x5A, sizeof data);
    const int result = ws::WSAStartup(0x0202, &data);
    EXPECT_EQ(ws::socketLibIsStarted(), c.starts);
    if (c.starts) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(data.wVersion, 0x0202);
        EXPECT_EQ(data.wHighVersion, 0x0202);
        EXPECT_EQ(ws::WSACleanup(), 0);
    } else {
        EXPECT_EQ(result, ws::WSASYSNOTREADY);
        // The string is built with an explicit size, so zero bytes do not cut it short and the
        // whole record is checked.
        for (unsigned char b : std::string(reinterpret_cast<const char *>(&data), sizeof data))
            ASSERT_EQ(b, 0) << "the whole record is zeroed";
    }
    EXPECT_FALSE(ws::socketLibIsStarted());
}

INSTANTIATE_TEST_SUITE_P(Profiles, Startup, ::testing::ValuesIn(kProfileCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Two starts need two cleanups: the library is still started after the first and stopped after the
// second. The extra cleanup must leave the count at 0. Were it to fall to -1, the single start
// that follows would only bring it back to 0 and the library would seem stopped.
TEST(SocketLib, StartsCountAndAnUnmatchedCleanupStopsAtNone) {
    net::hostSetProfile({net::HostProfile::Source::Fixed, 6});
    ws::WSADATA data{};
    ASSERT_EQ(ws::WSAStartup(0x0202, &data), 0);
    ASSERT_EQ(ws::WSAStartup(0x0202, &data), 0);
    ws::WSACleanup();
    EXPECT_TRUE(ws::socketLibIsStarted());
    ws::WSACleanup();
    EXPECT_FALSE(ws::socketLibIsStarted());
    ws::WSACleanup(); // one too many
    EXPECT_FALSE(ws::socketLibIsStarted()) << "the count does not go below none";
    ASSERT_EQ(ws::WSAStartup(0x0202, &data), 0);
    EXPECT_TRUE(ws::socketLibIsStarted());
    ws::WSACleanup();
    EXPECT_FALSE(ws::socketLibIsStarted());
    // A null record is refused with WSAEFAULT, so no cleanup is paired with this call.
    EXPECT_EQ(ws::WSAStartup(0x0202, nullptr), ws::WSAEFAULT);
    net::hostResetNetwork();
}

TEST(SocketLib, EachThreadHasItsOwnStateStartingAtZero) {
    ws::WSASetLastError(1234);
    ws::socketLibSetErrno(77);
    int other = -1, otherErrno = -1;
    void *otherHost = nullptr;
    // The join comes before the checks, so the captured variables are read without a race. The
    // thread sets 99 at its end to show that its error code does not reach this thread, which must
    // still read 1234.
    std::thread([&] {
        other = ws::WSAGetLastError();
        otherErrno = ws::socketLibGetErrno();
        otherHost = ws::socketLibHostent();
        ws::WSASetLastError(99);
    }).join();
    EXPECT_EQ(other, 0);
    EXPECT_EQ(otherErrno, 0);
    // Only the addresses are compared. The other thread has ended, so what otherHost pointed to
    // may be gone and must not be read.
    EXPECT_NE(otherHost, ws::socketLibHostent());
    EXPECT_EQ(ws::WSAGetLastError(), 1234);
    EXPECT_EQ(ws::socketLibGetErrno(), 77);
    // A fresh record describes IPv4 with four-byte addresses. Its address list exists but is
    // empty: the first entry is already the null that ends it.
    ws::hostent *h = ws::socketLibHostent();
    EXPECT_EQ(h->h_name, nullptr);
    EXPECT_EQ(h->h_addrtype, ws::AF_INET);
    EXPECT_EQ(h->h_length, 4);
    ASSERT_NE(h->h_addr_list, nullptr);
    EXPECT_EQ(h->h_addr_list[0], nullptr);
    // The test thread goes on to run other tests, so its state is put back to zero.
    ws::WSASetLastError(0);
    ws::socketLibSetErrno(0);
}

using HandleTable = WinsockTest;

// If a gets id n, b gets n + 1, and c gets n + 2 although n is free again by then. The tests read
// ids from handles that are already closed; the local pointers keep those objects alive after the
// table has dropped them.
TEST_F(HandleTable, IdsRiseAndAreNeverUsedAgain) {
    auto a = ws::handleTableCreate(ws::kStreamKind);
    auto b = ws::handleTableCreate(ws::kDatagramKind);
    EXPECT_EQ(b->GetId(), a->GetId() + 1);
    EXPECT_EQ(ws::handleTableFind(a->GetId()), a);
    ws::handleTableClose(a->GetId());
    EXPECT_EQ(ws::handleTableFind(a->GetId()), nullptr);
    auto c = ws::handleTableCreate(ws::kStreamKind);
    EXPECT_EQ(c->GetId(), b->GetId() + 1) << "a closed id is not handed out again";
    EXPECT_EQ(b->GetType(), ws::kDatagramKind);
    ws::handleTableClose(b->GetId());
    ws::handleTableClose(c->GetId());
    ws::handleTableClose(c->GetId()); // not in the table: nothing
    EXPECT_EQ(ws::handleTableFind(0), nullptr);
}

// The event names its socket object, so closing has to make one before it can report FD_CLOSE. The
// second handle listens for FD_READ only and must see no event of any kind.
TEST_F(HandleTable, ClosingADescriptorWithoutAnObjectMakesOneAndRaisesClose) {
    auto handle = ws::handleTableCreate(ws::kStreamKind);
    handle->SetNotify(&Events::record, ws::FD_CLOSE);
    EXPECT_FALSE(handle->HasSocket());
    ws::handleTableClose(handle->GetId());
    EXPECT_TRUE(handle->HasSocket());
    EXPECT_EQ(Events::instance().count(handle->PeekSocket().get(), ws::FD_CLOSE), 1);

    auto silent = ws::handleTableCreate(ws::kStreamKind);
    silent->SetNotify(&Events::record, ws::FD_READ);
    ws::handleTableClose(silent->GetId());
    EXPECT_EQ(Events::instance().of(silent->PeekSocket().get()).size(), 0u) << "FD_CLOSE is not in the mask";
}

// One mask, the event bits raised against it, and whether the callback should run. It runs when
// the mask holds all the raised bits: mask 3 with bits 3 calls, while masks 1 and 2 with bits 3
// share a bit but do not.
struct MaskCase {
    int mask;
    int bits;
    bool called;
};

TEST_F(HandleTable, CallbacksGetTheEventsTheirMaskHolds) {
    const MaskCase cases[] = {
        {59, ws::FD_READ, true},
        {59, ws::FD_WRITE, true},
        {59, ws::FD_CONNECT, true},
        {59, ws::FD_CLOSE, true},
        {1, ws::FD_READ, true},
        {1, ws::FD_WRITE, false},
        {1, ws::FD_CONNECT, false},
        {1, 3, false},
        {3, 3, true},
        {2, 3, false},
        {0, ws::FD_READ, false},
        {ws::FD_CLOSE, ws::FD_CLOSE, true},
    };
    for (const MaskCase &c : cases) {
        Events::instance().clear(); // an object may take the address of the one before
        auto socket = std::make_shared<ws::InternalStreamSocket>();
        socket->SetEventCallback(&Events::record, c.mask);
        socket->Notify(c.bits);
        EXPECT_EQ(Events::instance().count(socket.get(), c.bits), c.called ? 1 : 0) << c.mask << " " << c.bits;
        // Without a callback the count must stay where the first Notify left it, so the same
        // expected value is checked again.
        socket->SetEventCallback(nullptr, c.mask);
        socket->Notify(c.bits);
        EXPECT_EQ(Events::instance().count(socket.get(), c.bits), c.called ? 1 : 0) << "no callback, no call";
    }
}

// The object is made while the handle has no callback, so SetNotify has to pass the new one on to
// it. The first event is lost rather than held back: the final count is 1, not 2.
TEST_F(HandleTable, ALateNotifyReachesAnObjectMadeBefore) {
    auto handle = ws::handleTableCreate(ws::kStreamKind);
    std::shared_ptr<ws::IRWSocket> socket = handle->GetSocket();
    socket->Notify(ws::FD_READ);
    EXPECT_EQ(Events::instance().of(socket.get()).size(), 0u);
    handle->SetNotify(&Events::record, ws::FD_READ);
    socket->Notify(ws::FD_READ);
    EXPECT_EQ(Events::instance().count(socket.get(), ws::FD_READ), 1);
    ws::handleTableClose(handle->GetId());
}

TEST_F(HandleTable, BindingAFreshStreamMakesItAListener) {
    auto handle = ws::handleTableCreate(ws::kStreamKind);
    // The handle has no object yet, so binding can still change its kind. The port is still
    // reported as 0 afterwards.
    handle->Bind(u"127.0.0.1", 0);
    EXPECT_EQ(handle->GetType(), ws::kListenerKind);
    EXPECT_EQ(handle->GetSocket()->GetType(), 2);
    std::u16string address;
    int port = -1;
    handle->GetLocalAddress(&address, &port);
    EXPECT_EQ(address, u"127.0.0.1");
    EXPECT_EQ(port, 0);
    ws::handleTableClose(handle->GetId());

    auto stream = ws::handleTableCreate(ws::kStreamKind);
    // Called for its side effect: it makes the stream object, after which Bind leaves the kind
    // alone.
    stream->GetSocket();
    stream->Bind(u"127.0.0.1", 0);
    EXPECT_EQ(stream->GetType(), ws::kStreamKind) << "a stream with an object stays a stream";
    ws::handleTableClose(stream->GetId());
}

// GetSocket fills the handle first, so the complaint is about the object already there; even a
// null replacement is refused. ADD_FAILURE catches the case where SetSocket returns without
// throwing.
TEST_F(HandleTable, AHandleTakesOneObjectOnly) {
    auto handle = ws::handleTableCreate(ws::kStreamKind);
    handle->GetSocket();
    try {
        handle->SetSocket(nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), "InternalSocketHandle::SetSocket socket not null");
    }
    ws::handleTableClose(handle->GetId());
}

// The mode is set once before the object exists and once after, to cover both ways it reaches the
// object. The buffer sizes are read from the handle and have their defaults before any object is
// made.
TEST_F(HandleTable, HandleSettingsReachTheObject) {
    auto handle = ws::handleTableCreate(ws::kStreamKind);
    EXPECT_FALSE(handle->IsNonBlocking());
    EXPECT_EQ(handle->GetSendBufferSize(), 102400);
    EXPECT_EQ(handle->GetReceiveBufferSize(), 102400);
    handle->SetNonBlocking(true);
    auto socket = handle->GetSocket();
    EXPECT_TRUE(socket->IsNonBlocking()) << "the object takes the handle's mode when made";
    handle->SetNonBlocking(false);
    EXPECT_FALSE(socket->IsNonBlocking()) << "and later changes";
    handle->SetSendBufferSize(4096);
    EXPECT_EQ(handle->GetSendBufferSize(), 4096);
    ws::handleTableClose(handle->GetId());
}

// Starts and cleans up the library itself, because the cleanup has to fall between the two events.
// The socket is held here and outlives it with its callback still set; only the first event may
// arrive, so the count is 1.
TEST(SocketLibEvents, NoEventReachesACallbackOnceTheLibraryIsCleanedUp) {
    net::hostSetProfile({net::HostProfile::Source::Fixed, 6});
    ws::WSADATA data{};
    ASSERT_EQ(ws::WSAStartup(0x0202, &data), 0);
    auto socket = std::make_shared<ws::InternalStreamSocket>();
    socket->SetEventCallback(&Events::record, ws::FD_READ);
    socket->Notify(ws::FD_READ);
    ws::WSACleanup();
    socket->Notify(ws::FD_READ);
    EXPECT_EQ(Events::instance().count(socket.get(), ws::FD_READ), 1);
    net::hostResetNetwork();
}

} // namespace
