#include "core/loader/loader_thread.h"
#include "core/loader/loader_thread_testing.h"

#include <atomic>
#include <cstdarg>
#include <cstring>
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
#include "core/text/str_format.h"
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

// The outcome is written by the loader thread and read by the host's threads.
std::mutex &outcomeMutex() {
    static auto *m = new std::mutex;
    return *m;
}
LoaderOutcome g_outcome; // guarded by outcomeMutex()

void resetOutcome() {
    std::lock_guard lock(outcomeMutex());
    g_outcome.ended = false;
    g_outcome.applicationRan = false;
    g_outcome.reason[0] = 0;
}

// Ends the outcome of a thread whose main did not say why it ran nothing.
void endOutcome(const char *unexplained) {
    std::lock_guard lock(outcomeMutex());
    if (!g_outcome.applicationRan && g_outcome.reason[0] == 0)
        strFormatN(g_outcome.reason, sizeof g_outcome.reason, "%s", unexplained);
    g_outcome.ended = true;
}

} // namespace

LoaderOutcome loaderOutcome() {
    std::lock_guard lock(outcomeMutex());
    return g_outcome;
}

void loaderNoteNoApplication(const char *format, ...) {
    char reason[kLoaderReasonSize];
    va_list args;
    va_start(args, format);
    strFormatListN(reason, sizeof reason, format, args);
    va_end(args);
    std::lock_guard lock(outcomeMutex());
    if (!g_outcome.applicationRan)
        std::memcpy(g_outcome.reason, reason, sizeof reason);
}

void loaderNoteApplicationRan() {
    std::lock_guard lock(outcomeMutex());
    g_outcome.applicationRan = true;
    g_outcome.reason[0] = 0;
}

void loaderStart() {
    std::lock_guard lock(startMutex());
    bool expected = false;
    // One loader thread at a time: the loader state, the module table and the API lock are process-wide.
    if (!g_loaderRunning.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
        throw rt::COMException(E_ILLEGAL_METHOD_CALL, "the loader thread is already running");
    resetOutcome();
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
    const char *unexplained = "the loader ended without running an application";
    try {
        if (auto *main = g_mainForTesting.load(std::memory_order_acquire))
            main();
        else
            loaderMain();
    } catch (const ThreadExitException &) {
        // A request to end this thread: end it without running the rest of the loader main.
        unexplained = "the loader thread was ended before an application ran";
    }
    endOutcome(unexplained);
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
        loaderNoteNoApplication("the loader's internal heap could not be created");
        // The state block is released here too, so a later start does not find it live with stale contents.
        endState();
        return 1;
    }
    if (loaderInit() != 0) {
        loaderNoteNoApplication("the runtime's start-up failed");
        loaderShutdown();
        qor::loaderHeapDestroy();
        endState();
        return 1;
    }
    std::int32_t result = 1;
    char name[kPendingPathSize] = {};
    const bool found = loaderFindExecutable(name) == 0;
    if (found && loaderQueueGame(name, nullptr, nullptr, nullptr) == 0) {
        result = loaderRunQueue();
    } else {
        if (!found)
            loaderNoteNoApplication("no application binary (.qbx) was found in the package");
        else
            loaderNoteNoApplication("the application binary %s could not be queued", name);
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
