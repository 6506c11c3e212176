// The usage report: its settings and their checks, the identity files, the request builder and the connect
// callback that sends the request.
#include "net/usage_report.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/api/api_clock.h"
#include "core/api/api_errors.h"
#include "core/config/config_settings.h"
#include "core/device/device_properties.h"
#include "core/device/device_yield.h"
#include "fs/file_handles.h"
#include "fs/file_replace.h"
#include "net/socket_device.h"
#include "win8/surface/surface_device.h"

namespace {

// Sends one start event over HTTP, in two stages joined by the socket's connect callback. The
// start stage checks the settings, opens a socket, looks up the host and connects; the callback
// gathers the identity and device values, builds the request and sends it piece by piece, yielding
// while the socket is full. The state moves from 0 to 1 when an attempt begins and from 1 to 2
// when a connected callback claims the send, so a failed attempt is not repeated. The socket
// handle is shared by both stages, and clearing it is also what stops a send in progress.
constexpr const char *kVersion = "7.4.2 [409586]";
constexpr const char *kClientIdFile = "ram://uident.free";
constexpr const char *kIdentityFile = "ident.free";
constexpr int32_t kWouldBlockWaitMs = 50;

// Outside every state block: a queued binary finds the report already made.
std::atomic<int32_t> gState{0};
// 0 means no socket. The send loop compares its handle with this after each yield, so whoever
// closes or forgets the socket must clear it.
qorSocket gSocket = 0;
// Copies of the checked settings, because the callback can run after the buffers in analyticsStart
// are gone.
std::string gHost;
std::string gTrackingId;
UsageReportSend gSend = qorSocketSend;

bool isUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string cut(const std::string &text, size_t n) { return text.size() <= n ? text : text.substr(0, n); }

// Works on unsigned bytes so that the shift gives an index from 0 to 15 even for bytes above 127.
// Letters, digits and - _ . ~ pass as they are; ';' is byte 3B and becomes "%3B".
void appendEncoded(std::string &out, const std::string &value) {
    static const char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : value) {
        if (isLetter(static_cast<char>(c)) || isDigit(static_cast<char>(c)) || c == '-' || c == '_' || c == '.' ||
            c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
}

// Lower-case digits without padding: 177670 gives "2b606" and 0 gives "0".
std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

// The device's error slots as the report found them, put back when it is done.
class ErrorSlotsKept {
public:
    // Both stages hold one of these as a local, so every return path after it restores the slots
    // and the application doesn't see codes left by the report's own calls.
    ErrorSlotsKept() : socket_(errorPeek(kDeviceSocket)), device_(errorPeek(kDeviceCore)) {}
    ~ErrorSlotsKept() {
        // Emptied first, so a slot that held no error at the start ends empty too, whatever the
        // report recorded in between.
        errorGetAndClear(kDeviceSocket);
        errorGetAndClear(kDeviceCore);
        if (socket_.code != 0)
            errorRecord(kDeviceSocket, socket_.code, socket_.severity);
        if (device_.code != 0)
            errorRecord(kDeviceCore, device_.code, device_.severity);
    }
    ErrorSlotsKept(const ErrorSlotsKept &) = delete;
    ErrorSlotsKept &operator=(const ErrorSlotsKept &) = delete;

private:
    DeviceErrorSlot socket_;
    DeviceErrorSlot device_;
};

// A null text becomes an empty string, since std::string must not be built from null.
std::string deviceString(int32_t property) {
    const char *text = qorDeviceGetString(property);
    return text != nullptr ? std::string(text) : std::string();
}

// A file that cannot be opened gives the default identity.
UsageReportIdentity readIdentity() {
    int32_t file = qorFileOpen(kIdentityFile, "r");
    if (file == 0)
        return {};
    std::string data;
    char buffer[512];
    for (;;) {
        int32_t n = qorFileRead(buffer, 1, sizeof buffer, file);
        if (n <= 0)
            break;
        data.append(buffer, static_cast<size_t>(n));
        // Tested after the append, so at most 65536 + 512 bytes are held; what was read so far is
        // still parsed.
        if (data.size() > 65536)
            break;
    }
    qorFileClose(file);
    return usageReportParseIdentity(data.data(), data.size());
}

std::string loadClientId() {
    char stored[48] = {};
    int32_t file = qorFileOpen(kClientIdFile, "r");
    if (file != 0) {
        char *line = qorFileReadString(stored, sizeof stored, file);
        qorFileClose(file);
        // The check accepts a line break after the 36 characters; building the string with that
        // fixed length drops it.
        if (line != nullptr && usageReportIsClientId(stored))
            return std::string(stored, kUsageReportClientIdChars);
    }
    char made[kUsageReportClientIdChars + 1];
    usageReportMakeClientId(qorTimerGetMs(), made);
    // Replaced whole, so that a run that ends while it writes the id leaves no torn id for the next run to drop.
    // When it cannot be stored the new id is used all the same.
    vfsReplaceFile(kClientIdFile, made, static_cast<int32_t>(sizeof made));
    return made;
}

} // namespace

UsageReportIdentity usageReportParseIdentity(const char *data, size_t size) {
    UsageReportIdentity identity;
    std::string fields[3];
    size_t field = 0;
    // Stops at the third ';', which also keeps the index inside the three fields. "7;;ab" gives
    // "7", the default "Test" for the empty middle field, and "ab".
    for (size_t i = 0; i < size && field < 3; ++i) {
        char c = data[i];
        if (c == ';') {
            ++field;
            continue;
        }
        if (fields[field].size() < kUsageReportFieldChars)
            fields[field] += c;
    }
    if (!fields[0].empty())
        identity.field1 = fields[0];
    if (!fields[1].empty())
        identity.field2 = fields[1];
    if (!fields[2].empty())
        identity.field3 = fields[2];
    return identity;
}

bool usageReportIsClientId(const char *text) {
    if (text == nullptr)
        return false;
    // A shorter text fails at its terminator, which is neither a dash nor a hexadecimal digit, so
    // nothing beyond it is read.
    for (size_t i = 0; i < kUsageReportClientIdChars; ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !isUpperHex(text[i]))
            return false;
    }
    return text[kUsageReportClientIdChars] == '\0' || text[kUsageReportClientIdChars] == '\n';
}

