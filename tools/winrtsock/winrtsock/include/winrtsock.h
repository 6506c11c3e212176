// The socket emulation library: BSD-style sockets with the Winsock calls, records and codes, carried out on the
// platform's socket classes (StreamSocket, StreamSocketListener, DatagramSocket). Everything lives in namespace
// winrtsock; nothing here is the C library's, and the library never uses the C library's socket calls.
//
// Descriptors are handle ids, 1 and up, never reused. Functions return -1 (INVALID_SOCKET, a null pointer) on
// failure and leave a Winsock code (WinsockError) in the calling thread's last error (WSAGetLastError); unless
// said otherwise success sets it to 0. The library starts with WSAStartup, which succeeds only when the internet
// connection profile's adapter is Ethernet (6), PPP (23) or IEEE 802.11 (71); calls other than the address
// conversions, byte order, freeaddrinfo, the WSA calls and __WSAFDIsSet fail with WSANOTINITIALISED until then.
//
// Events: a descriptor given a callback and a mask (setsocknotify) has the callback called, on whatever thread
// raised the event, whenever every bit of an event is in the mask: FD_READ when data or a datagram has arrived
// (or the connection ended), FD_WRITE when a send has completed or a datagram destination is ready, FD_CONNECT
// when a connect has ended (either way) or a connection waits to be accepted, FD_CLOSE when the descriptor is
// closed. After closesocket returns, and after the last WSACleanup, no event reaches a callback.
//
// The Winsock constants share names with the C library's macros. This header may follow that library's socket
// headers (it sets their macros aside while it declares), but a file that includes both reaches those names as
// the C library's; such files keep to one of the two.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma push_macro("AF_UNSPEC")
#pragma push_macro("AF_INET")
#pragma push_macro("AF_INET6")
#pragma push_macro("SOL_SOCKET")
#pragma push_macro("SO_REUSEADDR")
#pragma push_macro("SO_SNDBUF")
#pragma push_macro("SO_RCVBUF")
#pragma push_macro("SO_ERROR")
#pragma push_macro("FIONBIO")
#pragma push_macro("AI_PASSIVE")
#pragma push_macro("AI_CANONNAME")
#pragma push_macro("AI_NUMERICHOST")
#pragma push_macro("AI_NUMERICSERV")
#pragma push_macro("INADDR_ANY")
#pragma push_macro("INADDR_LOOPBACK")
#pragma push_macro("INADDR_NONE")
#pragma push_macro("htons")
#pragma push_macro("ntohs")
#pragma push_macro("htonl")
#pragma push_macro("ntohl")
#undef AF_UNSPEC
#undef AF_INET
#undef AF_INET6
#undef SOL_SOCKET
#undef SO_REUSEADDR
#undef SO_SNDBUF
#undef SO_RCVBUF
#undef SO_ERROR
#undef FIONBIO
#undef AI_PASSIVE
#undef AI_CANONNAME
#undef AI_NUMERICHOST
#undef AI_NUMERICSERV
#undef INADDR_ANY
#undef INADDR_LOOPBACK
#undef INADDR_NONE
#undef htons
#undef ntohs
#undef htonl
#undef ntohl

