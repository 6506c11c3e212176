#pragma once
// The built-in extensions: the registration rows of the extensions module's start, in their order
// (core/ext/ext_builtin_list.h), each a record defined in its extension's room.

#include <cstdint>

#include "core/ext/ext_registry.h"

struct ExtBuiltInRow {
    const char *name;
    const char *secondName; // null: one name only
    void *const *members;
    int32_t memberCount;
    const intptr_t *flags; // memberCount pointer-sized flags, kept by the registry and read by nobody
    ExtStartFunction start;
    ExtStopFunction stop;
    int32_t globalsSize;
};

constexpr int32_t kExtBuiltInRowCount = 0
#define QOR_EXTENSION(record) +1 // NOLINT(bugprone-macro-parentheses): a term of the sum
#include "core/ext/ext_builtin_list.h"
    ;
extern const ExtBuiltInRow kExtBuiltInRows[kExtBuiltInRowCount];

// Registers every row (each second name once more with the same table, flags, start, stop and globals).
void extRegisterBuiltInRows();
