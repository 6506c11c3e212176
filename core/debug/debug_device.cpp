/*
 * Funnels messages from several sources into one decision. loaderReportError formats into the
 * report buffer in gDebug and hands the text to qorDebugErrorShow, which offers it to the debug
 * callback and, unless that settles it, acts on the error mode. debugModuleStart has to run before
 * debugReadSettings, since it would otherwise overwrite the quit time taken from the settings. The
 * text metrics also live in gDebug, while the debug heap is allocated on request and its pointer
 * kept for later calls.
 */
#include "core/debug/debug_device.h"

#include "core/api/api_module_ops.h"

#include "core/memory/memory_seams.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "core/api/api_errors.h"
#include "core/api/api_module_state.h"
#include "core/api/api_thread_state.h"
#include "core/config/config_settings.h"
#include "core/events/event_callbacks.h"
#include "core/memory/memory_system_alloc.h"
#include "core/shims/shim_front_end.h"
#include "core/text/str_format.h"
#include "core/text/str_util.h"
#include "core/threads/thread_records.h"
#include "platform/rt/string.h"
#include "platform/win32/code_page.h"
#include "platform/win32/process.h"

namespace {

DebugState gDebug;                 // loader thread and entries under the API lock
std::atomic<bool> gShowing{false}; // the re-entry guard: shared by every thread
void *gDebugHeap = nullptr;        // owned by the debug heap extension, freed with the registry
std::atomic<DebugProcessEnd> gProcessEnd{nullptr};
std::atomic<DebugOutputSink> gOutputSink{nullptr};

// An installed replacement may return, so code after a call to this must still be correct.
void endProcess(int32_t code) {
    DebugProcessEnd end = gProcessEnd.load();
    if (end != nullptr) {
        end(code);
        return;
    }
    // _Exit runs no exit handlers and need not flush streams, so buffered output could be lost
    // without this.
    std::fflush(nullptr);
    std::_Exit(code);
}

int32_t debugHeapSize() { return configRead(qor::setting::MemSizeDebugDevice); }

// Clears the guard on every way out.
struct GuardRelease {
    ~GuardRelease() { gShowing.store(false); }
};

} // namespace

DebugState &debugState() { return gDebug; }
void *&debugHeapBlock() { return gDebugHeap; }

void debugSetProcessEnd(DebugProcessEnd end) { gProcessEnd.store(end); }
void debugSetOutputSink(DebugOutputSink sink) { gOutputSink.store(sink); }

namespace {
// The memory device's messages go through the error report.
void reportForMemory(const char *text) { loaderReportError("%s", text); }
} // namespace

int32_t debugModuleStart() {
    moduleStateClaim(kBlockDebug, &gDebug, sizeof gDebug);
    qor::memorySetReportPath(reportForMemory);
    // These three match what qorDebugSetInt computes for scale 1; a change to the cell size has to
    // be made in both places.
    gDebug.fontScale = 1;
    gDebug.cellWidth = 6;
    gDebug.lineHeight = 9;
    // Zero counts as a real quit time in debugReadSettings, so "none" has to be negative.
    gDebug.quitTimeMs = -1;
    return 0;
}

void debugModuleStop() {
    // Withdrawn before the state is released, because reportForMemory ends up writing into
    // gDebug.report.
    qor::memorySetReportPath(nullptr);
    moduleStateRelease(kBlockDebug, &gDebug, sizeof gDebug);
}

void debugReadSettings() {
    gDebug.errorMode = configRead(qor::setting::SysErrorDontStop) != 0 ? kDebugModeContinue : kDebugModeShow;
    int32_t quit = configRead(qor::setting::SysQuitAfterTime);
    int32_t autoStop = configRead(qor::setting::AutoStop);
    // The larger time wins: with -1 and 5000 the quit time is 5000, and only two negative values
    // mean none.
    if (autoStop > quit)
        quit = autoStop;
    if (quit >= 0) {
        gDebug.quitTimeMs = quit;
        // With a quit time set, an error ends the process instead of opening a dialog. Continue
        // mode is left alone.
        if (gDebug.errorMode == kDebugModeShow)
            gDebug.errorMode = kDebugModeEndProcess;
    } else {
        gDebug.quitTimeMs = -1;
    }
}

void loaderReportError(const char *format, ...) {
    // The report buffer is shared; a message raised while another is shown is dropped anyway.
    char *buffer = gDebug.report;
    memZero(buffer, kDebugReportSize);
    if (format == nullptr || format[0] == '\0') {
        qorDebugErrorShow(0, "Error");
        return;
    }
    va_list args;
    va_start(args, format);
    strFormatListN(buffer, kDebugReportSize, format, args);
    va_end(args);
    qorDebugErrorShow(0, buffer);
}

int32_t debugShowDialog(int32_t type, const char *text) {
    rt::ComPtr<IFrontEndDebugDialog> dialog = frontEndObject<IFrontEndDebugDialog>();
    if (!dialog)
        return 0;
    char limited[kDebugDialogCharacters + 1];
    strCopyBounded(limited, text, sizeof limited);
    char16_t wide[kDebugDialogCharacters + 1];
    // A source length of -1 makes the count include the terminator: "abc" gives n = 4, and the
    // view below takes n - 1 = 3 characters.
    int n = MultiByteToWideChar(CP_ACP, 0, limited, -1, wide, kDebugDialogCharacters + 1);
    if (n == 0) {
        // Text that is not valid in the code page is shown with its bytes replaced rather than not at all.
        n = MultiByteToWideChar(CP_ACP, 0, limited, -1, wide, kDebugDialogCharacters + 1);
        if (n == 0)
            wide[0] = 0, n = 1;
    }
    int32_t result = 0;
    try {
        rt::HString message(std::u16string_view(wide, static_cast<size_t>(n - 1)));
        // The call may have stored a result before failing, so it is put back to 0, the same
        // answer as without a dialog.
        if (FAILED(dialog->ShowMessage(message.get(), type, &result)))
            result = 0;
    } catch (...) {
        result = 0;
    }
    return result;
}

