/*
 * Gathers the built-in extensions into one constant table and feeds it to the extension registry.
 * The records for extensions implemented in the core are defined here, while the others are pulled
 * in as externs through the row list. The registry's start calls extRegisterBuiltInRows when it
 * holds no records yet, and lookups by name hash then find what was added. Nothing here starts an
 * extension: its start function waits for the first lookup.
 */
#include "core/ext/ext_builtin.h"

#include <array>
#include <cstddef>
#include <utility>

#include "core/debug/debug_device.h"
#include "core/events/event_timer_entries.h"
#include "core/ext/ext_libraries.h"
#include "core/ext/ext_test_extension.h"
#include "core/threads/thread_records.h"

namespace {

// The registry copies as many bytes from the flags as from the member table, so each flags array
// needs the member count of its table.
const intptr_t kLibraryFlags[kLibraryMemberCount] = {};
const intptr_t kHighResTimerFlags[kHighResTimerMemberCount] = {};
const intptr_t kDebugHeapFlags[kDebugHeapMemberCount] = {};
const intptr_t kTestFlags[kTestExtensionMemberCount] = {};

} // namespace

// The records of the built-in extensions that live in the core's rooms below this one.
const ExtBuiltInRow kLibraryExtension{
    "qorLibrary", "qorExtLoadLibaray", qorLibraryMembers, kLibraryMemberCount, kLibraryFlags, nullptr, nullptr, 0};
const ExtBuiltInRow kDebugHeapExtension{"qorDebugHeap",  "qorExtDebugHeap", kDebugHeapMembers, kDebugHeapMemberCount,
                                        kDebugHeapFlags, nullptr,           nullptr,           0};
const ExtBuiltInRow kHighResTimerExtension{
    "qorHighResTimer", nullptr, qorHighResTimerFunctions, kHighResTimerMemberCount, kHighResTimerFlags, nullptr,
    nullptr,           0};
const ExtBuiltInRow kThreadExtension{
    "qorThread",   nullptr, qorThreadExtensionTable, kThreadExtensionMembers, qorThreadExtensionFlags, qorThreadInit,
    qorThreadStop, 0};
const ExtBuiltInRow kTestExtension{"qorTest",
                                   nullptr,
                                   kTestExtensionMembers,
                                   kTestExtensionMemberCount,
                                   kTestFlags,
                                   qorTestExtensionStart,
                                   qorTestExtensionStop,
                                   0};

// The records that other rooms define, declared by the names their rows give.
#define QOR_EXTENSION(record) extern const ExtBuiltInRow record;
#include "core/ext/ext_builtin_list.h"

// The rows are copies made during static initialisation, so a record defined in another room must
// be constant-initialised to be filled in by then.
const ExtBuiltInRow kExtBuiltInRows[kExtBuiltInRowCount] = {
#define QOR_EXTENSION(record) record,
#include "core/ext/ext_builtin_list.h"
};

void extRegisterBuiltInRows() {
    for (const ExtBuiltInRow &row : kExtBuiltInRows) {
        // The registry wants bytes, not members: the 8 members of qorLibrary make 64 bytes with
        // 8-byte pointers.
        const int32_t size = row.memberCount * static_cast<int32_t>(sizeof(void *));
        // A refused row gives -1, which skips its second name but not the rows after it. From an
        // empty registry, qorLibrary takes index 0 and its second name index 1.
        const int32_t first =
            extRegistryAdd(row.name, row.members, size, row.flags, row.start, row.stop, row.globalsSize);
        if (first >= 0 && row.secondName != nullptr)
            extRegistryAddSecondName(first, row.secondName);
    }
}
