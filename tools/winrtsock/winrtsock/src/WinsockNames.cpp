// Host names: gethostname, gethostbyname and its resolver over the platform's endpoint lookup, getaddrinfo
// and freeaddrinfo. Host entries and address lists are the library's own allocations.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/net/datagram_socket.h"
#include "platform/net/host_name.h"
#include "platform/rt/exceptions.h"
#include "platform/rt/task.h"
#include "tools/winrtsock/winrtsock/src/SocketLib.h"
#include "tools/winrtsock/winrtsock/src/WinsockCommon.h"

namespace winrtsock {
namespace {

constexpr int kCanonicalNameBuffer = 200;
constexpr int kEndpointTextLimit = 15;

std::u16string wide(const std::string &text) { return std::u16string(text.begin(), text.end()); }

char *copyText(const std::string &text) {
    // Allocated with new[], so owners release it with delete[]; null when memory runs out, which
    // leaves the name field it fills empty.
    char *copy = new (std::nothrow) char[text.size() + 1];
    if (copy)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

std::string narrow(std::u16string_view text) {
    std::string out;
    // Each UTF-16 unit outside ASCII becomes one question mark, so the length in units is kept.
    for (char16_t c : text)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// An addrinfo node followed by its own address record, in one allocation.
struct AddrInfoNode {
    // This must stay the first member: freeaddrinfo casts the addrinfo pointer it is given back to
    // the whole node.
    addrinfo info;
    sockaddr_in address;
};

addrinfo *newNode(int socketType, int protocol, std::uint32_t networkOrder, int port) {
    // The braces zero the node, so ai_next and ai_canonname are null until getaddrinfo sets them.
    auto *node = new (std::nothrow) AddrInfoNode{};
    if (!node)
        return nullptr;
    node->info.ai_family = AF_INET;
    node->info.ai_socktype = socketType;
    node->info.ai_protocol = protocol;
    node->info.ai_addrlen = sizeof(sockaddr_in);
    node->info.ai_addr = reinterpret_cast<sockaddr *>(&node->address);
    fillAddress(node->info.ai_addr, networkOrder, port);
    return &node->info;
}

int decimalPrefix(const char *text) {
    long v = 0;
    // Reading stops at the first character that is no digit: "80x" gives 80, a service name or
    // null gives 0. The bound on v ends the loop before a long text can overflow it; "70000"
    // passes 65535 and gives 0.
    for (; text && *text >= '0' && *text <= '9' && v <= 65535; ++text)
        v = v * 10 + (*text - '0');
    return v > 65535 ? 0 : static_cast<int>(v);
}

} // namespace

int gethostname(char *name, int length) {
    if (!socketLibIsStarted())
        return failWith(WSANOTINITIALISED);
    if (!name || length < 0)
        return failWith(WSAEFAULT);
    try {
        rt::ComPtr<IVectorView<IHostName *>> names = socketLibHostNames();
        std::uint32_t n = 0;
        if (names)
            names->get_Size(&n);
        for (std::uint32_t i = 0; i < n; ++i) {
            rt::ComPtr<IHostName> host;
            HostNameType type;
            // An entry that cannot be read is skipped, but a domain name whose canonical text
            // fails throws and ends the call with WSAEINVAL.
            if (FAILED(names->GetAt(i, host.put())) || FAILED(host->get_Type(&type)) ||
                type != HostNameType::DomainName)
                continue;
            rt::HString canonical;
            rt::throwIfFailed(host->get_CanonicalName(canonical.put()));
            const std::string text = narrow(canonical.view());
            // The length must cover the terminating null, and a name is never cut short. The first
            // domain name decides: when it does not fit, no later one is tried.
            if (text.size() + 1 > static_cast<std::size_t>(length))
                return failWith(WSAEFAULT);
            std::memcpy(name, text.c_str(), text.size() + 1);
            socketLibSetLastError(0);
            return 0;
        }
    } catch (...) {
        // Exceptions end here, so callers of this C-style function see only an error code.
        return failWith(WSAEINVAL);
    }
    // The result is still SOCKET_ERROR; the last error of 0 tells this case from the failures
    // above.
    return failWith(0); // no name
}

hostent *gethostbyname(const char *name) {
    if (!socketLibIsStarted()) {
        socketLibSetLastError(WSANOTINITIALISED);
        return nullptr;
    }
    if (!name) {
        socketLibSetLastError(WSAEFAULT);
        return nullptr;
    }
    return hostLookup(name, static_cast<int>(std::strlen(name)), AF_INET, true);
}

hostent *hostLookup(const char *addressOrName, int length, int family, bool byName) {
    if (family != AF_INET) {
        socketLibSetLastError(WSAEINVAL);
        return nullptr;
    }
    if (!addressOrName || length < 0 || (!byName && length < 4)) {
        socketLibSetLastError(WSAEFAULT);
        return nullptr;
    }
    // The argument is copied before the old entry is freed, because a caller may pass a name or
    // address that points into that very entry.
    std::string text;
    if (byName) {
        text.assign(addressOrName, static_cast<std::size_t>(length));
    } else {
        // The bytes are copied out because a char pointer need not be aligned for a 32-bit read.
        std::uint32_t address;
        std::memcpy(&address, addressOrName, 4);
        // An address is looked up through its dotted text, so both kinds of lookup share the
        // resolver below and h_name then holds that text.
        text = narrow(dottedText(address));
    }
    hostent &entry = *socketLibHostent();
    // The previous answer goes: its addresses and its name.
    for (int i = 0; i <= kMaxHostAddresses && entry.h_addr_list; ++i) {
        delete[] entry.h_addr_list[i];
        entry.h_addr_list[i] = nullptr;
    }
    delete[] entry.h_name;
    entry.h_name = nullptr;
    // The list is missing when the thread got only the fallback state, which has nowhere to put an
    // answer.
    if (!entry.h_addr_list) {
        socketLibSetLastError(WSAHOST_NOT_FOUND);
        return nullptr;
    }
    int stored = 0;
    try {
        rt::ComPtr<IHostName> host = net::HostName::make(wide(text));
        if (!host)
            rt::throwHResult(E_INVALIDARG);
        rt::HString service(u"0");
        rt::ComPtr<EndpointPairsOperation> op;
        rt::throwIfFailed(net::DatagramSocket::GetEndpointPairsAsync(
            host.get(), service.get(), HostNameSortOptions::OptimizeForLongConnections, op.put()));
        rt::ComPtr<IVectorView<IEndpointPair *>> pairs = rt::createTask(op).get();
        std::uint32_t n = 0;
        pairs->get_Size(&n);
        // The pairs are taken from last to first, so the platform's last IPv4 address becomes
        // h_addr_list[0]. Stopping at kMaxHostAddresses leaves the final slot null as the list's
        // end.
        for (std::uint32_t i = n; i > 0 && stored < kMaxHostAddresses; --i) {
            rt::ComPtr<IEndpointPair> pair;
            rt::ComPtr<IHostName> remote;
            HostNameType type;
            if (FAILED(pairs->GetAt(i - 1, pair.put())) || FAILED(pair->get_RemoteHostName(remote.put())) || !remote ||
                FAILED(remote->get_Type(&type)) || type != HostNameType::Ipv4)
                continue;
            rt::HString canonical;
            rt::throwIfFailed(remote->get_CanonicalName(canonical.put()));
            const std::string dotted = narrow(canonical.view()).substr(0, kEndpointTextLimit);
            // The entry carries the text that was asked for, not the canonical name of the
            // endpoint, and gets it only once an IPv4 address has turned up.
            if (!entry.h_name)
                entry.h_name = copyText(text);
            auto *address = new (std::nothrow) char[4];
            if (!address)
                break;
            // inet_addr already gives network order, which is what host entries hold.
            const std::uint32_t value = inet_addr(dotted.c_str());
            std::memcpy(address, &value, 4);
            entry.h_addr_list[stored++] = address;
        }
    } catch (...) {
        // A failure partway drops the addresses already gathered; the clean-up below frees them.
        stored = 0;
    }
    // Nothing of a failed lookup may stay in the entry, since the thread's next lookup starts by
    // freeing whatever it finds there.
    if (stored == 0) {
        for (int i = 0; i <= kMaxHostAddresses; ++i) {
            delete[] entry.h_addr_list[i];
            entry.h_addr_list[i] = nullptr;
        }
        delete[] entry.h_name;
        entry.h_name = nullptr;
        socketLibSetLastError(WSAHOST_NOT_FOUND);
        return nullptr;
    }
    entry.h_aliases = nullptr;
    entry.h_addrtype = static_cast<std::int16_t>(AF_INET);
    entry.h_length = 4;
    return &entry;
}

int getaddrinfo(const char *node, const char *service, const addrinfo *hints, addrinfo **result) {
    if (!socketLibIsStarted()) {
        socketLibSetLastError(WSANOTINITIALISED);
        return SOCKET_ERROR;
    }
    if (!result) {
        socketLibSetLastError(WSAEFAULT);
        return WSAEFAULT;
    }
    *result = nullptr;
    int flags = 0;
    int family = AF_INET;
    int socketType = SOCK_STREAM;
    int protocol = 0;
    auto finish = [](int code) {
        socketLibSetLastError(code);
        return code;
    };
    if (hints) {
        flags = hints->ai_flags;
        family = hints->ai_family;
        socketType = hints->ai_socktype == 0 ? SOCK_STREAM : hints->ai_socktype;
        protocol = hints->ai_protocol;
        if (family != AF_UNSPEC && family != AF_INET)
            return finish(WSAEAFNOSUPPORT);
    }
    if (!node) {
        if (!service)
            socketLibSetLastError(WSAHOST_NOT_FOUND);
        return WSAHOST_NOT_FOUND;
    }
    const int port = service ? decimalPrefix(service) : 0;
    std::uint32_t address = 0;
    bool numeric = false;
    if (node[0] == '\0') {
        numeric = true;
    } else if (flags & AI_NUMERICHOST) {
        // The strict parser applies here, so "10.1", which inet_aton accepts, is refused.
        if (inet_pton(AF_INET, node, &address) != 1)
            return finish(WSAEAFNOSUPPORT);
        numeric = true;
    }
    if (numeric) {
        addrinfo *one = newNode(socketType, protocol, address, port);
        if (!one)
            return finish(WSAHOST_NOT_FOUND);
        // The canonical name on this path is what gethostname gives, not the result of a lookup of
        // the address. The zero and loopback addresses get none, and the node is freed before that
        // failure is returned.
        if ((flags & AI_CANONNAME) && !(flags & AI_NUMERICSERV)) {
            char name[kCanonicalNameBuffer];
            const bool named =
                address != 0 && address != htonl(INADDR_LOOPBACK) && gethostname(name, kCanonicalNameBuffer) == 0;
            if (!named) {
                freeaddrinfo(one);
                return finish(WSAHOST_NOT_FOUND);
            }
            one->ai_canonname = copyText(name);
        }
        *result = one;
        return finish(0);
    }
    hostent *entry = gethostbyname(node);
    // The lookup has already set the last error, which doubles as the result.
    if (!entry)
        return socketLibGetLastError();
    addrinfo *first = nullptr;
    // link points at the pointer to fill next, first the head and then each node's ai_next, so the
    // list keeps the entry's order without a special case for its first node.
    addrinfo **link = &first;
    for (int i = 0; i < kMaxHostAddresses && entry->h_addr_list[i]; ++i) {
        std::uint32_t value;
        std::memcpy(&value, entry->h_addr_list[i], 4);
        addrinfo *n = newNode(socketType, protocol, value, port);
        // Running out of memory partway still returns the nodes made so far; only an empty list is
        // a failure.
        if (!n)
            break;
        *link = n;
        link = &n->ai_next;
    }
    if (!first)
        return finish(WSAHOST_NOT_FOUND);
    // Only the first node carries the name. It is a copy because the entry is overwritten by the
    // thread's next lookup, while the list lives until freeaddrinfo.
    if (entry->h_name)
        first->ai_canonname = copyText(entry->h_name);
    *result = first;
    return finish(0);
}

void freeaddrinfo(addrinfo *list) {
    while (list) {
        // The link is read before the node that holds it is deleted.
        addrinfo *next = list->ai_next;
        delete[] list->ai_canonname;
        // Deleting the node as the type it was allocated with also releases the address record, so
        // ai_addr is not freed separately. Only nodes made by newNode may be passed in.
        delete reinterpret_cast<AddrInfoNode *>(list);
        list = next;
    }
}

} // namespace winrtsock
