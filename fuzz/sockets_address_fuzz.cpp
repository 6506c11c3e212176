// The sockets device's address entries on random input: qorInetToString on random 268-byte records (the text it
// writes stays inside the record's text field and is terminated), qorInetAton and qorInetNtoa against the
// library's own conversions, and immediate qorInetLookup of random names over a static host table (a name the
// table holds is found; one not found leaves address 0 and error 1013).
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/api/api_thread_state.h"
#include "core/device/device_core.h"
#include "core/device/device_modules.h"
#include "core/events/event_callbacks.h"
#include "core/memory/memory_loader_heap.h"
#include "fuzz/support/fuzz_modules.h"
#include "net/socket_device.h"
#include "platform/net/host.h"
#include "winrtsock.h"

namespace {

namespace ws = winrtsock;

int32_t frontEndStarts() { return 0; }

// Built once, as a function-local static, and never taken down, so its modules keep running from
// input to input. The host profile and table are set before the modules start.
struct Runtime {
    Runtime() {
        net::hostSetProfile({net::HostProfile::Source::Fixed, 6});
        net::hostSetLoopbackOnly(true);
        net::HostTable table;
        table.hostName = "fuzz-box";
        table.entries.push_back({"alpha", {"127.0.0.1"}, std::chrono::milliseconds(0)});
        table.entries.push_back({"beta.test", {"127.0.0.2", "127.0.0.3"}, std::chrono::milliseconds(0)});
        net::hostSetHostTable(table);
        if (qor::loaderHeapCreate() != 0)
            fuzzSetUpFailed("the loader heap", 1, 0);
        // Static, because the injected table is handed over as a pointer to these rows and they
        // have to outlive the constructor.
        static const DeviceModule rows[] = {
            {kModuleCallbacks, "DisableCallbacks", callbackModuleStart, callbackModuleStop, true},
            {kModuleSocket, "DisableSocket", nullptr, nullptr, true, &kSocketModule},
        };
        deviceCoreSetFrontEndStart(frontEndStarts);
        deviceModulesInjectTable(rows, 2);
        fuzzStartModules(rows, 2, kModuleCallbacks | kModuleSocket);
    }
};

// The model's answer for the two table entries, ignoring case: "ALPHA" counts as found. The cast
// to unsigned char matters because tolower is undefined for negative values other than EOF.
bool found(const std::string &name) {
    std::string n;
    for (char c : name)
        n += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return n == "alpha" || n == "beta.test";
}

// The calling thread's error slots, for the length of one input.
class Attached {
public:
    Attached() {
        if (ThreadApiState *state = deviceThreadAttach())
            state->errorRecordingDepth = 1;
    }
    ~Attached() { deviceThreadDetach(); }
    Attached(const Attached &) = delete;
    Attached &operator=(const Attached &) = delete;
};

int run(const uint8_t *data, size_t size);

} // namespace

// The static runtime comes first, so the modules are up before the thread attaches. Attached then
// detaches on each return path of run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Runtime runtime;
    Attached attached;
    return run(data, size);
}

namespace {

int run(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    const uint8_t mode = data[0] % 3;
    ++data;
    --size;
    if (mode == 0) {
        // A record of random bytes (short inputs padded with zeros).
        qorInetAddress a{};
        // A long input is cut at the record's size. The text field may arrive with no terminator.
        std::memcpy(&a, data, size < sizeof a ? size : sizeof a);
        const char *text = qorInetToString(&a);
        if (text != a.text)
            std::abort();
        // strnlen gives the field's full size when no terminator is found, so the first test
        // catches unterminated text and the second caps it at 127 characters.
        const size_t n = strnlen(a.text, sizeof a.text);
        if (n >= sizeof a.text || n > 127)
            std::abort();
        if (a.isName != 0 && a.isShortName != 0 && (a.text[0] != '@' || n > 7))
            std::abort();
        return 0;
    }
    const std::string name(reinterpret_cast<const char *>(data), strnlen(reinterpret_cast<const char *>(data), size));
    if (mode == 1) {
        uint32_t address = 0;
        const int32_t rc = qorInetAton(name.c_str(), &address);
        if (address != ws::inet_addr(name.c_str()) || rc != (address == ws::INADDR_NONE ? 1 : 0))
            std::abort();
        char small[20];
        // A length of 0 to 19, taken from the name's own first byte. The longest dotted form needs
        // 16 bytes with its terminator, so both fitting and short buffers occur.
        const int32_t length = size > 0 ? data[0] % 20 : 0;
        char *out = qorInetNtoa(address, small, length);
        ws::in_addr in{address};
        const std::string dotted = ws::inet_ntoa(in);
        if (out != nullptr ? (dotted.size() + 1 > static_cast<size_t>(length) || dotted != out)
                           : dotted.size() + 1 <= static_cast<size_t>(length))
            std::abort();
        return 0;
    }
    if (name.size() > 200)
        return 0;
    qorInetAddress a;
    // The pattern makes an untouched address non-zero, so a failed lookup that forgets to clear it
    // is caught below.
    std::memset(&a, 0x5A, sizeof a);
    const int32_t rc = qorInetLookup(name.c_str(), &a, nullptr, nullptr);
    const int32_t error = qorSocketGetError();
    // The test runs one way: a name outside the table may still succeed, provided it passes the
    // next check.
    if (found(name) && (rc != 0 || a.address == 0))
        std::abort();
    if (rc == 0 && (a.address == 0 || strnlen(a.text, sizeof a.text) >= sizeof a.text))
        std::abort();
    if (rc != 0 && (error != QOR_SOCKET_ERR_HOST_NOT_FOUND || a.address != 0))
        std::abort();
    return 0;
}

} // namespace
