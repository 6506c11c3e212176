// The application binary: finding it, the queue of binaries waiting to run, loading and version checks,
// calling its entry with the platform function table, running its main on the loader thread, unloading.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kPendingPathSize = 260;
inline constexpr int32_t kPendingGameCapacity = 3;
inline constexpr size_t kLoadedPathSize = 260;
inline constexpr const char *kAppEntryExport = "_TzAppEntry";
inline constexpr int32_t kRuntimeVersionMajor = 4;
inline constexpr int32_t kRuntimeVersionMinor = 39;

struct PendingGame {
    char path[kPendingPathSize];
    char dataDirectory[kPendingPathSize];
    char *appendText;
    char *prependText;
};

struct PendingGameQueue {
    int32_t count;
    PendingGame entries[kPendingGameCapacity];

    bool PushFront(const char *path, const char *directory, const char *append, const char *prepend);
    void PopFront();
    int32_t GetCount() const { return count; }
};

struct LoadedApplication {
    void *module;
    char path[kLoadedPathSize];
};

// The application's entry: called with the table record, then with null to run the main.
using AppEntry = const char *(*)(void *table);

PendingGameQueue &loaderPendingGames();
LoadedApplication *loaderCurrentApplication();

int32_t loaderQueueGame(const char *path, const char *directory, const char *append, const char *prepend);
int32_t loaderFindExecutable(char *name);
LoadedApplication *loaderLoadGame(const char *path);
// Frees the library and its record.
void loaderUnloadGame(LoadedApplication *record);
int32_t loaderCheckVersion();
int32_t loaderRunGame(LoadedApplication *record);
void loaderCallMain(AppEntry entry);
[[noreturn]] void loaderUnwindToLoader();
int32_t loaderRunQueue();

// After a report to the user: a break into the debugger when one is attached, else nothing.
void breakIntoDebugger();

extern "C" int32_t qorDeviceQueueGame(const char *path, const char *append, const char *prepend);
