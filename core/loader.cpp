#include "core/loader.h"

#include <atomic>
#include <mutex>
#include <thread>

#include "bridge/abi_call.h"
#include "core/loader_seams.h"
#include "core/thread_exit_exception.h"
#include "platform/rt/thread_name.h"

namespace {

LoaderState g_loaderState; // touched only by the loader thread

// Set from the moment Start accepts until the thread body has finished: the module must not be unloaded while
// its loader thread runs, though no object of the module may be alive.
std::atomic<bool> g_loaderRunning{false};

std::atomic<std::int32_t (*)()> g_mainForTesting{nullptr};

std::mutex& startMutex() {
    static auto* m = new std::mutex;
    return *m;
}

// The thread handle is kept, never destroyed: destroying a joinable std::thread would end the process.
std::thread& loaderThreadHandle() {
    static auto* t = new std::thread;
    return *t;
}

} // namespace

HRESULT qor_native::qorLoader::Start() {
    return bridge::abiCall([] { loaderStart(); });
}

void loaderStart() {
    std::lock_guard lock(startMutex());
    bool expected = false;
    // One loader thread at a time: the loader state, the module table and the API lock are process-wide.
    if (!g_loaderRunning.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
        throw rt::COMException(E_ILLEGAL_METHOD_CALL, "the loader thread is already running");
    std::thread& handle = loaderThreadHandle();
    // A previous loader thread has finished its body; collect it before its handle is reused.
    if (handle.joinable()) handle.join();
    try {
        handle = std::thread(loaderThreadBody);
    } catch (...) {
        g_loaderRunning.store(false, std::memory_order_release);
        throw;
    }
    // Named before Start returns, so that a host that looks for the name right after Start cannot miss it.
    platformNameThread(handle, kLoaderThreadName);
}

bool loaderThreadRunning() { return g_loaderRunning.load(std::memory_order_acquire); }

void loaderThreadBody() {
    platformNameCurrentThread(kLoaderThreadName);
    try {
        if (auto* main = g_mainForTesting.load(std::memory_order_acquire))
            main();
        else
            loaderMain();
    } catch (const ThreadExitException&) {
        // A request to end this thread: end it without running the rest of the loader main.
    }
    g_loaderRunning.store(false, std::memory_order_release);
}

std::int32_t loaderMain() {
    moduleStateClaim(kLoaderStateBlock, &g_loaderState, sizeof g_loaderState);
    auto endState = [] {
        moduleStateRelease(kLoaderStateBlock, &g_loaderState, sizeof g_loaderState);
        moduleStateResetAll();
    };
    if (loaderHeapCreate() != 0) {
        // The state block is released here too, so a later start does not find it live with stale contents.
        endState();
        return 1;
    }
    if (loaderInit() != 0) {
        loaderShutdown();
        loaderHeapDestroy();
        endState();
        return 1;
    }
    std::int32_t result = 1;
    char name[kLoaderNameSize] = {};
    if (loaderFindExecutable(name) == 0 && loaderQueueGame(name, nullptr, nullptr, nullptr) == 0) {
        result = loaderRunQueue();
    } else {
        // Without an application the start-up's modules are still running; stop them before their bookkeeping
        // goes with the internal heap.
        loaderShutdown();
    }
    moduleStateRelease(kLoaderStateBlock, &g_loaderState, sizeof g_loaderState);
    loaderHeapDestroy();
    moduleStateResetAll();
    return result;
}

void loaderShutdown() {
    deviceSetApplicationState(kAppStateQuitting);
    vfsRemoveUserFileSystems();
    callbackRemoveAll();
    deviceModulesStop(kAllModulesMask);
    apiTableFree(g_loaderState.table);
}

void loaderSetMainForTesting(std::int32_t (*main)()) { g_mainForTesting.store(main, std::memory_order_release); }
