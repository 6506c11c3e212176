// What the package's GL libraries share: Mesa's functions of the list, resolved once by name from the Mesa library
// the shim stands over (loaded by soname and never unloaded, so loading the shim again finds it still there).
#pragma once

#include "platform/gles/gles_types.h"

#define QOR_GLES_SHIM_EXPORT __attribute__((visibility("default")))

struct GlesShimMesa {
    void *library; // null when Mesa's library cannot be loaded: every function then answers 0
// NOLINTNEXTLINE(bugprone-macro-parentheses): a type and a parameter list, which take no parentheses
#define QOR_GLES_FUNCTION(slot, apis, returnType, name, parameters, arguments) returnType(*name) parameters;
#include "platform/gles/gles_functions.h"
};

// Mesa's library (QOR_GLES_SHIM_MESA, a soname), loaded when the shim is loaded.
const GlesShimMesa &glesShimMesa();
// The EGL library's own error state: each of its EGL functions starts by clearing it (defined there; the GLES
// libraries do without).
void glesShimClearError();
