// The loader thread, which prepares the runtime, runs the queued application binaries on itself and tears everything
// down; the qorLoader runtime class (bridge/) starts it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/loader/loader_app_binary.h"
#include "qor/platform_table.h"

// Module state block 1, zeroed when the loader main claims it.
struct LoaderState {
    LoadedApplication *currentApplication; // the application that runs now, null between applications
    qorPlatformFunctionTable table;        // the table record handed to the application
    PendingGameQueue queue;                // binaries waiting to run
};

constexpr std::int32_t kLoaderStateBlock = 1;
constexpr std::int32_t kAllModulesMask = -1;
// The name the loader thread carries while it runs; a host watches for it.
constexpr const char *kLoaderThreadName = "qorLoader";

// The body of qorLoader::Start: launches the loader thread. Throws a platform exception when a loader thread runs
// already or the thread cannot be created.
void loaderStart();

// Whether a loader thread has been started and has not yet finished its body.
bool loaderThreadRunning();

// Whether a loader thread may still execute code of this module: from Start until the thread has gone, including
// the last steps after its body (which loaderThreadRunning no longer sees).
bool loaderThreadAlive();

// The loader thread body: the loader main inside a handler that ends the thread quietly on ThreadExitException.
void loaderThreadBody();

// 1 when the runtime was not prepared or no application binary was queued, otherwise the run queue's result.
std::int32_t loaderMain();

// The teardown after each application and after a failed preparation.
void loaderShutdown();

// The loader state's parts, for the start-up and the application runs (loader thread only).
qorPlatformFunctionTable *loaderPlatformTable();
void loaderSetCurrentApplication(LoadedApplication *application);

// What the last loader thread came to, for a host that has waited for it to end.
constexpr std::size_t kLoaderReasonSize = 384;
struct LoaderOutcome {
    bool ended;                     // the thread of the last Start has ended (false before any Start)
    bool applicationRan;            // an application's entry was called
    char reason[kLoaderReasonSize]; // when none was: why, in words
};
LoaderOutcome loaderOutcome();

// Notes why the loader runs no application; a later note replaces an earlier one, and once an application has run
// a note changes nothing. Formatted as the runtime formats
// its messages, cut to the reason's size.
void loaderNoteNoApplication(const char *format, ...);
// Notes that an application's entry is called: the run counts as one in which an application ran.
void loaderNoteApplicationRan();
