// The GL proc table: one function pointer per GL and EGL function the runtime knows (platform/gles/gles_functions.h),
// in slot order, resolved by name from the libraries the GL device loaded; and the forwarding entries behind platform
// entries 0-368, one per slot, named as the function they forward. A slot the libraries lack stays null: its
// forwarding entry answers a zero of its own type and calls nothing.
#pragma once

#include <cstdint>

#include "platform/gles/gles_types.h"

struct GLProcTable {
// NOLINTNEXTLINE(bugprone-macro-parentheses): a type and a parameter list, which take no parentheses
#define QOR_GLES_FUNCTION(slot, apis, returnType, name, parameters, arguments) returnType(*name) parameters;
#include "platform/gles/gles_functions.h"
};

constexpr int32_t kGLProcSlotCount = QOR_GLES_SLOT_COUNT;

// Read by every forwarding entry without a lock: written only by the GL device's start and stop, while no application
// thread runs.
extern GLProcTable gGLProcTable;
// The slots' names and interfaces (QOR_GLES_API_...), in slot order.
extern const char *const kGLProcNames[kGLProcSlotCount];
extern const uint32_t kGLProcApis[kGLProcSlotCount];

// Fills every slot, in slot order, with what lookup answers for its name (null: not found).
using GLProcLookup = void *(*)(const char *name);
void glesFillProcTable(GLProcLookup lookup);
// Empties every slot.
void glesClearProcTable();
// The slot's function as an address (null when empty or outside 0-366).
void *glesProcSlot(int32_t slot);

extern "C" {
#define QOR_GLES_FUNCTION(slot, apis, returnType, name, parameters, arguments) returnType name parameters;
#include "platform/gles/gles_functions.h"
}
