// The usage report's readers and its request builder on random input: the "ident.free" reader (each field at
// most 47 characters, none empty), the "uident.free" check (accepts only the 8-4-4-4-12 upper-case form), and
// the request over random device strings: at most 4096 bytes or none, its Content-Length the body's length,
// exactly the report's parameters, and no CR, LF, '&' or '=' from a value.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/usage_report.h"

namespace {

std::string take(const uint8_t *&data, size_t &size) {
    if (size == 0)
        return {};
    size_t n = data[0] % 96;
    ++data;
    --size;
    if (n > size)
        n = size;
    std::string out(reinterpret_cast<const char *>(data), n);
    data += n;
    size -= n;
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    const uint8_t mode = data[0] % 3;
    ++data;
    --size;
    if (mode == 0) {
        UsageReportIdentity id = usageReportParseIdentity(reinterpret_cast<const char *>(data), size);
        for (const std::string *f : {&id.field1, &id.field2, &id.field3})
            if (f->empty() || f->size() > kUsageReportFieldChars || f->find(';') != std::string::npos)
                std::abort();
        return 0;
    }
    if (mode == 1) {
        char text[48] = {};
        std::memcpy(text, data, size < 47 ? size : 47);
        if (usageReportIsClientId(text)) {
            for (size_t i = 0; i < kUsageReportClientIdChars; ++i) {
                const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
                const char c = text[i];
                if (dash != (c == '-') || (!dash && !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))))
                    std::abort();
            }
        }
        return 0;
    }
    UsageReportValues v;
    v.host = "collect.test";
    v.trackingId = "UA-1234567-01";
    v.cid = take(data, size);
    v.uid = take(data, size);
    v.cd1 = take(data, size);
    v.cd4 = take(data, size);
    v.ul = take(data, size);
    v.cd2 = size > 0 ? data[0] * 2654435761u : 0;
    v.cd3 = size > 1 ? data[1] * 40503u : 0;
    v.width = size > 2 ? data[2] - 128 : 0;
    v.height = 480;
    std::string request;
    if (!usageReportBuildRequest(v, &request))
        return 0;
    if (request.size() > kUsageReportMaxRequest)
        std::abort();
    const size_t head = request.find("\r\n\r\n");
    if (head == std::string::npos)
        std::abort();
    const std::string body = request.substr(head + 4);
    const std::string lengthLine = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    if (request.compare(head + 4 - lengthLine.size(), lengthLine.size(), lengthLine) != 0)
        std::abort();
    if (body.size() < 2 || body.compare(body.size() - 2, 2, "\r\n") != 0)
        std::abort();
    int ands = 0, equals = 0;
    for (size_t i = 0; i + 2 < body.size(); ++i) {
        const char c = body[i];
        if (c == '\r' || c == '\n' || c == ' ')
            std::abort();
        ands += c == '&';
        equals += c == '=';
    }
    // v, then tid and the fifteen parameters after it.
    if (ands != 16 || equals != 17)
        std::abort();
    return 0;
}
