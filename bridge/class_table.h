// The module's class table: one row per activatable class, in the order the front end's metadata lists them.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "platform/rt/unknown.h"

namespace bridge {

enum class ClassKind { native, shim, loader, data, nodefault, nodefault_statics, plain_statics, runnable };

struct ClassRow {
    std::u16string_view name; // the full class name, "qor_native." and the class
    HRESULT (*createFactory)(IActivationFactory **factory);
    ClassKind kind;
};

std::span<const ClassRow> classTable();

// The row whose name matches exactly (ordinal, case-sensitive), or null.
const ClassRow *findClass(std::u16string_view fullName);

} // namespace bridge
