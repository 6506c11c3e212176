// The usage report: once per process, when the application's settings name a host (UsageReportHost) and a
// tracking identifier (UsageReportTrackingId) in [QOR], one plain-HTTP POST to "/collect" on port 80 of that
// host with a start event. It goes through the sockets device as an application would: a socket with direct
// callbacks, an immediate lookup, a connect whose callback sends the request; no answer is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "qor/socket.h"

constexpr size_t kUsageReportMaxRequest = 4096;
constexpr size_t kUsageReportFieldChars = 47;
constexpr size_t kUsageReportClientIdChars = 36;

// The three fields of "ident.free", read with their defaults ("1", "Test", "Test").
struct UsageReportIdentity {
    std::string field1 = "1";
    std::string field2 = "Test";
    std::string field3 = "Test";
};
// Fields separated by ';', each cut to 47 characters (the rest up to the next ';' skipped); the third ends at ';'
// or the end. A field that is missing or empty keeps its default.
UsageReportIdentity usageReportParseIdentity(const char *data, size_t size);

// Whether the text is a client id: 36 characters, upper-case hexadecimal in groups 8-4-4-4-12 joined by '-'.
bool usageReportIsClientId(const char *text);
// The client id the generator makes from the millisecond counter value (37 bytes with the terminator).
void usageReportMakeClientId(int64_t counter, char out[kUsageReportClientIdChars + 1]);
// djb2 with A-Z folded to lower case.
uint32_t usageReportHash(const std::string &text);
// A host the request may name: a dotted IPv4 address or a host name of letters, digits, '-' and '.', at most
// 127 characters.
bool usageReportValidHost(const char *host);
// Two capital letters, '-', seven digits, '-', two digits.
bool usageReportValidTrackingId(const char *id);

// What the request carries, as read from the device.
struct UsageReportValues {
    std::string host;
    std::string trackingId;
    std::string cid;
    std::string uid;
    std::string cd1; // device string 13
    std::string cd4; // device string 2
    std::string ul;  // device string 20
    uint32_t cd2 = 0;
    uint32_t cd3 = 0;
    int32_t width = 0;
    int32_t height = 0;
};
// The request, every value percent-encoded; false (and no request) when it would be larger than 4096 bytes.
bool usageReportBuildRequest(const UsageReportValues &values, std::string *request);

// The module's before-main step: starts the report (once per process).
void analyticsStart();
int32_t analyticsOnConnected(qorSocket handle, void *status, void *userData);
void analyticsCloseSocket();
// The sockets module stops: the report's socket is gone with it.
void usageReportForgetSocket();
// 0 idle, 1 started, 2 sent.
int32_t usageReportState();

// Seams for tests: the send the report calls (default qorSocketSend), and a way back to a fresh process.
using UsageReportSend = int32_t (*)(qorSocket handle, const void *bytes, int32_t length, int32_t flags);
void usageReportSetSend(UsageReportSend send);
void usageReportResetForTest();
