// Address conversions and byte order: inet_addr, inet_aton (the classic parser), inet_ntoa, inet_pton (IPv4 and
// IPv6), the byte swaps, and the address texts the other functions use.
#include <cstdio>
#include <cstring>

#include "tools/winrtsock/winrtsock/src/SocketLib.h"
#include "tools/winrtsock/winrtsock/src/WinsockCommon.h"

namespace winrtsock {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
// The -1 for a character that is no hexadecimal digit serves the parsers as their end-of-digits
// test.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One part of an inet_aton text: decimal, octal after a leading 0, hexadecimal after 0x. Stops at the first
// character that does not belong; false when the value does not fit 32 bits.
bool parsePart(const char *&p, std::uint64_t *value) {
    std::uint64_t v = 0;
    // The prefix counts only with a hexadecimal digit behind it. A bare "0x" goes to the octal
    // branch, which takes the 0 and stops at the x, and inet_aton then refuses the text.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hexValue(p[2]) >= 0) {
        p += 2;
        for (int d; (d = hexValue(*p)) >= 0; ++p) {
            v = v * 16 + static_cast<std::uint64_t>(d);
            // Checking after every digit keeps v below 2^32 before the next multiplication, so the
            // 64-bit value cannot overflow however long the text is.
            if (v > 0xFFFFFFFFu)
                return false;
        }
    } else if (p[0] == '0') {
        // "010" gives 8 and a lone "0" gives 0. "08" stops at the 8, which inet_aton refuses as a
        // stray character.
        for (; *p >= '0' && *p <= '7'; ++p) {
            v = v * 8 + static_cast<std::uint64_t>(*p - '0');
            if (v > 0xFFFFFFFFu)
                return false;
        }
    } else {
        for (; isDigit(*p); ++p) {
            v = v * 10 + static_cast<std::uint64_t>(*p - '0');
            if (v > 0xFFFFFFFFu)
                return false;
        }
    }
    *value = v;
    return true;
}

// Four decimal octets 0-255 without leading zeros, in [text, end).
bool parseIpv4Strict(const char *text, const char *end, unsigned char out[4]) {
    unsigned char bytes[4] = {};
    int octets = 0;
    bool sawDigit = false;
    unsigned char *at = bytes;
    while (text < end) {
        const char c = *text++;
        if (isDigit(c)) {
            const unsigned v = *at * 10u + static_cast<unsigned>(c - '0');
            // A digit after a value of 0 means a leading zero: "0" passes, "00" and "01" do not.
            if (sawDigit && *at == 0)
                return false;
            if (v > 255)
                return false;
            *at = static_cast<unsigned char>(v);
            // An octet is counted at its first digit, not at its dot, so "1.2.3." has three octets
            // and fails the final count.
            if (!sawDigit) {
                if (++octets > 4)
                    return false;
                sawDigit = true;
            }
        } else if (c == '.' && sawDigit) {
            if (octets == 4)
                return false;
            *++at = 0;
            sawDigit = false;
        } else {
            return false;
        }
    }
    if (octets < 4)
        return false;
    // The result is written only on success, so a refused text leaves the caller's memory as it
    // was.
    std::memcpy(out, bytes, 4);
    return true;
}

// The usual IPv6 forms in [text, end): eight groups, one "::" at most, an IPv4 tail.
bool parseIpv6(const char *text, const char *end, unsigned char out[16]) {
    unsigned char bytes[16] = {};
    unsigned char *at = bytes;
    unsigned char *const last = bytes + 16;
    unsigned char *gap = nullptr;
    if (text == end)
        return false;
    // A leading colon must begin a "::". Only the first colon is skipped: the loop then meets the
    // second with no digits before it and records the gap at the start.
    if (*text == ':') {
        ++text;
        if (text == end || *text != ':')
            return false;
    }
    const char *token = text;
    int digits = 0;
    unsigned value = 0;
    while (text < end) {
        const char c = *text++;
        const int d = hexValue(c);
        if (d >= 0) {
            if (digits == 4)
                return false;
            value = (value << 4) | static_cast<unsigned>(d);
            ++digits;
            continue;
        }
        if (c == ':') {
            // The start of the group is remembered because an IPv4 tail shows itself only at its
            // first dot, when its first octet has already been read as hexadecimal digits.
            token = text;
            if (digits == 0) {
                if (gap)
                    return false;
                gap = at;
                continue;
            }
            // A single colon may not end the text; "1::" passes because its last colon takes the
            // gap branch above.
            if (text == end)
                return false;
            if (at + 2 > last)
                return false;
            *at++ = static_cast<unsigned char>(value >> 8);
            *at++ = static_cast<unsigned char>(value);
            digits = 0;
            value = 0;
            continue;
        }
        // The tail is parsed again from its first digit and must run to the end of the text.
        // Clearing digits discards the hexadecimal reading of its first octet, which would
        // otherwise be stored as one more group.
        if (c == '.' && at + 4 <= last && parseIpv4Strict(token, end, at)) {
            at += 4;
            digits = 0;
            break;
        }
        return false;
    }
    if (digits > 0) {
        if (at + 2 > last)
            return false;
        *at++ = static_cast<unsigned char>(value >> 8);
        *at++ = static_cast<unsigned char>(value);
    }
    // The groups read after the gap move to the end and zeros fill the space. For "1::2", gap is
    // at byte 2 and at is at byte 4, so n is 2: 00 02 moves to bytes 14 and 15, and bytes 2 to 13
    // become zero.
    if (gap) {
        if (at == last)
            return false; // "::" would stand for no group at all
        const std::size_t n = static_cast<std::size_t>(at - gap);
        std::memmove(last - n, gap, n);
        std::memset(gap, 0, static_cast<std::size_t>(last - n - gap));
        at = last;
    }
    if (at != last)
        return false;
    std::memcpy(out, bytes, 16);
    return true;
}

} // namespace

