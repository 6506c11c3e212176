// Random sequences of socket entries on loopback, with direct and queued callbacks that close their own socket,
// close another, create one or poll again from inside the poll: no sequence may crash, leak a slot or leave a
// closed socket's callback running. Every socket is closed at the end of each input and the open count must
// come back to zero.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/api/api_errors.h"
#include "core/api/api_lock.h"
#include "core/config/config_store.h"
#include "core/device/device_core.h"
#include "core/device/device_modules.h"
#include "core/device/device_yield.h"
#include "core/events/event_callbacks.h"
#include "core/events/event_timers.h"
#include "core/memory/memory_loader_heap.h"
#include "core/threads/thread_core_module.h"
#include "core/threads/thread_fibres.h"
#include "fuzz/support/fuzz_modules.h"
#include "net/socket_device.h"
#include "platform/net/host.h"

namespace {

int32_t frontEndStarts() { return 0; }

// The runtime with the Socket module for one input, the calling thread as the application's main thread, then
// taken down again as a loader takes it down.
class Runtime {
public:
    Runtime() {
        static const bool heap = qor::loaderHeapCreate() == 0;
        if (!heap)
            fuzzSetUpFailed("the loader heap", 1, 0);
        net::hostSetProfile({net::HostProfile::Source::Fixed, 6});
        net::hostSetLoopbackOnly(true);
        static const DeviceModule rows[] = {
            {kModuleCallbacks, "DisableCallbacks", callbackModuleStart, callbackModuleStop, true},
            {kModuleFibre, "DisableFibre", fibreModuleStart, fibreModuleStop, true},
            {kModuleThreadCore, "DisableThreadCore", threadCoreStart, threadCoreStop, true},
            {kModuleConfig, "DisableConfig", configModuleStart, configModuleStop, true},
            {kModuleTimer, "DisableTimer", timerModuleStart, timerModuleStop, true},
            {kModuleSocket, "DisableSocket", nullptr, nullptr, true, &kSocketModule},
        };
        deviceCoreSetFrontEndStart(frontEndStarts);
        deviceModulesInjectTable(rows, sizeof rows / sizeof rows[0]);
        const uint32_t mask =
            kModuleCallbacks | kModuleFibre | kModuleThreadCore | kModuleConfig | kModuleTimer | kModuleSocket;
        fuzzStartModules(rows, sizeof rows / sizeof rows[0], mask);
        deviceCoreState().applicationMainRunning.store(1);
        errorRecordingResume();
        if (!apiLockHeldByCurrentThread())
            apiLockAcquire();
    }
    ~Runtime() {
        if (apiLockHeldByCurrentThread())
            apiLockRelease();
        errorRecordingSuspend();
        deviceCoreState().applicationMainRunning.store(0);
        deviceModulesStop(static_cast<int32_t>(kModuleAllBits));
        deviceModulesInjectTable(nullptr, 0);
        deviceCoreSetFrontEndStart(nullptr);
    }
    Runtime(const Runtime &) = delete;
    Runtime &operator=(const Runtime &) = delete;
};

std::vector<qorSocket> gOpen;
int gDepth = 0;

void forget(qorSocket s) {
    for (size_t i = 0; i < gOpen.size(); ++i)
        if (gOpen[i] == s) {
            gOpen.erase(gOpen.begin() + static_cast<long>(i));
            return;
        }
}

// What a callback does, chosen by its user data.
int32_t onEvent(qorSocket handle, void *, void *user) {
    apiLockAcquire(); // callbacks run with the lock released, as application code does
    const intptr_t what = reinterpret_cast<intptr_t>(user);
    bool known = false;
    for (qorSocket s : gOpen)
        known = known || s == handle;
    if (!known)
        std::abort(); // a closed socket's callback ran
    char buffer[256];
    qorSocketRecv(handle, buffer, sizeof buffer);
    switch (what % 5) {
    case 1:
        if (qorSocketClose(handle) == 0)
            forget(handle);
        break;
    case 2:
        if (!gOpen.empty() && qorSocketClose(gOpen.front()) == 0)
            gOpen.erase(gOpen.begin());
        break;
    case 3:
        if (qorSocket s = qorSocketCreate(1, 0x100))
            gOpen.push_back(s);
        break;
    case 4:
        if (gDepth < 3) {
            ++gDepth;
            socketPoll();
            --gDepth;
        }
        break;
    default:
        break;
    }
    apiLockRelease();
    return 0;
}

qorInetAddress loopback(uint16_t hostOrderPort) {
    qorInetAddress a{};
    a.address = __builtin_bswap32(0x7F000001u);
    a.port = socketPortField(hostOrderPort);
    return a;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Runtime runtime;
    if (size > 64)
        size = 64;
    for (size_t i = 0; i + 1 < size; i += 2) {
        const uint8_t op = data[i] % 6;
        const uint8_t arg = data[i + 1];
        qorSocket target = gOpen.empty() ? 0 : gOpen[arg % gOpen.size()];
        switch (op) {
        case 0:
            if (qorSocket s = qorSocketCreate(1, (arg & 1) != 0 ? 0x100 : 0)) {
                qorInetAddress any = loopback(0);
                qorSocketBind(s, &any, 0);
                gOpen.push_back(s);
            }
            break;
        case 1:
            if (target != 0 && qorSocketClose(target) == 0)
                forget(target);
            break;
        case 2:
            if (target != 0)
                qorSocketReadable(target, onEvent, reinterpret_cast<void *>(static_cast<intptr_t>(arg >> 1)));
            break;
        case 3:
            if (target != 0 && !gOpen.empty()) {
                // A datagram to one of the open sockets (to itself when there is one).
                qorInetAddress local{};
                qorSocket to = gOpen[(arg >> 2) % gOpen.size()];
                if (qorSocketGetLocalName(to, &local) == 0) {
                    local.address = __builtin_bswap32(0x7F000001u);
                    qorSocketSendTo(target, "d", 1, 0, &local);
                }
            }
            break;
        case 4:
            if (target != 0)
                qorSocketWritable(target, (arg & 1) != 0 ? onEvent : nullptr,
                                  reinterpret_cast<void *>(static_cast<intptr_t>(arg >> 1)));
            break;
        default:
            socketPoll();
            qorDeviceYield(0);
            break;
        }
    }
    socketPoll();
    for (qorSocket s : gOpen)
        qorSocketClose(s);
    gOpen.clear();
    qorSocketGetError();
    if (socketOpenCount() != 0)
        std::abort();
    return 0;
}