// Steps a 32-bit linear congruential generator once per digit and takes four bits from its middle.
// Counter 0 gives x = 12345 on the first step, and 12345 >> 10 is 12, so the id begins with 'C'.
// The same low 32 bits of the counter always give the same id.
void usageReportMakeClientId(int64_t counter, char out[kUsageReportClientIdChars + 1]) {
    static const char kDigits[] = "0123456789ABCDEF";
    uint32_t x = static_cast<uint32_t>(counter);
    size_t at = 0;
    for (int digit = 0; digit < 32; ++digit) {
        // Tested before each digit, so 32 digits and four dashes fill exactly 36 places.
        if (at == 8 || at == 13 || at == 18 || at == 23)
            out[at++] = '-';
        x = x * 1103515245u + 12345u;
        out[at++] = kDigits[(x >> 10) & 15];
    }
    out[at] = '\0';
}

uint32_t usageReportHash(const std::string &text) {
    uint32_t hash = 5381;
    for (unsigned char c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<unsigned char>(c + 32);
        // Wraps modulo 2^32. "A" and "a" both give 5381 * 33 + 97 = 177670; an empty text gives
        // 5381.
        hash = hash * 33 + c;
    }
    return hash;
}

bool usageReportValidHost(const char *host) {
    if (host == nullptr || host[0] == '\0')
        return false;
    size_t n = std::strlen(host);
    if (n > 127)
        return false;
    // The host is written into the request's header without encoding, so this character set is
    // what keeps spaces and line breaks out of that line.
    for (size_t i = 0; i < n; ++i)
        if (!isLetter(host[i]) && !isDigit(host[i]) && host[i] != '-' && host[i] != '.')
            return false;
    return true;
}

bool usageReportValidTrackingId(const char *id) {
    // The exact length is checked first, so the loop can index all 13 characters.
    if (id == nullptr || std::strlen(id) != 13)
        return false;
    for (size_t i = 0; i < 13; ++i) {
        char c = id[i];
        bool ok = i < 2 ? (c >= 'A' && c <= 'Z') : (i == 2 || i == 10) ? c == '-' : isDigit(c);
        if (!ok)
            return false;
    }
    return true;
}

// Builds the body first because the header states its length. The size limit covers header and
// body together, and the caller's string is written only when the request fits.
bool usageReportBuildRequest(const UsageReportValues &v, std::string *request) {
    // Cut before use, so the same shortened values appear in ua, el and their own fields.
    const std::string cd1 = cut(v.cd1, kUsageReportFieldChars);
    const std::string cd4 = cut(v.cd4, kUsageReportFieldChars);
    const std::string ua = std::string("VornelleLoader/") + kVersion + " (" + cd1 + "; " + cd4 + ")";
    const std::string el = cd1 + ";" + hex(v.cd2) + ";" + hex(v.cd3) + ";" + cd4;
    std::string body = "v=1&tid=";
    appendEncoded(body, v.trackingId);
    auto field = [&body](const char *name, const std::string &value) {
        body += '&';
        body += name;
        body += '=';
        appendEncoded(body, value);
    };
    field("cid", v.cid);
    field("uid", v.uid);
    field("ua", ua);
    field("an", "VornelleLoader");
    field("av", kVersion);
    field("t", "event");
    field("ec", "Loader");
    field("ea", "Start");
    field("sr", std::to_string(v.width) + "x" + std::to_string(v.height));
    field("ul", v.ul);
    field("el", el);
    field("cd1", cd1);
    field("cd2", hex(v.cd2));
    field("cd3", hex(v.cd3));
    field("cd4", cd4);
    // Added before the length is taken, so Content-Length counts these two bytes.
    body += "\r\n";
    std::string out =
        "POST /collect HTTP/1.1\r\nHost: " + v.host +
        "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\n\r\n" + body;
    if (out.size() > kUsageReportMaxRequest)
        return false;
    *request = std::move(out);
    return true;
}

