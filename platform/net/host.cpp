// The host's network settings and their parsers, and how the stand-ins read them.
#include "platform/net/host.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <thread>

#include "platform/net/net_internal.h"
#include "platform/system/regular_file.h"
#include "platform/text/words.h"

namespace net {
namespace {

// Keeps one process-wide set of network settings, parses their text forms, and answers the
// questions that lookups and connects put to them. The parsers touch no settings: they fill an
// object of the caller's, and a separate set or add call installs it. The functions in detail are
// the reading side: they copy what they need under the mutex, or load an atomic, so no reference
// into the settings leaves this code. A name goes through tableLookup first; the endpoint it
// yields goes through applyRedirect, and guardAllows and faultFor then judge the endpoint as
// redirected.
constexpr std::chrono::milliseconds kDefaultConnectTimeout{21000};
constexpr std::uint32_t kIanaEthernet = 6;
constexpr std::uint32_t kIanaWireless = 71;
// Ten minutes. The error text in hostParseHostTable spells this number out, so the two must change
// together.
constexpr std::int64_t kMaxDelayMs = 600000;
constexpr std::uint64_t kMaxHostTableBytes = std::uint64_t(16) << 20;

struct FaultEntry {
    std::string address;
    std::uint16_t port;
    HostFault fault;
};

// The mutex covers the values made of several parts; the atomics are independent single values,
// read without it. Nothing gives a joint snapshot of both groups.
struct NetworkSettings {
    std::mutex mutex;
    HostProfile profile;                 // guarded by mutex
    std::optional<HostTable> table;      // guarded by mutex
    std::vector<HostRedirect> redirects; // guarded by mutex
    std::vector<FaultEntry> faults;      // guarded by mutex
    std::atomic<bool> loopbackOnly{false};
    std::atomic<std::uint64_t> connectAttempts{0};
    std::atomic<int> lookupsDelayed{0};
    std::atomic<std::int64_t> connectTimeoutMs{kDefaultConnectTimeout.count()};
};

NetworkSettings &settings() {
    static NetworkSettings *s = new NetworkSettings; // never destroyed: lookups may outlive static destruction
    return *s;
}

// The sizes are compared first because std::equal takes no end for b and would read past a shorter
// one. The casts matter too: tolower is undefined for negative char values.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Sixteen bytes hold either result, as an IPv6 address is the longer one. The comparison is with 1
// because inet_pton returns 0 for malformed text and -1 for an unsupported family.
bool isNumericAddress(const std::string &text) {
    unsigned char bytes[16];
    return inet_pton(AF_INET, text.c_str(), bytes) == 1 || inet_pton(AF_INET6, text.c_str(), bytes) == 1;
}

// Letters, digits, '-', '_' and '.', 1-253 characters; a numeric address also passes.
bool isHostName(std::string_view text) {
    if (text.empty() || text.size() > 253)
        return false;
    // A colon passes the character test but then obliges the whole text to be a numeric address:
    // "::1" is accepted, "a:b" is not.
    return std::all_of(text.begin(), text.end(),
                       [](char c) {
                           return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' ||
                                  c == ':';
                       }) &&
           (text.find(':') == std::string_view::npos || isNumericAddress(std::string(text)));
}

// Accepts digits alone, with no sign or blanks, and leaves `out` unchanged on failure. The
// ten-character limit keeps the sum at or below 9999999999, which cannot overflow 64 bits, so the
// range can be checked after the loop. Leading zeros count towards the limit.
bool parseDecimal(std::string_view text, std::int64_t low, std::int64_t high, std::int64_t *out) {
    if (text.empty() || text.size() > 10)
        return false;
    std::int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    if (v < low || v > high)
        return false;
    *out = v;
    return true;
}

// "HOST:PORT" with the host bracketed when it holds colons.
bool splitHostPort(std::string_view text, std::string *host, std::uint16_t *port) {
    std::size_t colon;
    // For "[::1]:80" the bracket closes at index 4, the host is the three characters from index 1,
    // and the port's colon is at index 5.
    if (!text.empty() && text.front() == '[') {
        std::size_t close = text.find(']');
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return false;
        *host = std::string(text.substr(1, close - 1));
        colon = close + 1;
        // Brackets are reserved for hosts with colons, so "[localhost]:80" is refused.
        if (host->find(':') == std::string::npos)
            return false;
    } else {
        colon = text.rfind(':');
        if (colon == std::string_view::npos)
            return false;
        *host = std::string(text.substr(0, colon));
        // Without brackets "::1:80" would be ambiguous; the split at the last colon leaves "::1",
        // whose colons make it fail here.
        if (host->find(':') != std::string::npos)
            return false;
    }
    std::int64_t p = 0;
    // An empty host, as in ":80", ends here. By now `host` may have been written although the
    // result is false; `port` is written on success alone.
    if (host->empty() || !parseDecimal(text.substr(colon + 1), 1, 65535, &p))
        return false;
    *port = static_cast<std::uint16_t>(p);
    return true;
}

// On Linux a wireless interface has this directory in sysfs, so its mere existence is the answer.
bool isWireless(const char *interfaceName) {
    return ::access((std::string("/sys/class/net/") + interfaceName + "/wireless").c_str(), F_OK) == 0;
}

// The type of the first interface that is up, not loopback and has an address: 71 for wireless, else 6;
// -1 when there is none.
std::int64_t machineInterfaceType() {
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return -1;
    std::int64_t type = -1;
    for (ifaddrs *i = list; i; i = i->ifa_next) {
        // An entry may have a null ifa_addr, so this test must come before the family is read
        // below.
        if (!i->ifa_addr || !(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK))
            continue;
        // The list also holds link-layer entries, which an interface has even without an IP
        // address; they must not count as an address.
        if (i->ifa_addr->sa_family != AF_INET && i->ifa_addr->sa_family != AF_INET6)
            continue;
        type = isWireless(i->ifa_name) ? kIanaWireless : kIanaEthernet;
        // Leaves the loop rather than the function, so that the list is still freed.
        break;
    }
    ::freeifaddrs(list);
    return type;
}

} // namespace

// "none" is matched with its case. The upper bound of 4294967295 is what makes the narrowing to 32
// bits lossless; "71" gives a fixed profile of type 71. No text stands for the machine's own
// profile.
bool hostParseProfile(std::string_view text, HostProfile *profile) {
    if (text == "none") {
        *profile = HostProfile{HostProfile::Source::None, 0};
        return true;
    }
    std::int64_t v = 0;
    if (!parseDecimal(text, 0, 0xFFFFFFFFll, &v))
        return false;
    *profile = HostProfile{HostProfile::Source::Fixed, static_cast<std::uint32_t>(v)};
    return true;
}

void hostSetProfile(HostProfile profile) {
    std::lock_guard lock(settings().mutex);
    settings().profile = profile;
}

// Builds the result in a local table and moves it out at the end, so a malformed line leaves the
// caller's table as it was. `error` may be null.
bool hostParseHostTable(std::string_view text, HostTable *table, std::string *error) {
    HostTable parsed;
    bool haveHostName = false;
    int number = 0;
    auto fail = [&](const std::string &why) {
        if (error)
            *error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    std::size_t start = 0;
    // With "<=" the empty piece after a final newline is visited as well; it is skipped as a blank
    // line.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        // Accepts files with CRLF line ends.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        std::vector<std::string_view> f = qor::text::splitWords(line);
        // The '#' counts at the start of the first word alone; later in a line it belongs to an
        // ordinary field.
        if (f.empty() || f[0].front() == '#') {
            if (end == text.size())
                break;
            continue;
        }
        // The keyword is matched with its case, so a lower-case "hostname" cannot be the name of
        // an entry.
        if (f[0] == "hostname") {
            if (f.size() != 2 || !isHostName(f[1]))
                return fail("expected \"hostname NAME\"");
            if (haveHostName)
                return fail("a second hostname line");
            haveHostName = true;
            parsed.hostName = std::string(f[1]);
        } else {
            if (f.size() < 2 || f.size() > 3)
                return fail("expected \"NAME ADDRESS[,ADDRESS] [DELAY_MS]\"");
            if (!isHostName(f[0]))
                return fail("not a host name: " + std::string(f[0]));
            // Compared without regard to case because tableLookup does the same and stops at its
            // first match: "Foo" and "foo" would be one name, and the second would be unreachable.
            for (const HostTableEntry &e : parsed.entries)
                if (equalsIgnoringCase(e.name, f[0]))
                    return fail("a second entry for " + std::string(f[0]));
            HostTableEntry entry;
            entry.name = std::string(f[0]);
            std::string_view list = f[1];
            std::size_t at = 0;
            // For "A,B" the first round takes A and moves `at` to 2; the second finds no comma,
            // takes B and ends. An empty piece, from a doubled or trailing comma, fails the
            // numeric test, so a stored entry has at least one address.
            while (true) {
                std::size_t comma = list.find(',', at);
                std::string address(
                    list.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
                if (!isNumericAddress(address))
                    return fail("not a numeric address: " + address);
                entry.addresses.push_back(address);
                if (comma == std::string_view::npos)
                    break;
                at = comma + 1;
            }
            if (f.size() == 3) {
                std::int64_t ms = 0;
                if (!parseDecimal(f[2], 0, kMaxDelayMs, &ms))
                    return fail("the delay must be 0-600000 milliseconds");
                entry.delay = std::chrono::milliseconds(ms);
            }
            parsed.entries.push_back(std::move(entry));
        }
        if (end == text.size())
            break;
    }
    *table = std::move(parsed);
    return true;
}

bool hostLoadHostTable(const std::string &path, HostTable *table, std::string *error) {
    std::string text;
    const rt::system::FileRead read =
        rt::system::readRegularFile(path, kMaxHostTableBytes, rt::system::ReadExtent::Whole, &text);
    if (read != rt::system::FileRead::Ok) {
        if (error) {
            if (read == rt::system::FileRead::NotRegular)
                *error = path + ": not a regular file";
            else if (read == rt::system::FileRead::TooLarge)
                *error = path + ": larger than " + std::to_string(kMaxHostTableBytes) + " bytes";
            else
                *error = "cannot read " + path;
        }
        return false;
    }
    std::string why;
    if (!hostParseHostTable(text, table, &why)) {
        if (error)
            *error = path + ": " + why;
        return false;
    }
    return true;
}

void hostSetHostTable(std::optional<HostTable> table) {
    std::lock_guard lock(settings().mutex);
    settings().table = std::move(table);
}

void hostSetLoopbackOnly(bool on) { settings().loopbackOnly.store(on); }

bool hostParseRedirect(std::string_view text, HostRedirect *redirect, std::string *error) {
    auto fail = [&](const char *why) {
        if (error)
            *error = why;
        return false;
    };
    std::size_t eq = text.find('=');
    if (eq == std::string_view::npos || text.find('=', eq + 1) != std::string_view::npos)
        return fail("expected A:P=B:Q");
    HostRedirect r;
    if (!splitHostPort(text.substr(0, eq), &r.fromHost, &r.fromPort) || !isHostName(r.fromHost))
        return fail("the source must be HOST:PORT with a port of 1-65535");
    if (!splitHostPort(text.substr(eq + 1), &r.toAddress, &r.toPort) || !isNumericAddress(r.toAddress))
        return fail("the target must be a numeric ADDRESS:PORT with a port of 1-65535");
    *redirect = std::move(r);
    return true;
}

// Appends without looking for an equal source. applyRedirect takes the first match, so the earlier
// of two rules for one source wins.
void hostAddRedirect(HostRedirect redirect) {
    std::lock_guard lock(settings().mutex);
    settings().redirects.push_back(std::move(redirect));
}

void hostClearRedirects() {
    std::lock_guard lock(settings().mutex);
    settings().redirects.clear();
}

// Unlike a redirect, a second fault for the same endpoint replaces the first. The address is
// compared as text, so it must be spelled the way Endpoint::address() spells it.
void hostSetFault(const std::string &address, std::uint16_t port, HostFault fault) {
    std::lock_guard lock(settings().mutex);
    for (FaultEntry &e : settings().faults) {
        if (e.address == address && e.port == port) {
            e.fault = fault;
            return;
        }
    }
    settings().faults.push_back({address, port, fault});
}

void hostClearFaults() {
    std::lock_guard lock(settings().mutex);
    settings().faults.clear();
}

std::uint64_t hostConnectAttempts() { return settings().connectAttempts.load(); }
int hostLookupsDelayed() { return settings().lookupsDelayed.load(); }
void hostResetConnectAttempts() { settings().connectAttempts.store(0); }

void hostSetConnectTimeout(std::chrono::milliseconds limit) { settings().connectTimeoutMs.store(limit.count()); }

// lookupsDelayed is left alone: it counts threads asleep in waitLookupDelay, and each subtracts
// itself on waking, so zeroing it here would drive it negative.
void hostResetNetwork() {
    {
        std::lock_guard lock(settings().mutex);
        settings().profile = HostProfile{};
        settings().table.reset();
        settings().redirects.clear();
        settings().faults.clear();
    }
    settings().loopbackOnly.store(false);
    settings().connectAttempts.store(0);
    settings().connectTimeoutMs.store(kDefaultConnectTimeout.count());
}

namespace detail {

bool loopbackOnly() { return settings().loopbackOnly.load(); }

// Applies at most one rule: with A to B and B to C set, a connect to A ends at B. A rule matches
// on the name as asked for, ignoring case, or on the resolved address as exact text, and its port
// must match in both cases.
bool applyRedirect(const std::string &name, Endpoint *endpoint) {
    const std::string address = endpoint->address();
    const std::uint16_t port = endpoint->port();
    std::lock_guard lock(settings().mutex);
    for (const HostRedirect &r : settings().redirects) {
        if (r.fromPort != port || !(equalsIgnoringCase(r.fromHost, name) || r.fromHost == address))
            continue;
        Endpoint target;
        // A target that cannot be made into an endpoint leaves `endpoint` unchanged, and the
        // search goes on to later rules.
        if (!endpointFromNumeric(r.toAddress, r.toPort, &target))
            continue;
        *endpoint = target;
        return true;
    }
    return false;
}

// Must be given the endpoint after redirection; a rule may have turned an outside peer into a
// loopback one, or the reverse.
bool guardAllows(const Endpoint &endpoint) { return !loopbackOnly() || endpoint.isLoopback(); }

HostFault faultFor(const Endpoint &endpoint) {
    const std::string address = endpoint.address();
    const std::uint16_t port = endpoint.port();
    std::lock_guard lock(settings().mutex);
    for (const FaultEntry &e : settings().faults)
        if (e.address == address && e.port == port)
            return e.fault;
    // The default fault has no delay, no refusal and no reset, so callers need no separate answer
    // for "none set".
    return HostFault{};
}

void countConnectAttempt() { settings().connectAttempts.fetch_add(1); }
// Sleeps on the calling thread without holding the settings mutex. This is why tableLookup hands
// the delay back instead of waiting itself: a long delay would otherwise block every user of the
// mutex.
void waitLookupDelay(std::chrono::milliseconds delay) {
    settings().lookupsDelayed.fetch_add(1);
    std::this_thread::sleep_for(delay);
    settings().lookupsDelayed.fetch_sub(1);
}

std::chrono::milliseconds connectTimeout() { return std::chrono::milliseconds(settings().connectTimeoutMs.load()); }

std::int64_t profileInterfaceType() {
    HostProfile profile;
    {
        // Copies the profile so that the interface scan below, which makes system calls, runs
        // without the lock.
        std::lock_guard lock(settings().mutex);
        profile = settings().profile;
    }
    switch (profile.source) {
    case HostProfile::Source::None:
        return -1;
    case HostProfile::Source::Fixed:
        // Widened from 32 to 64 bits, so even a fixed type of 4294967295 stays distinct from the
        // -1 that means no connection.
        return profile.ianaInterfaceType;
    case HostProfile::Source::Machine:
        break;
    }
    return machineInterfaceType();
}

std::string machineHostName() {
    {
        std::lock_guard lock(settings().mutex);
        if (settings().table && !settings().table->hostName.empty())
            return settings().table->hostName;
    }
    char name[256] = {};
    // The size passed leaves out the last byte of the zeroed buffer, so the name stays terminated
    // even if it was cut short.
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

// The table's answer for a name: true when a table is set (the answer may be empty: not found).
bool tableLookup(const std::string &name, std::vector<std::string> *addresses, std::chrono::milliseconds *delay) {
    std::lock_guard lock(settings().mutex);
    if (!settings().table)
        return false;
    // Cleared before the search, so a name missing from the table gives no addresses and no delay,
    // whatever the caller passed in.
    addresses->clear();
    *delay = std::chrono::milliseconds(0);
    for (const HostTableEntry &e : settings().table->entries) {
        if (equalsIgnoringCase(e.name, name)) {
            *addresses = e.addresses;
            *delay = e.delay;
            break;
        }
    }
    return true;
}

} // namespace detail
} // namespace net
