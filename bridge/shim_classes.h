// The shim classes that are the shim pattern alone, one for each pattern row of the class list. A shim whose
// registration does more than fill its slot is an own row, with a class of its own built on bridge::ShimClass.
#pragma once

#include "bridge/shim_class.h"
#include "qor_native/runtime_classes.h"

namespace qor_native {

#define QOR_SHIM(name, frontEnd, body, iid) QOR_SHIM_##body(name, frontEnd)
#define QOR_SHIM_pattern(name, frontEnd) QOR_NATIVE_SHIM_CLASS(name, frontEnd);
#define QOR_SHIM_own(name, frontEnd)
#include "bridge/class_list.h"
#undef QOR_SHIM_pattern
#undef QOR_SHIM_own

} // namespace qor_native

#include "bridge/renderer_classes.h"
