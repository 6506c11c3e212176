// The debug device: where every message for the user ends up. A message is offered to the application's
// debug callback first, then dropped, shown through the front end's dialog, or turned into an end of the
// process, as the settings choose.
#pragma once

#include <atomic>
#include <cstdint>

#include "qor/debug_properties.h"

inline constexpr int32_t kDebugCallbackCount = 2;
inline constexpr int32_t kDebugMessageCallback = 1;
inline constexpr int kDebugReportSize = 2048;
inline constexpr int kDebugOutputLineSize = 512;
inline constexpr int kDebugDialogCharacters = 255;

enum DebugErrorMode : int32_t {
    kDebugModeShow = 0,
    kDebugModeContinue = 1,
    kDebugModeEndProcess = 2,
};

struct DebugState {
    char report[kDebugReportSize];
    int32_t errorMode;
    int32_t quitTimeMs; // after the application's main starts; -1: none
    uint8_t quitTimerArmed;
    uint16_t fontScale;
    uint16_t cellWidth;
    uint16_t lineHeight;
};

DebugState &debugState();

int32_t debugModuleStart();
void debugModuleStop();
// Reads the error mode, the quit time and the debug heap size once the configuration is read.
void debugReadSettings();

// The runtime's message function (printf-style in the runtime's own dialect), at most 2047 characters.
void loaderReportError(const char *format, ...);
// Shows the text through the front end's dialog (at most 255 characters); 0 without a dialog.
int32_t debugShowDialog(int32_t type, const char *text);
// The debug output: a line handed to a sink that discards it.
void debugOutputLine(const char *text);

// Host and test surface: replaces the end of the process in error mode 2 (default: the process exits with 1).
using DebugProcessEnd = void (*)(int32_t exitCode);
void debugSetProcessEnd(DebugProcessEnd end);
// Test surface: sees each line the debug output would hand to its sink.
using DebugOutputSink = void (*)(const char *line);
void debugSetOutputSink(DebugOutputSink sink);

extern "C" {
int32_t qorDebugErrorShow(int32_t type, const char *text);
int32_t qorDebugGetInt(int32_t property);
uint8_t qorDebugIsDebuggerPresent();
void qorDebugOutputString(const char *text);
int32_t qorDebugSetInt(int32_t property, int32_t value);
uint8_t qorDebugReservedFalse();
void *qorDebugHeapGet();
int32_t qorDebugHeapGetSize();
}

// The qorDebugHeap extension's members in their order.
inline constexpr int kDebugHeapMemberCount = 2;
extern void *const kDebugHeapMembers[kDebugHeapMemberCount];
// The kept debug heap block; the extension registry frees it when it is cleared.
void *&debugHeapBlock();
