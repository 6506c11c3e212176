#include "bridge/class_table.h"

#include "bridge/class_list.h"
#include "bridge/data_classes.h"
#include "bridge/extension_classes.h"
#include "bridge/loader_class.h"
#include "bridge/native_classes.h"
#include "bridge/shim_classes.h"
#include "bridge/video_classes.h"

namespace bridge {

namespace {

#define QOR_NATIVE_ROW(name, kind, frontEnd)                                                                           \
    ClassRow{QOR_NATIVE_CLASS_NAME(name), &createFactory<::qor_native::name::Factory>, ClassKind::kind},

constexpr ClassRow kClassTable[] = {QOR_NATIVE_CLASSES(QOR_NATIVE_ROW)};

#undef QOR_NATIVE_ROW

static_assert(std::size(kClassTable) == 42);

} // namespace

std::span<const ClassRow> classTable() { return kClassTable; }

const ClassRow *findClass(std::u16string_view fullName) {
    for (const ClassRow &row : kClassTable)
        if (row.name == fullName)
            return &row;
    return nullptr;
}

} // namespace bridge
