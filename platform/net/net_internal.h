// What the network stand-ins share among themselves: socket addresses, the mapping of system errors to result
// codes, the host's settings as the stand-ins apply them, name resolution, and threads for work that blocks.
// Nothing outside platform/net includes this.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/host.h"
#include "platform/rt/hresult.h"

namespace net::detail {

// ---- Winsock error numbers, as the platform's socket failures carry them (HRESULT_FROM_WIN32)
enum WinsockCode : std::uint32_t {
    kWsaEacces = 10013,
    kWsaEinval = 10022,
    kWsaEmfile = 10024,
    kWsaEmsgsize = 10040,
    kWsaEafnosupport = 10047,
    kWsaEaddrinuse = 10048,
    kWsaEaddrnotavail = 10049,
    kWsaEnetdown = 10050,
    kWsaEnetunreach = 10051,
    kWsaEnetreset = 10052,
    kWsaEconnaborted = 10053,
    kWsaEconnreset = 10054,
    kWsaEnotconn = 10057,
    kWsaEshutdown = 10058,
    kWsaEtimedout = 10060,
    kWsaEconnrefused = 10061,
    kWsaEhostdown = 10064,
    kWsaEhostunreach = 10065,
    kWsaHostNotFound = 11001,
    kErrorOperationAborted = 995,
};

// A system error number as the platform's result code.
HRESULT hresultFromErrno(int error);
inline HRESULT hresultFromWinsock(WinsockCode code) { return HRESULT_FROM_WIN32(code); }

// ---- addresses
struct Endpoint {
    sockaddr_storage storage{};
    socklen_t length = 0;

    int family() const { return storage.ss_family; }
    // Dotted IPv4 (also for an IPv4-mapped IPv6 address) or the canonical IPv6 text.
    std::string address() const;
    std::uint16_t port() const;
    void setPort(std::uint16_t port);
    bool isLoopback() const;
};
// A numeric IPv4 or IPv6 text; false for anything else.
bool endpointFromNumeric(const std::string &address, std::uint16_t port, Endpoint *endpoint);
Endpoint endpointFromSockaddr(const sockaddr *address, socklen_t length);
// The socket's own address or its peer's; an empty endpoint when the system cannot say.
Endpoint localEndpoint(int fd);
Endpoint peerEndpoint(int fd);

// A service name as a port: empty or decimal 0-65535; false for anything else.
bool parseService(std::u16string_view service, std::uint16_t *port);

std::string toUtf8(std::u16string_view text);
std::u16string toUtf16(std::string_view text);

// ---- the host's settings
bool loopbackOnly();
// The address the any-address stands for: 0.0.0.0 (or ::), or 127.0.0.1 (or ::1) under the guard.
Endpoint anyEndpoint(int family, std::uint16_t port);
// Applies the first redirect whose source is the name as given or the endpoint's address, and whose port is the
// endpoint's; false when none applies.
bool applyRedirect(const std::string &name, Endpoint *endpoint);
bool guardAllows(const Endpoint &endpoint);
HostFault faultFor(const Endpoint &endpoint);
void countConnectAttempt();
// Sleeps for a table entry's delay, counted in hostLookupsDelayed meanwhile.
void waitLookupDelay(std::chrono::milliseconds delay);
std::chrono::milliseconds connectTimeout();
// The profile: nullopt-like -1 for none, else the interface type.
std::int64_t profileInterfaceType();
// The table's host name, or the system's.
std::string machineHostName();

// ---- names
// The host table's answer for a name: false when no table is set; else true, with the name's addresses (none
// when the table does not hold it) and the lookup's delay.
bool tableLookup(const std::string &name, std::vector<std::string> *addresses, std::chrono::milliseconds *delay);
// Blocking: numeric texts stand for themselves; other names come from the host table when one is set (after
// its delay), else from the system resolver, IPv4 addresses first. HostNotFound when nothing is found.
HRESULT resolveName(const std::string &name, std::uint16_t port, std::vector<Endpoint> *endpoints);
// True when resolveName would answer at once: a numeric text, or a name the host table answers without delay
// (found or not). Such names need no worker thread.
bool resolvesAtOnce(const std::string &name);

// ---- threads
// Runs the work on a thread of its own (for work that blocks, such as a lookup); the thread is detached.
void runOnWorker(std::function<void()> work);

} // namespace net::detail
