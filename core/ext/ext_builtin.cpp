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
#define QOR_EXTENSION_SCAFFOLD(name, secondName, memberCount, startsAndStops, globalsSize)
#include "core/ext/ext_builtin_list.h"

const ExtBuiltInRow kExtBuiltInRows[kExtBuiltInRowCount] = {
#define QOR_EXTENSION(record) record,
#define QOR_EXTENSION_SCAFFOLD(name, secondName, memberCount, startsAndStops, globalsSize)                             \
    {name,                                                                                                             \
     secondName,                                                                                                       \
     QOR_SCAFFOLD_MEMBERS(name, memberCount),                                                                          \
     (startsAndStops) ? scaffoldStart : nullptr,                                                                       \
     (startsAndStops) ? doesNothing : nullptr,                                                                         \
     globalsSize},
#include "core/ext/ext_builtin_list.h"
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
