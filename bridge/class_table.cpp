// The module's class table, one row for each class of the class list (bridge/class_list.h), and the lookup by
// full name.
#include "bridge/class_table.h"

#include "bridge/data_classes.h"
#include "bridge/extension_classes.h"
#include "bridge/loader_class.h"
#include "bridge/native_classes.h"
#include "bridge/shim_classes.h"
#include "bridge/video_classes.h"

namespace bridge {

namespace {

#define QOR_NATIVE_ROW(name, kind)                                                                                     \
    ClassRow{QOR_NATIVE_CLASS_NAME(name), &createFactory<::qor_native::name::Factory>, ClassKind::kind},
#define QOR_SHIM(name, frontEnd, body, iid) QOR_NATIVE_ROW(name, shim)
#define QOR_NATIVE(name, body, iid) QOR_NATIVE_ROW(name, native)
#define QOR_CLASS(name, kind, iid) QOR_NATIVE_ROW(name, kind)

constexpr ClassRow kClassTable[] = {
#include "bridge/class_list.h"
};

#undef QOR_NATIVE_ROW

} // namespace

std::span<const ClassRow> classTable() { return kClassTable; }

const ClassRow *findClass(std::u16string_view fullName) {
    for (const ClassRow &row : kClassTable)
        if (row.name == fullName)
            return &row;
    return nullptr;
}

} // namespace bridge
