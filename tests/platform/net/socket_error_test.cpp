// Socket errors: each system error a socket operation meets, through its result code, to its status.
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/net/net_internal.h"
#include "platform/net/socket_error.h"

namespace {

// One row of the table below: a system errno value and the status it must come out as.
struct ErrorCase {
    int error;
    SocketErrorStatus status;
};

// The mapping is not one to one: ECONNRESET and EPIPE both end as ConnectionResetByPeer. EIO
// stands for an errno without a status of its own, which has to come out as Unknown.
const ErrorCase kCases[] = {
    {ETIMEDOUT, SocketErrorStatus::ConnectionTimedOut},
    {ECONNREFUSED, SocketErrorStatus::ConnectionRefused},
    {EHOSTUNREACH, SocketErrorStatus::UnreachableHost},
    {ENETUNREACH, SocketErrorStatus::NetworkIsUnreachable},
    {EADDRINUSE, SocketErrorStatus::AddressAlreadyInUse},
    {EADDRNOTAVAIL, SocketErrorStatus::CannotAssignRequestedAddress},
    {ECONNRESET, SocketErrorStatus::ConnectionResetByPeer},
    {EPIPE, SocketErrorStatus::ConnectionResetByPeer},
    {ECONNABORTED, SocketErrorStatus::SoftwareCausedConnectionAbort},
    {EMSGSIZE, SocketErrorStatus::MessageTooLong},
    {EAFNOSUPPORT, SocketErrorStatus::AddressFamilyNotSupported},
    {EMFILE, SocketErrorStatus::TooManyOpenFiles},
    {EHOSTDOWN, SocketErrorStatus::HostIsDown},
    {ENETDOWN, SocketErrorStatus::NetworkIsDown},
    {EIO, SocketErrorStatus::Unknown},
};

TEST(SocketError, SystemErrorsKeepTheirMeaning) {
    for (const ErrorCase &c : kCases) {
        // Runs both steps in a row, errno to HRESULT and HRESULT to status. The code must count as
        // a failure even where the status is Unknown, as for EIO. Each check prints the errno,
        // since the loop gives no other clue to the row that failed.
        HRESULT hr = net::detail::hresultFromErrno(c.error);
        EXPECT_TRUE(FAILED(hr)) << c.error;
        EXPECT_EQ(net::SocketError::GetStatus(hr), c.status) << c.error;
    }
}

TEST(SocketError, TheStatusesTheSocketClassesTellApart) {
    // The three a connect's outcome depends on, by their numbers.
    EXPECT_EQ(static_cast<int>(net::SocketError::GetStatus(HRESULT_FROM_WIN32(10060))), 3);
    // Comparing integers pins the values of the enumerators, so moving one within the enum fails
    // here even if the mapping still agrees with its names.
    EXPECT_EQ(static_cast<int>(net::SocketError::GetStatus(HRESULT_FROM_WIN32(10061))), 12);
    EXPECT_EQ(static_cast<int>(net::SocketError::GetStatus(HRESULT_FROM_WIN32(10065))), 14);
    EXPECT_EQ(net::SocketError::GetStatus(HRESULT_FROM_WIN32(11001)), SocketErrorStatus::HostNotFound);
    EXPECT_EQ(net::SocketError::GetStatus(HRESULT_FROM_WIN32(995)), SocketErrorStatus::OperationAborted);
    // Codes that are no socket error give Unknown, success included. E_ACCESSDENIED is itself a
    // Win32-facility code (0x80070005), so the facility alone does not make a code a socket
    // status.
    EXPECT_EQ(net::SocketError::GetStatus(S_OK), SocketErrorStatus::Unknown);
    EXPECT_EQ(net::SocketError::GetStatus(E_FAIL), SocketErrorStatus::Unknown);
    EXPECT_EQ(net::SocketError::GetStatus(E_ACCESSDENIED), SocketErrorStatus::Unknown);
}

} // namespace