// Does nothing when no socket is held, so it can be called again after an earlier close.
void analyticsCloseSocket() {
    if (gSocket != 0) {
        qorSocketClose(gSocket);
        gSocket = 0;
    }
}

void analyticsStart() {
    if (gState.load() != 0)
        return;
    char host[kConfigStringSize] = {};
    char trackingId[kConfigStringSize] = {};
    // Missing or malformed settings leave the state at 0, so nothing is opened and a later call
    // would check them again.
    if (!configFind(qor::setting::UsageReportHost, host) ||
        !configFind(qor::setting::UsageReportTrackingId, trackingId) || !usageReportValidHost(host) ||
        !usageReportValidTrackingId(trackingId))
        return;
    // Set before any socket work: if creation, lookup or connect fails from here on, the state
    // stays 1 and later calls return at once.
    gState.store(1);
    gHost = host;
    gTrackingId = trackingId;
    ErrorSlotsKept kept;
    gSocket = qorSocketCreate(QOR_SOCKET_TCP, QOR_SOCKET_FLAG_DIRECT_CALLBACKS);
    if (gSocket == 0)
        return;
    socketMarkRuntimeOwned(gSocket);
    qorInetAddress address{};
    if (qorInetLookup(host, &address, nullptr, nullptr) != 0) {
        analyticsCloseSocket();
        return;
    }
    // toSocketAddress reads the port field in host or network order depending on the application's
    // version, so a plain 80 would not suit both.
    address.port = socketPortField(80);
    // Discards any earlier code, so the one read after the connect belongs to the connect.
    qorSocketGetError();
    if (qorSocketConnect(gSocket, &address, analyticsOnConnected, nullptr) == 1) {
        int32_t code = qorSocketGetError();
        // These codes mean the connect is still under way, so the socket stays open for the
        // callback to finish the work. Other nonzero codes end the attempt.
        if (code != 0 && code != QOR_SOCKET_ERR_WOULD_BLOCK && code != QOR_SOCKET_ERR_IN_PROGRESS &&
            code != QOR_SOCKET_ERR_ALREADY)
            analyticsCloseSocket();
    }
}

int32_t analyticsOnConnected(qorSocket handle, void *status, void *) {
    ErrorSlotsKept kept;
    // A missing status counts as a failure. This comes before the state change, so a failed
    // connect leaves the state at 1.
    if (status == nullptr || *static_cast<int32_t *>(status) != 0) {
        analyticsCloseSocket();
        return 0;
    }
    int32_t expected = 1;
    // Lets one call through to the send. A later call finds 2 and returns without closing the
    // socket, which the first may still be using.
    if (!gState.compare_exchange_strong(expected, 2))
        return 0;
    UsageReportIdentity identity = readIdentity();
    UsageReportValues values;
    values.host = gHost;
    values.trackingId = gTrackingId;
    values.cid = identity.field1;
    values.uid = loadClientId();
    values.cd1 = deviceString(QOR_DEVICE_STRING_MODEL);
    values.cd4 = deviceString(QOR_DEVICE_STRING_ID);
    values.ul = deviceString(QOR_DEVICE_STRING_LOCALE);
    values.cd2 = usageReportHash(identity.field2);
    values.cd3 = usageReportHash(identity.field3);
    values.width = qorSurfaceGetInt(QOR_SURFACE_INT_DEVICE_WIDTH);
    values.height = qorSurfaceGetInt(QOR_SURFACE_INT_DEVICE_HEIGHT);
    std::string request;
    if (usageReportBuildRequest(values, &request)) {
        const int32_t total = static_cast<int32_t>(request.size());
        int32_t sent = 0;
        // The yield below can run other code that closes or forgets the socket; the handle test
        // then ends the loop instead of sending on a stale handle.
        while (sent < total && gSocket == handle) {
            int32_t n = gSend(handle, request.data() + sent, total - sent, 0);
            if (n > 0) {
                sent += n;
                continue;
            }
            // Partial sends advance through the request above. A result of 0 or a would-block
            // error waits and tries the same bytes again; any other error gives up.
            if (n < 0 && qorSocketGetError() != QOR_SOCKET_ERR_WOULD_BLOCK)
                break;
            qorDeviceYield(kWouldBlockWaitMs);
        }
    }
    analyticsCloseSocket();
    return 0;
}

// Clears the handle without closing it, which also ends a send loop that is waiting in its yield.
void usageReportForgetSocket() { gSocket = 0; }

int32_t usageReportState() { return gState.load(); }

// Null puts the default send back.
void usageReportSetSend(UsageReportSend send) { gSend = send != nullptr ? send : qorSocketSend; }

void usageReportResetForTest() {
    gState.store(0);
    gSocket = 0;
    gHost.clear();
    gTrackingId.clear();
    gSend = qorSocketSend;
}