void debugOutputLine(const char *text) {
    if (text == nullptr)
        return;
    // Lines raised inside an internal section are dropped. A thread without a state record has no
    // such section and goes on.
    ThreadApiState *t = deviceThreadState();
    if (t != nullptr && t->internalSectionDepth > 0)
        return;
    char line[kDebugOutputLineSize + 1];
    size_t len = strLength(text);
    // The length test keeps an empty text from reading the byte before it; such a text becomes a
    // lone newline.
    if (len > 0 && text[len - 1] == '\n') {
        strCopyBounded(line, text, sizeof line);
    } else {
        // The limit is one below the array's size, which keeps room for the newline added next.
        strCopyBounded(line, text, kDebugOutputLineSize);
        strConcat(line, "\n");
    }
    DebugOutputSink sink = gOutputSink.load();
    if (sink != nullptr)
        sink(line);
}

extern "C" {

int32_t qorDebugErrorShow(int32_t type, const char *text) {
    // The exchange tests and sets in one step, so of two threads arriving together one proceeds
    // and the other's message is dropped. The same holds for a message raised from within the
    // callback or the dialog.
    if (gShowing.exchange(true))
        return 0;
    // Constructed only after the guard is won; a dropped call must not clear the flag that another
    // call holds.
    GuardRelease release;
    if (qorThreadGetCurrent() != 0) {
        CallbackEvent event;
        event.Init(static_cast<int32_t>(kDeviceDebug), kDebugMessageCallback);
        event.payload = const_cast<char *>(text);
        // Starts at a value other than 0, so a dispatch that stores no answer does not count as a
        // handled message.
        int32_t last = -1;
        // Only a successful dispatch with an answer of 0 settles the message; any other outcome
        // falls through to the error mode.
        if (callbackDispatch(&event, &last) == 0 && last == 0)
            return 0;
    }
    switch (gDebug.errorMode) {
    case kDebugModeContinue:
        return 0;
    case kDebugModeEndProcess:
        endProcess(1);
        return 0;
    default:
        // A null text reaches the callback as null, but the dialog gets a readable substitute
        // because its text is copied.
        return debugShowDialog(type, text != nullptr ? text : "<null text pointer>");
    }
}

// The application's names are the list's numbers.
#define QOR_DEBUG_INT(id, Name, source) static_assert(QOR_DEBUG_INT_##Name == (id));
#include "core/debug/debug_property_list.h"

int32_t qorDebugGetInt(int32_t property) {
    // Each row of the list becomes one case, so a new readable property needs only a row there.
    // The sources name gDebug directly, which works because the list is expanded in this file.
    switch (property) {
#define QOR_DEBUG_INT(id, Name, source)                                                                                \
    case id:                                                                                                           \
        return source;
#define QOR_DEBUG_INT_UNNAMED(id, source)                                                                              \
    case id: /* NOLINT(bugprone-branch-clone): rows may answer alike */                                                \
        return source;
#include "core/debug/debug_property_list.h"
    default:
        errorRecord(kDeviceDebug, kErrorBadParameter);
        return -1;
    }
}

uint8_t qorDebugIsDebuggerPresent() { return IsDebuggerPresent() ? 1 : 0; }

void qorDebugOutputString(const char *text) { debugOutputLine(text); }

int32_t qorDebugSetInt(int32_t property, int32_t value) {
    if (property == QOR_DEBUG_INT_FONT_SCALE) {
        // Clamping comes before the products: 100 becomes 40, giving a cell width of 240 and a
        // line height of 360, well within 16 bits.
        int32_t scale = value < 1 ? 1 : value > 40 ? 40 : value;
        gDebug.fontScale = static_cast<uint16_t>(scale);
        gDebug.cellWidth = static_cast<uint16_t>(6 * scale);
        gDebug.lineHeight = static_cast<uint16_t>(9 * scale);
        return 0;
    }
    // Accepted without effect. Property 3 and the derived sizes 5 and 6 can be read but are
    // refused here.
    if (property >= 0 && property <= 2)
        return 0;
    errorRecord(kDeviceDebug, kErrorBadParameter);
    return 1;
}

uint8_t qorDebugReservedFalse() { return 0; }

void *qorDebugHeapGet() {
    // Only a successful block is kept. After a failure, or with a size of zero or less, the
    // pointer stays null, so the next call tries and reports again.
    if (gDebugHeap == nullptr) {
        int32_t size = debugHeapSize();
        gDebugHeap = size > 0 ? qor::qorMallocOS(static_cast<size_t>(size), true) : nullptr;
        if (gDebugHeap == nullptr) {
            loaderReportError("Out of memory allocating %d bytes for debug heap. Debug heap is not available.", size);
        }
    }
    return gDebugHeap;
}

int32_t qorDebugHeapGetSize() { return debugHeapSize(); }

} // extern "C"

void *const kDebugHeapMembers[kDebugHeapMemberCount] = {reinterpret_cast<void *>(&qorDebugHeapGet),
                                                        reinterpret_cast<void *>(&qorDebugHeapGetSize)};

// The Debug module's row.
extern const DeviceModuleOps kDebugModule{debugModuleStart, debugModuleStop};
