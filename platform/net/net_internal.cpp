// Socket addresses, system errors as result codes, name resolution and worker threads for the network
// stand-ins.
#include "platform/net/net_internal.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/text/utf8.h"

namespace net::detail {

// Bridges POSIX sockets and the result codes, text and endpoints the network classes work with.
// Name resolution tries numeric text, then the host table, then getaddrinfo, and the first source
// that applies decides the outcome. resolvesAtOnce repeats the first two steps, so a caller can
// learn beforehand whether resolveName may block and belongs on runOnWorker. Numeric text becomes
// an Endpoint through endpointFromNumeric, while addresses from the system are copied in as raw
// sockaddr bytes. Nothing here keeps state between calls.
HRESULT hresultFromErrno(int error) {
    switch (error) {
    case ETIMEDOUT:
        return hresultFromWinsock(kWsaEtimedout);
    case ECONNREFUSED:
        return hresultFromWinsock(kWsaEconnrefused);
    case EHOSTUNREACH:
        return hresultFromWinsock(kWsaEhostunreach);
    case ENETUNREACH:
        return hresultFromWinsock(kWsaEnetunreach);
    case ECONNRESET:
    case EPIPE:
        return hresultFromWinsock(kWsaEconnreset);
    case ECONNABORTED:
        return hresultFromWinsock(kWsaEconnaborted);
    case EADDRINUSE:
        return hresultFromWinsock(kWsaEaddrinuse);
    case EADDRNOTAVAIL:
        return hresultFromWinsock(kWsaEaddrnotavail);
    case ENETDOWN:
        return hresultFromWinsock(kWsaEnetdown);
    case ENETRESET:
        return hresultFromWinsock(kWsaEnetreset);
    case EHOSTDOWN:
        return hresultFromWinsock(kWsaEhostdown);
    case EMSGSIZE:
        return hresultFromWinsock(kWsaEmsgsize);
    case EMFILE:
    case ENFILE:
        return hresultFromWinsock(kWsaEmfile);
    case EAFNOSUPPORT:
        return hresultFromWinsock(kWsaEafnosupport);
    case EACCES:
    case EPERM:
        return hresultFromWinsock(kWsaEacces);
    case ENOTCONN:
        return hresultFromWinsock(kWsaEnotconn);
    case EINVAL:
        return hresultFromWinsock(kWsaEinval);
    // These leave the Winsock range, so SocketError::GetStatus reports them as Unknown, just as it
    // does E_FAIL.
    case ENOMEM:
    case ENOBUFS:
        return E_OUTOFMEMORY;
    default:
        return E_FAIL;
    }
}

// The buffer starts zeroed, so an endpoint of another family, such as an empty one, gives an empty
// string.
std::string Endpoint::address() const {
    char text[INET6_ADDRSTRLEN] = {};
    if (family() == AF_INET) {
        const auto *in = reinterpret_cast<const sockaddr_in *>(&storage);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    } else if (family() == AF_INET6) {
        const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(&storage);
        if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr))
            inet_ntop(AF_INET, in6->sin6_addr.s6_addr + 12, text, sizeof text);
        else
            inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    }
    return text;
}

std::uint16_t Endpoint::port() const {
    if (family() == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in *>(&storage)->sin_port);
    if (family() == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 *>(&storage)->sin6_port);
    return 0;
}

// Leaves an endpoint of any other family unchanged; the port field has no known place there.
void Endpoint::setPort(std::uint16_t port) {
    if (family() == AF_INET)
        reinterpret_cast<sockaddr_in *>(&storage)->sin_port = htons(port);
    else if (family() == AF_INET6)
        reinterpret_cast<sockaddr_in6 *>(&storage)->sin6_port = htons(port);
}

bool Endpoint::isLoopback() const {
    if (family() == AF_INET)
        return ntohl(reinterpret_cast<const sockaddr_in *>(&storage)->sin_addr.s_addr) == INADDR_LOOPBACK;
    if (family() == AF_INET6) {
        const in6_addr &a = reinterpret_cast<const sockaddr_in6 *>(&storage)->sin6_addr;
        if (IN6_IS_ADDR_LOOPBACK(&a))
            return true;
        static const unsigned char kMappedLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1};
        return std::memcmp(a.s6_addr, kMappedLoopback, 16) == 0;
    }
    return false;
}

// Builds the result in a local endpoint, so the caller's one is untouched when the text is not
// numeric. inet_pton takes only the full dotted form for IPv4, so "127.1" is refused.
bool endpointFromNumeric(const std::string &address, std::uint16_t port, Endpoint *endpoint) {
    Endpoint e;
    auto *in = reinterpret_cast<sockaddr_in *>(&e.storage);
    auto *in6 = reinterpret_cast<sockaddr_in6 *>(&e.storage);
    if (inet_pton(AF_INET, address.c_str(), &in->sin_addr) == 1) {
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        e.length = sizeof(sockaddr_in);
    } else if (inet_pton(AF_INET6, address.c_str(), &in6->sin6_addr) == 1) {
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        e.length = sizeof(sockaddr_in6);
    } else {
        return false;
    }
    *endpoint = e;
    return true;
}

