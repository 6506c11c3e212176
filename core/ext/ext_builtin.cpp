#include "core/ext/ext_builtin.h"

#include <array>
#include <cstddef>
#include <utility>

#include "core/debug/debug_device.h"
#include "core/events/event_timer_entries.h"
#include "core/ext/ext_libraries.h"
#include "core/ext/ext_test_extension.h"
#include "core/threads/thread_records.h"
#include "fs/vfs_extension.h"

namespace {

// ---- extensions whose members are not built yet -------------------------------------------------------
// Each member records "unsupported" on the extension's own device (its name hash) and returns 0; the start
// succeeds and the stop does nothing. A row becomes real by naming the extension's own table, flags, start
// and stop instead.

template <uint32_t Hash> intptr_t scaffoldMember() {
    errorRecord(Hash, kErrorUnsupported, kSeverityNormal);
    return 0;
}

template <uint32_t Hash, size_t... I> std::array<void *, sizeof...(I)> scaffoldFill(std::index_sequence<I...>) {
    return {((void)I, reinterpret_cast<void *>(&scaffoldMember<Hash>))...};
}

template <uint32_t Hash, size_t N>
const std::array<void *, N> kScaffold = scaffoldFill<Hash>(std::make_index_sequence<N>{});

template <size_t N> constexpr std::array<intptr_t, N> kNoFlags{};

int32_t scaffoldStart() { return 0; }
void doesNothing() {}

#define QOR_SCAFFOLD_MEMBERS(name, n) kScaffold<extNameHash(name), n>.data(), n, kNoFlags<n>.data()

const intptr_t kLibraryFlags[kLibraryMemberCount] = {};
const intptr_t kVfsFlags[kVfsExtensionMemberCount] = {};
const intptr_t kHighResTimerFlags[kHighResTimerMemberCount] = {};
const intptr_t kDebugHeapFlags[kDebugHeapMemberCount] = {};
const intptr_t kTestFlags[kTestExtensionMemberCount] = {};

} // namespace

const ExtBuiltInRow kExtBuiltInRows[kExtBuiltInRowCount] = {
    {"qorLibrary", "qorExtLoadLibaray", qorLibraryMembers, kLibraryMemberCount, kLibraryFlags, nullptr, nullptr, 0},
    // qorCameraInit / qorCameraTerminate
    {"qorCamera", nullptr, QOR_SCAFFOLD_MEMBERS("qorCamera", 9), scaffoldStart, doesNothing, 48},
    {"qorVFS", nullptr, kVfsExtensionMembers, kVfsExtensionMemberCount, kVfsFlags, qorVFSExtensionStart,
     qorVFSExtensionStop, 0},
    // qorSoundRecordInit / qorSoundRecordTerminate
    {"qorSoundRecord", nullptr, QOR_SCAFFOLD_MEMBERS("qorSoundRecord", 6), scaffoldStart, doesNothing, 56},
    // qorCompassInit / qorCompassTerminate
    {"qorCompass", "Compass", QOR_SCAFFOLD_MEMBERS("qorCompass", 4), scaffoldStart, doesNothing, 24},
    {"qorDebugHeap", "qorExtDebugHeap", kDebugHeapMembers, kDebugHeapMemberCount, kDebugHeapFlags, nullptr, nullptr, 0},
    // qorClipboardInit
    {"qorClipboard", nullptr, QOR_SCAFFOLD_MEMBERS("qorClipboard", 4), scaffoldStart, doesNothing, 0},
    // qorLocationInit / qorLocationTerminate
    {"qorLocation", "Location", QOR_SCAFFOLD_MEMBERS("qorLocation", 10), scaffoldStart, doesNothing, 792},
    {"qorOSExec", "qorExtOSExec", QOR_SCAFFOLD_MEMBERS("qorOSExec", 1), nullptr, nullptr, 0},
    {"qorHighResTimer", nullptr, qorHighResTimerFunctions, kHighResTimerMemberCount, kHighResTimerFlags, nullptr,
     nullptr, 0},
    {"qorOSReadString", nullptr, QOR_SCAFFOLD_MEMBERS("qorOSReadString", 4), nullptr, nullptr, 0},
    // qorCameraCaptureInit / qorCameraCaptureTerminate
    {"qorCameraCapture", nullptr, QOR_SCAFFOLD_MEMBERS("qorCameraCapture", 6), scaffoldStart, doesNothing, 1},
    {"qorEMail", nullptr, QOR_SCAFFOLD_MEMBERS("qorEMail", 2), nullptr, nullptr, 0},
    {"qorThread", nullptr, qorThreadExtensionTable, kThreadExtensionMembers, qorThreadExtensionFlags, qorThreadInit,
     qorThreadStop, 0},
    {"qorSocketOpt", "qorExtSocketOpt", QOR_SCAFFOLD_MEMBERS("qorSocketOpt", 2), nullptr, nullptr, 0},
    // qorImagePickerInit / qorImagePickerTerminate
    {"qorImagePicker", nullptr, QOR_SCAFFOLD_MEMBERS("qorImagePicker", 8), scaffoldStart, doesNothing, 12},
    {"qorWindowsStoreBilling", nullptr, QOR_SCAFFOLD_MEMBERS("qorWindowsStoreBilling", 15), nullptr, nullptr, 0},
    {"qorTest", nullptr, kTestExtensionMembers, kTestExtensionMemberCount, kTestFlags, qorTestExtensionStart,
     qorTestExtensionStop, 0},
};

#undef QOR_SCAFFOLD_MEMBERS

void extRegisterBuiltInRows() {
    for (const ExtBuiltInRow &row : kExtBuiltInRows) {
        const int32_t size = row.memberCount * static_cast<int32_t>(sizeof(void *));
        const int32_t first =
            extRegistryAdd(row.name, row.members, size, row.flags, row.start, row.stop, row.globalsSize);
        if (first >= 0 && row.secondName != nullptr)
            extRegistryAddSecondName(first, row.secondName);
    }
}
