// The host's control surface over the network stand-ins (the front end and tests use it; the runtime never
// includes this): the internet connection profile, a static host table, a loopback guard, port redirects and
// faults injected per endpoint, and a count of real connect attempts.
//
// Defaults: the profile comes from the machine's interfaces, names are resolved by the system resolver, no
// guard, no redirects, no faults, connects give up after 21 seconds.
//
// The order on every outgoing connect and datagram: the name is resolved (the table, when one is set, is then
// the only source of names), a redirect may replace the address and port, the guard refuses any peer other than
// 127.0.0.1 or ::1 before a packet leaves, and the endpoint's faults apply last.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace net {

// ---- the internet connection profile
struct HostProfile {
    enum class Source { Machine, None, Fixed };
    Source source = Source::Machine;
    std::uint32_t ianaInterfaceType = 0; // with Source::Fixed
};
// "none" or a decimal interface type ("6", "71"); false (and `profile` unchanged) for anything else.
bool hostParseProfile(std::string_view text, HostProfile *profile);
void hostSetProfile(HostProfile profile);

// ---- the static host table
struct HostTableEntry {
    std::string name;                   // as written; looked up without regard to case
    std::vector<std::string> addresses; // numeric IPv4 or IPv6, in order
    std::chrono::milliseconds delay{0}; // how long a lookup of the name takes
};
struct HostTable {
    std::vector<HostTableEntry> entries;
    std::string hostName; // the machine's name as NetworkInformation reports it; empty: the system's
};
// Lines "NAME ADDRESS[,ADDRESS] [DELAY_MS]" and "hostname NAME"; blank lines and lines starting with '#' are
// skipped. False with the line and the reason in `error` for a malformed line, a repeated name or a second
// hostname line.
bool hostParseHostTable(std::string_view text, HostTable *table, std::string *error);
// Reads and parses a regular file of at most 16 MiB; false with the reason in `error`.
bool hostLoadHostTable(const std::string &path, HostTable *table, std::string *error);
// With a table, names absent from it are not found and no query leaves the process; nullopt: the system resolver.
void hostSetHostTable(std::optional<HostTable> table);
// Lookups of the table's names that are waiting out their delay now.
int hostLookupsDelayed();

// ---- the loopback guard
// On: peers other than 127.0.0.1 and ::1 are refused (as connection refused) before any packet, and binds to
// the any-address bind 127.0.0.1 instead.
void hostSetLoopbackOnly(bool on);

// ---- port redirects
struct HostRedirect {
    std::string fromHost; // a host name or numeric address, as a connect names it or resolves it
    std::uint16_t fromPort = 0;
    std::string toAddress; // numeric IPv4 or IPv6
    std::uint16_t toPort = 0;
};
// "A:P=B:Q" (IPv6 addresses in brackets: "[::1]:80"); ports 1-65535; B numeric. False with the reason in
// `error` otherwise.
bool hostParseRedirect(std::string_view text, HostRedirect *redirect, std::string *error);
void hostAddRedirect(HostRedirect redirect);
void hostClearRedirects();

// ---- faults per endpoint (numeric address and port, after redirects)
struct HostFault {
    std::chrono::milliseconds connectDelay{0}; // a connect waits this long before it is attempted
    bool refuse = false;                       // a connect is refused without an attempt
    std::int64_t resetAfterBytes = -1;         // a stream is reset once this many bytes have arrived (-1: never)
};
void hostSetFault(const std::string &address, std::uint16_t port, HostFault fault);
void hostClearFaults();

// ---- connects
// Connect attempts that reached the operating system, since the start or the last reset.
std::uint64_t hostConnectAttempts();
void hostResetConnectAttempts();
// How long a connect may take before it fails as timed out.
void hostSetConnectTimeout(std::chrono::milliseconds limit);

// Everything above back to its default.
void hostResetNetwork();

} // namespace net
