// Fuzzes the driver query's reading of device strings: bytes become devices with optional providers and versions
// (UTF-16, "Microsoft" and dotted versions among them), which go through the version pick directly and through the
// device-enumeration stand-in and the query itself. Checks that the text found is the major.minor of a qualifying
// device, that none ranks above it, and that both paths agree.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/sensors/host.h"
#include "win8/input/pointer_os_version.h"
#include "win8/input/pointer_os_version_testing.h"

namespace {

const char16_t kLoneSurrogate[] = {0xD800, 0};
const char16_t *const kPieces[] = {u"Microsoft", u"microsoft", u".",      u"6",           u"3", u"10",
                                   u"0",         u"9600",      u"\uFFFF", kLoneSurrogate, u""};

std::optional<std::u16string> piece(const uint8_t *&p, const uint8_t *end) {
    if (p >= end)
        return std::nullopt;
    const uint8_t n = *p++;
    if (n == 0xFF)
        return std::nullopt;
    std::u16string s;
    for (uint8_t i = 0; i < n % 6 && p < end; ++i) {
        const uint8_t b = *p++;
        if (b >= 0xC0)
            s += kPieces[(b - 0xC0) % (sizeof kPieces / sizeof kPieces[0])];
        else
            s += char16_t(b);
    }
    return s;
}

void check(bool ok) {
    if (!ok)
        std::abort();
}

// major.minor of a qualifying device, else empty.
std::u16string candidate(const PointerDriverInfo &d) {
    if (!d.provider || *d.provider != u"Microsoft" || !d.version || d.version->empty())
        return {};
    const size_t first = d.version->find(u'.');
    if (first == std::u16string::npos)
        return {};
    const size_t second = d.version->find(u'.', first + 1);
    return second == std::u16string::npos ? std::u16string() : d.version->substr(0, second);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<PointerDriverInfo> devices;
    const uint8_t *p = data, *end = data + size;
    while (p < end && devices.size() < 16) {
        PointerDriverInfo d;
        d.provider = piece(p, end);
        d.version = piece(p, end);
        devices.push_back(d);
    }
    const std::u16string picked = pointerPickDriverVersion(devices);
    bool found = picked.empty();
    for (const PointerDriverInfo &d : devices) {
        const std::u16string c = candidate(d);
        if (c.empty())
            continue;
        check(!picked.empty());
        check(c <= picked);
        found = found || c == picked;
    }
    check(found);

    // The same devices through the stand-in and the query.
    sensors_host::reset();
    pointerResetOSVersionForTesting();
    sensors_host::pnpSetCompletion(sensors_host::PnpCompletion::Held);
    for (const PointerDriverInfo &d : devices)
        sensors_host::pnpInstallComputerDevice(d.provider.value_or(u""), d.version.value_or(u""));
    check(pointerGetOSVersion().empty());
    sensors_host::pnpReleaseHeld();
    // The continuation runs on the pool once the query is released.
    for (int i = 0; i < 5000 && !pointerOSVersionAnsweredForTesting(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    check(pointerOSVersionAnsweredForTesting());
    std::vector<PointerDriverInfo> present;
    for (const PointerDriverInfo &d : devices)
        present.push_back({d.provider.value_or(u""), d.version.value_or(u"")});
    check(pointerGetOSVersion() == pointerPickDriverVersion(present));
    return 0;
}
