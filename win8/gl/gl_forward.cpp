// The forwarding entries: each passes its caller's arguments untouched to the function in its slot and returns that
// function's result; an empty slot answers a zero of the entry's own return type without calling anything. Typed per
// function, so floats, 64-bit values and stack arguments travel exactly as the caller passed them.
#include "win8/gl/gl_proc_table.h"

namespace {

template <typename Result> Result glesZero() { return Result(); }

} // namespace

extern "C" {
#define QOR_GLES_FUNCTION(slot, apis, returnType, name, parameters, arguments)                                         \
    returnType name parameters {                                                                                       \
        if (auto *function = gGLProcTable.name)                                                                        \
            return function arguments;                                                                                 \
        return glesZero<returnType>();                                                                                 \
    }
#include "platform/gles/gles_functions.h"
}
