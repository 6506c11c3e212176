#include "core/loader/loader_thread.h"

#include <atomic>
#include <mutex>
#include <thread>

#include "core/api/api_file_system.h"
#include "core/api/api_module_state.h"
#include "core/api/api_table.h"
#include "core/api/api_thread_exit.h"
#include "core/device/device_core.h"
#include "core/device/device_modules.h"
#include "core/device/device_properties.h"
#include "core/events/event_callbacks.h"
#include "core/loader/loader_startup.h"
#include "core/memory/memory_loader_heap.h"
#include "core/threads/thread_seams.h"
#include "platform/rt/exceptions.h"
#include "platform/rt/thread_name.h"

namespace {

LoaderState g_loaderState; // touched only by the loader thread

// Set from the moment Start accepts until the thread body has finished: the module must not be unloaded while
// its loader thread runs, though no object of the module may be alive.
std::atomic<bool> g_loaderRunning{false};

std::atomic<std::int32_t (*)()> g_mainForTesting{nullptr};

std::mutex &startMutex() {
    static auto *m = new std::mutex;
    return *m;
}

} // namespace

void loaderStart() {
    std::lock_guard lock(startMutex());
    bool expected = false;
    // One loader thread at a time: the loader state, the module table and the API lock are process-wide.
    if (!g_loaderRunning.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
        throw rt::COMException(E_ILLEGAL_METHOD_CALL, "the loader thread is already running");
    std::thread thread;
    try {
        thread = std::thread(loaderThreadBody);
    } catch (...) {
        g_loaderRunning.store(false, std::memory_order_release);
        throw;
    }
    // Named before Start returns, so that a host that looks for the name right after Start cannot miss it.
    platformNameThread(thread, kLoaderThreadName);
    // Nobody waits for the loader thread; detached, it leaves nothing behind when it ends.
    thread.detach();
}

bool loaderThreadRunning() { return g_loaderRunning.load(std::memory_order_acquire); }

bool loaderThreadAlive() {
    // The flag covers the start, before the thread carries its name; the name stays until the thread is gone.
    return loaderThreadRunning() || platformThreadNamedExists(kLoaderThreadName);
}

void loaderThreadBody() {
    platformNameCurrentThread(kLoaderThreadName);
    try {
        if (auto *main = g_mainForTesting.load(std::memory_order_acquire))
            main();
        else
            loaderMain();
    } catch (const ThreadExitException &) {
        // A request to end this thread: end it without running the rest of the loader main.
    }
    g_loaderRunning.store(false, std::memory_order_release);
}

std::int32_t loaderMain() {
    moduleStateClaim(kLoaderStateBlock, &g_loaderState, sizeof g_loaderState);
    // The main thread's exit comes back to where loaderCallMain called the application's main.
    seam::setUnwindToLoader(loaderUnwindToLoader);
    auto endState = [] {
        moduleStateRelease(kLoaderStateBlock, &g_loaderState, sizeof g_loaderState);
        moduleStateResetAll();
    };
    if (qor::loaderHeapCreate() != 0) {
        // The state block is released here too, so a later start does not find it live with stale contents.
        endState();
        return 1;
    }
    if (loaderInit() != 0) {
        loaderShutdown();
        qor::loaderHeapDestroy();
        endState();
        return 1;
    }
    std::int32_t result = 1;
    char name[kPendingPathSize] = {};
    if (loaderFindExecutable(name) == 0 && loaderQueueGame(name, nullptr, nullptr, nullptr) == 0) {
        result = loaderRunQueue();
    } else {
        // Without an application the start-up's modules are still running; stop them before their bookkeeping
        // goes with the internal heap.
        loaderShutdown();
    }
    while (g_loaderState.queue.GetCount() > 0)
        g_loaderState.queue.PopFront();
    moduleStateRelease(kLoaderStateBlock, &g_loaderState, sizeof g_loaderState);
    qor::loaderHeapDestroy();
    moduleStateResetAll();
    return result;
}

void loaderShutdown() {
    deviceCoreState().applicationState.store(kAppStateQuitting);
    coreFileSystem().removeUserFileSystems();
    callbackRemoveAll();
    // A display kept awake for the application is let go with the device core.
    deviceKeepAwakeStop();
    deviceModulesStop(kAllModulesMask);
    apiTableFree(&g_loaderState.table);
}

qorPlatformFunctionTable *loaderPlatformTable() { return &g_loaderState.table; }
PendingGameQueue &loaderPendingGames() { return g_loaderState.queue; }
LoadedApplication *loaderCurrentApplication() { return g_loaderState.currentApplication; }
void loaderSetCurrentApplication(LoadedApplication *application) { g_loaderState.currentApplication = application; }

void loaderSetMainForTesting(std::int32_t (*main)()) { g_mainForTesting.store(main, std::memory_order_release); }