namespace winrtsock {

// ---- descriptors and results
using SOCKET = std::uint32_t;
inline constexpr SOCKET INVALID_SOCKET = ~SOCKET(0);
inline constexpr int SOCKET_ERROR = -1;

// ---- Winsock constants
inline constexpr int AF_UNSPEC = 0;
inline constexpr int AF_INET = 2;
inline constexpr int AF_INET6 = 23;
inline constexpr int SOCK_STREAM = 1;
inline constexpr int SOCK_DGRAM = 2;
inline constexpr int IPPROTO_TCP = 6;
inline constexpr int IPPROTO_UDP = 17;
inline constexpr int SOL_SOCKET = 0xFFFF;
inline constexpr int SO_REUSEADDR = 0x0004;
inline constexpr int SO_SNDBUF = 0x1001;
inline constexpr int SO_RCVBUF = 0x1002;
inline constexpr int SO_ERROR = 0x1007;
inline constexpr std::int32_t FIONBIO = static_cast<std::int32_t>(0x8004667Eu);
inline constexpr int AI_PASSIVE = 0x0001;
inline constexpr int AI_CANONNAME = 0x0002;
inline constexpr int AI_NUMERICHOST = 0x0004;
inline constexpr int AI_NUMERICSERV = 0x0008;
inline constexpr std::uint32_t INADDR_ANY = 0x00000000u;
inline constexpr std::uint32_t INADDR_LOOPBACK = 0x7F000001u;
inline constexpr std::uint32_t INADDR_NONE = 0xFFFFFFFFu;
// Descriptors in one fd_set.
inline constexpr int kFdSetSize = 64;
// The version the runtime asks for (2.2).
inline constexpr std::uint16_t kWinsockVersion22 = 0x0202;

// ---- event bits
inline constexpr int FD_READ = 1;
inline constexpr int FD_WRITE = 2;
inline constexpr int FD_ACCEPT = 8; // accepted in masks, never raised
inline constexpr int FD_CONNECT = 16;
inline constexpr int FD_CLOSE = 32;

// ---- the codes the library leaves in the last error
enum WinsockError : int {
    kWsaUnsupported = -1, // an ioctlsocket command or socket option the library does not have
    WSAEFAULT = 10014,
    WSAEINVAL = 10022,
    WSAEWOULDBLOCK = 10035,
    WSAEINPROGRESS = 10036,
    WSAEALREADY = 10037,
    WSAENOTSOCK = 10038,
    WSAEAFNOSUPPORT = 10047,
    WSAEADDRINUSE = 10048,
    WSAEADDRNOTAVAIL = 10049,
    WSAECONNRESET = 10054,
    WSAEISCONN = 10056,
    WSAENOTCONN = 10057,
    WSAESHUTDOWN = 10058,
    WSAETIMEDOUT = 10060,
    WSASYSNOTREADY = 10091,
    WSANOTINITIALISED = 10093,
    WSAHOST_NOT_FOUND = 11001,
};

// The library's own errno (per thread, never the C library's): connect sets it to the code it leaves for
// WSAEWOULDBLOCK, WSAEALREADY and WSAEISCONN; inet_pton sets it for an unsupported family.
inline constexpr int kErrnoAddressFamilyNotSupported = 102;
int socketLibGetErrno();
void socketLibSetErrno(int value);

// ---- records, in the Winsock layouts (pointers are the process's own size)
struct in_addr {
    std::uint32_t s_addr; // network order
};
struct sockaddr {
    std::uint16_t sa_family;
    char sa_data[14];
};
struct sockaddr_in {
    std::int16_t sin_family;
    std::uint16_t sin_port; // network order
    in_addr sin_addr;
    char sin_zero[8];
};
struct fd_set {
    std::uint32_t fd_count;
    SOCKET fd_array[kFdSetSize];
};
struct timeval {
    std::int32_t tv_sec;
    std::int32_t tv_usec;
};
struct hostent {
    char *h_name;
    char **h_aliases;
    std::int16_t h_addrtype;
    std::int16_t h_length;
    char **h_addr_list; // null-terminated; each a 4-byte IPv4 address in network order
};
struct addrinfo {
    int ai_flags;
    int ai_family;
    int ai_socktype;
    int ai_protocol;
    std::size_t ai_addrlen;
    char *ai_canonname;
    sockaddr *ai_addr;
    addrinfo *ai_next;
};
struct WSADATA {
    std::uint16_t wVersion;
    std::uint16_t wHighVersion;
    char reserved[396];
};

static_assert(sizeof(sockaddr_in) == 16);
static_assert(sizeof(fd_set) == 4 + 4 * kFdSetSize);
static_assert(sizeof(WSADATA) == 400);
static_assert(sizeof(addrinfo) == 4 * sizeof(int) + 4 * sizeof(void *));

// ---- events
class ISocket;
using SocketEventCallback = void (*)(ISocket *socket, int events);

// ---- sockets
SOCKET socket(int family, int type, int protocol);
int setsocknotify(SOCKET s, SocketEventCallback callback, int mask);
int bind(SOCKET s, const sockaddr *name, int nameLength);
int listen(SOCKET s, int backlog);
SOCKET accept(SOCKET s, sockaddr *address, int *addressLength);
int connect(SOCKET s, const sockaddr *name, int nameLength);
int closesocket(SOCKET s);
int send(SOCKET s, const char *buffer, int length, int flags);
int recv(SOCKET s, char *buffer, int length, int flags);
int recvfrom(SOCKET s, char *buffer, int length, int flags, sockaddr *from, int *fromLength);
int sendto(SOCKET s, const char *buffer, int length, int flags, const sockaddr *to, int toLength);
// nfds is ignored. Each set names at most kFdSetSize descriptors; entries that are not ready become 0 (test
// them with __WSAFDIsSet). A null timeout waits without limit; the wait goes in rounds of 16 ms.
int select(int nfds, fd_set *readSet, fd_set *writeSet, fd_set *exceptSet, const timeval *timeout);
int ioctlsocket(SOCKET s, std::int32_t command, std::uint32_t *argument);
int setsockopt(SOCKET s, int level, int name, const char *value, int length);
int getsockopt(SOCKET s, int level, int name, char *value, int *length);
int getsockname(SOCKET s, sockaddr *name, int *nameLength);
int getpeername(SOCKET s, sockaddr *name, int *nameLength);
int __WSAFDIsSet(SOCKET s, fd_set *set);

// ---- names
int gethostname(char *name, int length);
// The host entry stays valid until the calling thread's next lookup.
hostent *gethostbyname(const char *name);
// The resolver behind gethostbyname: a name of `length` characters, or (byName false) the dotted text of the
// 4-byte address at `addressOrName`. Only AF_INET.
hostent *hostLookup(const char *addressOrName, int length, int family, bool byName);
int getaddrinfo(const char *node, const char *service, const addrinfo *hints, addrinfo **result);
void freeaddrinfo(addrinfo *list);

// ---- addresses and byte order
std::uint32_t inet_addr(const char *text);
int inet_aton(const char *text, in_addr *address);
// In the calling thread's 16-character buffer, valid until its next call.
char *inet_ntoa(in_addr address);
int inet_pton(int family, const char *text, void *address);
std::uint16_t htons(std::uint16_t value);
std::uint16_t ntohs(std::uint16_t value);
std::uint32_t htonl(std::uint32_t value);
std::uint32_t ntohl(std::uint32_t value);

// ---- the library
int WSAStartup(std::uint16_t version, WSADATA *data);
int WSACleanup();
int WSAGetLastError();
void WSASetLastError(int code);

} // namespace winrtsock

#pragma pop_macro("AF_UNSPEC")
#pragma pop_macro("AF_INET")
#pragma pop_macro("AF_INET6")
#pragma pop_macro("SOL_SOCKET")
#pragma pop_macro("SO_REUSEADDR")
#pragma pop_macro("SO_SNDBUF")
#pragma pop_macro("SO_RCVBUF")
#pragma pop_macro("SO_ERROR")
#pragma pop_macro("FIONBIO")
#pragma pop_macro("AI_PASSIVE")
#pragma pop_macro("AI_CANONNAME")
#pragma pop_macro("AI_NUMERICHOST")
#pragma pop_macro("AI_NUMERICSERV")
#pragma pop_macro("INADDR_ANY")
#pragma pop_macro("INADDR_LOOPBACK")
#pragma pop_macro("INADDR_NONE")
#pragma pop_macro("htons")
#pragma pop_macro("ntohs")
#pragma pop_macro("htonl")
#pragma pop_macro("ntohl")
