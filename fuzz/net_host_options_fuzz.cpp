// Texts through the parsers of the host table (qor-run --hosts) and of port redirects (--net-redirect): a text
// either is refused with a reason, or what it gives, written out again, reads back as the same thing. Each input
// is tried as it is and as texts shaped like a table and a redirect, so that well-formed texts come often.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/net/host.h"

namespace {

// A host with a colon goes in brackets so that its own colons can't be taken for the one before
// the port: "::1" and 80 give "[::1]:80", while "peer" and 80 give "peer:80".
std::string hostPort(const std::string &host, std::uint16_t port) {
    return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string writeTable(const net::HostTable &table) {
    std::string out;
    if (!table.hostName.empty())
        out += "hostname " + table.hostName + "\n";
    for (const net::HostTableEntry &e : table.entries) {
        out += e.name + " ";
        for (std::size_t i = 0; i < e.addresses.size(); ++i)
            out += (i ? "," : "") + e.addresses[i];
        out += " " + std::to_string(e.delay.count()) + "\n";
    }
    return out;
}

// Entries and their addresses are compared in order, so a reread that only reorders them counts as
// different.
bool sameTable(const net::HostTable &a, const net::HostTable &b) {
    if (a.hostName != b.hostName || a.entries.size() != b.entries.size())
        return false;
    for (std::size_t i = 0; i < a.entries.size(); ++i) {
        const net::HostTableEntry &x = a.entries[i], &y = b.entries[i];
        if (x.name != y.name || x.addresses != y.addresses || x.delay != y.delay)
            return false;
    }
    return true;
}

// Texts shaped like the parsers' input, chosen by the input's bytes: mostly well formed, with now and then a
// word that does not belong.
class Shaper {
public:
    Shaper(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    std::string table() {
        std::string out;
        const int lines = next() % 6;
        for (int i = 0; i < lines; ++i) {
            // Three of the six values reach the default case, so about half of the lines are
            // entries; the others are a hostname, a comment or a blank line.
            switch (next() % 6) {
            case 0:
                out += "hostname " + pick(kNames);
                break;
            case 1:
                out += "# " + pick(kWords);
                break;
            case 2:
                break;
            default: {
                out += pick(kNames) + pick(kSpaces) + pick(kAddresses);
                for (int a = next() % 3; a > 0; --a)
                    out += "," + pick(kAddresses);
                if (next() % 2)
                    out += pick(kSpaces) + pick(kDelays);
                break;
            }
            }
            // The word is glued to whatever the line holds. Once the bytes run out next() gives 0,
            // so each line still due becomes "hostname peer=" with a CRLF.
            if (next() % 8 == 0)
                out += pick(kWords);
            out += next() % 4 ? "\n" : "\r\n";
        }
        return out;
    }

    std::string redirect() {
        std::string out = pick(kNames) + ":" + pick(kPorts) + "=" + pick(kAddresses) + ":" + pick(kPorts);
        // The bracketed form replaces the plain one, whose bytes are already used up.
        if (next() % 4 == 0)
            out = "[" + pick(kAddresses) + "]:" + pick(kPorts) + "=[" + pick(kAddresses) + "]:" + pick(kPorts);
        // The + 1 lets the word land after the last character too, and keeps the divisor above
        // zero.
        if (next() % 8 == 0)
            out.insert(next() % (out.size() + 1), pick(kWords));
        return out;
    }

private:
    static inline const std::vector<std::string> kNames = {"peer", "Peer",   "a.example", "127.0.0.1", "::1",
                                                           "x_1",  "host-2", "PEER",      "b",         "10.0.0.1"};
    static inline const std::vector<std::string> kAddresses = {
        "127.0.0.1", "::1", "10.0.0.1", "fe80::1", "256.1.1.1", "::ffff:1.2.3.4", "peer", ""};
    static inline const std::vector<std::string> kDelays = {"0", "25", "600000", "600001", "-1", "x"};
    static inline const std::vector<std::string> kPorts = {"80", "1", "65535", "0", "65536", "8x", ""};
    static inline const std::vector<std::string> kSpaces = {" ", "\t", "  "};
    static inline const std::vector<std::string> kWords = {"=", ":", "[", "]", ",", "#", " ", "x/y", "hostname"};

    // Past the end it gives 0 and not an error, so a short input still yields complete texts.
    uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
    const std::string &pick(const std::vector<std::string> &from) { return from[next() % from.size()]; }

    const uint8_t *data_;
    size_t size_;
    // Shared by table() and redirect(): the redirect is shaped from the bytes the table left over.
    size_t at_ = 0;
};

void check(const std::string &text);

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 4096)
        return 0;
    // Built with its length, so NUL bytes inside the input reach the parsers.
    check(std::string(reinterpret_cast<const char *>(data), size));
    Shaper shaper(data, size);
    check(shaper.table());
    check(shaper.redirect());
    return 0;
}

namespace {

// Runs one text through all three parsers and aborts on the first broken promise, which the fuzzer
// reports as a crash.
void check(const std::string &text) {
    net::HostTable table;
    std::string error;
    if (net::hostParseHostTable(text, &table, &error)) {
        net::HostTable again;
        if (!net::hostParseHostTable(writeTable(table), &again, &error) || !sameTable(table, again))
            std::abort();
    } else if (error.empty()) {
        std::abort();
    }

    net::HostRedirect redirect;
    // Without this, a message left by the table parser would hide a redirect refused without a
    // reason.
    error.clear();
    if (net::hostParseRedirect(text, &redirect, &error)) {
        if (redirect.fromPort == 0 || redirect.toPort == 0)
            std::abort();
        net::HostRedirect again;
        const std::string written =
            hostPort(redirect.fromHost, redirect.fromPort) + "=" + hostPort(redirect.toAddress, redirect.toPort);
        if (!net::hostParseRedirect(written, &again, &error) || again.fromHost != redirect.fromHost ||
            again.fromPort != redirect.fromPort || again.toAddress != redirect.toAddress ||
            again.toPort != redirect.toPort)
            std::abort();
    } else if (error.empty()) {
        std::abort();
    }

    net::HostProfile profile;
    // A fixed profile must come from digits alone and carry their value: "71" has to give 71. The
    // digit test is needed because strtoull also takes leading blanks, a sign and trailing text.
    if (net::hostParseProfile(text, &profile) && profile.source == net::HostProfile::Source::Fixed &&
        (text.find_first_not_of("0123456789") != std::string::npos ||
         std::strtoull(text.c_str(), nullptr, 10) != profile.ianaInterfaceType))
        std::abort();
}

} // namespace
