// What the three socket classes share: activation, the information object over the socket's own state, and Close
// (which may come more than once, and leaves the information readable).
#include <gtest/gtest.h>

#include "platform/net/datagram_socket.h"
#include "platform/net/stream_socket.h"
#include "platform/net/stream_socket_listener.h"
#include "platform/rt/com_ptr.h"

namespace {

template <class Class, class Interface> struct Socket {
    using type = Class;
    using made = Interface;
};
using SocketClasses =
    testing::Types<Socket<net::StreamSocket, IStreamSocket>, Socket<net::DatagramSocket, IDatagramSocket>,
                   Socket<net::StreamSocketListener, IStreamSocketListener>>;

template <class T> class SocketObjectTest : public testing::Test {};
TYPED_TEST_SUITE(SocketObjectTest, SocketClasses);

TYPED_TEST(SocketObjectTest, ActivationAndInformationRefuseANullPointer) {
    using Class = typename TypeParam::type;
    EXPECT_EQ(Class::create(nullptr), E_POINTER);
    rt::ComPtr<typename TypeParam::made> socket;
    ASSERT_EQ(Class::create(socket.put()), S_OK);
    ASSERT_NE(socket.get(), nullptr);
    EXPECT_EQ(socket->get_Information(nullptr), E_POINTER);
}

TYPED_TEST(SocketObjectTest, AnUnboundSocketsInformationHasNoPortBeforeOrAfterClose) {
    using Class = typename TypeParam::type;
    rt::ComPtr<typename TypeParam::made> socket;
    ASSERT_EQ(Class::create(socket.put()), S_OK);
    rt::ComPtr<typename Class::InformationInterface> info;
    ASSERT_EQ(socket->get_Information(info.put()), S_OK);
    ASSERT_NE(info.get(), nullptr);

    HSTRING port = reinterpret_cast<HSTRING>(&port); // not null, so the call must set it
    EXPECT_EQ(info->get_LocalPort(&port), S_OK);
    EXPECT_EQ(port, nullptr);

    rt::ComPtr<IClosable> closable;
    ASSERT_EQ(socket.as(&closable), S_OK);
    EXPECT_EQ(closable->Close(), S_OK);
    EXPECT_EQ(closable->Close(), S_OK);
    port = reinterpret_cast<HSTRING>(&port);
    EXPECT_EQ(info->get_LocalPort(&port), S_OK);
    EXPECT_EQ(port, nullptr);
}

} // namespace