int inet_aton(const char *text, in_addr *address) {
    if (!text)
        return 0;
    std::uint32_t parts[3];
    int stored = 0;
    std::uint64_t value = 0;
    const char *p = text;
    for (;;) {
        // parsePart takes an empty part as 0, so this test is what refuses an empty text, "1..2"
        // and "1.".
        if (!isDigit(*p))
            return 0;
        if (!parsePart(p, &value))
            return 0;
        if (*p != '.')
            break;
        // Each part before a dot is one byte. The test on stored refuses a fourth dot and keeps
        // the write inside parts.
        if (stored > 2 || value > 0xFF)
            return 0;
        parts[stored++] = static_cast<std::uint32_t>(value);
        ++p;
    }
    // The parser stops at the first white space: what follows it does not matter.
    if (*p != '\0' && !isSpace(*p))
        return 0;
    std::uint32_t result = static_cast<std::uint32_t>(value);
    // stored is the number of dots, and the last part fills all the bytes the others leave. "10.1"
    // has stored 1 and value 1, which makes 0x0A000001, the address 10.0.0.1.
    switch (stored) {
    case 0: // a: 32 bits
        break;
    case 1: // a.b: 8.24
        if (value > 0xFFFFFF)
            return 0;
        result |= parts[0] << 24;
        break;
    case 2: // a.b.c: 8.8.16
        if (value > 0xFFFF)
            return 0;
        result |= (parts[0] << 24) | (parts[1] << 16);
        break;
    default: // a.b.c.d
        if (value > 0xFF)
            return 0;
        result |= (parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8);
        break;
    }
    // A null address is allowed: the call then only checks the text.
    if (address)
        address->s_addr = htonl(result);
    return 1;
}

std::uint32_t inet_addr(const char *text) {
    in_addr a{};
    return inet_aton(text, &a) ? a.s_addr : INADDR_NONE;
}

char *inet_ntoa(in_addr address) {
    // The text lives in the thread's own buffer, and the next call on the same thread overwrites
    // it.
    char *buffer = socketLibNtoaBuffer();
    unsigned char b[4];
    std::memcpy(b, &address.s_addr, 4);
    std::snprintf(buffer, kNtoaBufferSize, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    return buffer;
}

int inet_pton(int family, const char *text, void *address) {
    if (family != AF_INET && family != AF_INET6) {
        socketLibSetErrno(kErrnoAddressFamilyNotSupported);
        return -1;
    }
    // A null text counts as one that does not parse, giving 0 with no error set, and is tested
    // before the address.
    if (!text)
        return 0;
    if (!address) {
        socketLibSetLastError(WSAEFAULT);
        return -1;
    }
    const char *end = text + std::strlen(text);
    if (family == AF_INET)
        return parseIpv4Strict(text, end, static_cast<unsigned char *>(address)) ? 1 : 0;
    return parseIpv6(text, end, static_cast<unsigned char *>(address)) ? 1 : 0;
}

std::uint16_t htons(std::uint16_t value) { return static_cast<std::uint16_t>((value >> 8) | (value << 8)); }
// Swapping is its own inverse, so both directions share one function.
std::uint16_t ntohs(std::uint16_t value) { return htons(value); }
std::uint32_t htonl(std::uint32_t value) {
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}
std::uint32_t ntohl(std::uint32_t value) { return htonl(value); }

std::u16string dottedText(std::uint32_t networkOrder) {
    unsigned char b[4];
    // Network order puts the first octet first in memory, so the bytes are copied out without a
    // swap.
    std::memcpy(b, &networkOrder, 4);
    char text[kNtoaBufferSize];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    return std::u16string(text, text + std::strlen(text));
}

bool addressOfText(std::u16string_view text, std::uint32_t *networkOrder) {
    // Dotted IPv4 texts are at most 15 characters.
    if (text.empty() || text.size() > 15)
        return false;
    char narrow[16] = {};
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Other characters are refused before the cast, which could otherwise turn them into a
        // digit or a dot.
        if (text[i] > 0x7F)
            return false;
        narrow[i] = static_cast<char>(text[i]);
    }
    in_addr a{};
    // inet_aton's rules apply, so short forms such as "10.1" are accepted too.
    if (!inet_aton(narrow, &a))
        return false;
    *networkOrder = a.s_addr;
    return true;
}

void fillAddress(sockaddr *out, std::uint32_t networkOrder, int port) {
    sockaddr_in in{};
    in.sin_family = static_cast<std::int16_t>(AF_INET);
    in.sin_port = htons(static_cast<std::uint16_t>(port));
    in.sin_addr.s_addr = networkOrder;
    std::memcpy(out, &in, sizeof in);
}

} // namespace winrtsock