// A null address, a zero length or one larger than the storage gives an empty endpoint, with
// length 0 and family 0.
Endpoint endpointFromSockaddr(const sockaddr *address, socklen_t length) {
    Endpoint e;
    if (address && length > 0 && static_cast<std::size_t>(length) <= sizeof e.storage) {
        std::memcpy(&e.storage, address, length);
        e.length = length;
    }
    return e;
}

Endpoint localEndpoint(int fd) {
    Endpoint e;
    // In and out: getsockname reads the capacity here and writes back the real size of the
    // address.
    e.length = sizeof e.storage;
    // A fresh endpoint is returned because e.length would still claim the whole buffer.
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&e.storage), &e.length) != 0)
        return Endpoint{};
    return e;
}

// Works as localEndpoint does; a socket that is not connected has no peer and gives the empty
// endpoint.
Endpoint peerEndpoint(int fd) {
    Endpoint e;
    e.length = sizeof e.storage;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&e.storage), &e.length) != 0)
        return Endpoint{};
    return e;
}

// Leaves *port alone on failure. Five digits reach at most 99999, so v cannot overflow; "65536"
// passes the loop and fails the range check, while an empty service gives port 0.
bool parseService(std::u16string_view service, std::uint16_t *port) {
    if (service.size() > 5)
        return false;
    std::uint32_t v = 0;
    for (char16_t c : service) {
        if (c < u'0' || c > u'9')
            return false;
        v = v * 10 + (c - u'0');
    }
    if (v > 65535)
        return false;
    *port = static_cast<std::uint16_t>(v);
    return true;
}

// Ill-formed text goes through the Replace policy, and no failure is reported to the caller.
std::string toUtf8(std::u16string_view text) {
    std::string out;
    qor::text::utf16ToUtf8(text, qor::text::OnInvalid::Replace, out);
    return out;
}

std::u16string toUtf16(std::string_view text) {
    std::u16string out;
    qor::text::utf8ToUtf16(text, qor::text::OnInvalid::Replace, out);
    return out;
}

// Any family other than AF_INET6 gets the IPv4 address. The literals are valid numeric texts, so
// the parse result needs no check.
Endpoint anyEndpoint(int family, std::uint16_t port) {
    Endpoint e;
    if (family == AF_INET6) {
        endpointFromNumeric(loopbackOnly() ? "::1" : "::", port, &e);
    } else {
        endpointFromNumeric(loopbackOnly() ? "127.0.0.1" : "0.0.0.0", port, &e);
    }
    return e;
}

HRESULT resolveName(const std::string &name, std::uint16_t port, std::vector<Endpoint> *endpoints) {
    // Cleared first, so a failed lookup leaves no endpoints from an earlier call.
    endpoints->clear();
    Endpoint numeric;
    if (endpointFromNumeric(name, port, &numeric)) {
        endpoints->push_back(numeric);
        return S_OK;
    }
    std::vector<std::string> addresses;
    std::chrono::milliseconds delay{0};
    // Once a table is set its answer is final: a name it lacks ends in HostNotFound and does not
    // reach the system resolver.
    if (tableLookup(name, &addresses, &delay)) {
        // The delay is served before the addresses are looked at, so a lookup that finds nothing
        // takes its time too.
        if (delay.count() > 0)
            waitLookupDelay(delay);
        for (const std::string &a : addresses) {
            Endpoint e;
            if (endpointFromNumeric(a, port, &e))
                endpoints->push_back(e);
        }
        return endpoints->empty() ? hresultFromWinsock(kWsaHostNotFound) : S_OK;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type getaddrinfo would list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    if (name.empty() || ::getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0 || !list)
        return hresultFromWinsock(kWsaHostNotFound);
    // IPv6 results wait here so that IPv4 goes first while each family keeps the resolver's order:
    // v6a, v4a, v6b becomes v4a, v6a, v6b.
    std::vector<Endpoint> v6;
    for (addrinfo *a = list; a; a = a->ai_next) {
        if (a->ai_family != AF_INET && a->ai_family != AF_INET6)
            continue;
        Endpoint e = endpointFromSockaddr(a->ai_addr, a->ai_addrlen);
        // getaddrinfo was given no service, so the addresses arrive with port 0.
        e.setPort(port);
        (a->ai_family == AF_INET ? *endpoints : v6).push_back(e);
    }
    ::freeaddrinfo(list);
    endpoints->insert(endpoints->end(), v6.begin(), v6.end());
    return endpoints->empty() ? hresultFromWinsock(kWsaHostNotFound) : S_OK;
}

bool resolvesAtOnce(const std::string &name) {
    Endpoint numeric;
    if (endpointFromNumeric(name, 0, &numeric))
        return true;
    std::vector<std::string> addresses;
    std::chrono::milliseconds delay{0};
    // With no table set tableLookup is false, which means the system resolver would be asked and
    // could block.
    return tableLookup(name, &addresses, &delay) && delay.count() == 0;
}

// Nobody joins the thread, so the work must own what it uses or hold it weakly.
void runOnWorker(std::function<void()> work) {
    std::thread([work = std::move(work)]() mutable {
        work();
        // Releases the captured objects as soon as the work is done; the lambda is mutable to
        // allow this.
        work = nullptr;
    }).detach();
}

} // namespace net::detail
