// The forwarding half of a GL library of the package: every function of the list passes its arguments to Mesa's
// function of the same name and returns its result, or answers 0 when Mesa lacks it. The library exports only the
// functions of its own interfaces (its version script is read from the list); in the EGL library these forwarders
// are weak, so the functions it does itself win.
#include <dlfcn.h>
#include <stdlib.h>

#include <mutex>

#include "platform/gles/gles_shim.h"

#ifndef QOR_GLES_SHIM_MESA
#error "QOR_GLES_SHIM_MESA names the Mesa library the shim stands over"
#endif

#ifdef QOR_GLES_SHIM_EGL
#define QOR_GLES_SHIM_FORWARD QOR_GLES_SHIM_EXPORT __attribute__((weak))
#define QOR_GLES_SHIM_ENTER() glesShimClearError()
#else
#define QOR_GLES_SHIM_FORWARD QOR_GLES_SHIM_EXPORT
#define QOR_GLES_SHIM_ENTER()
#endif

namespace {

template <typename Result> Result shimZero() { return Result(); }

GlesShimMesa gMesa{};
std::once_flag gLoaded;

void load() {
#if defined(__SANITIZE_THREAD__)
    // Mesa's software rasteriser hands its work to threads of its own that synchronise in ways ThreadSanitizer cannot
    // see (Mesa is not built for it), so every frame would look like a race. A build for ThreadSanitizer rasterises
    // on the calling thread, unless the environment already says otherwise.
    ::setenv("LP_NUM_THREADS", "0", 0);
#endif
    // Resident for the life of the process: Mesa does not expect to be unloaded and loaded again.
    gMesa.library = ::dlopen(QOR_GLES_SHIM_MESA, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (gMesa.library == nullptr)
        return;
#ifdef QOR_GLES_SHIM_EGL
    // So is Mesa's vendor library behind the EGL dispatcher: the dispatcher unloads it at the process's end, and what
    // it leaves allocated would then belong to no module.
    ::dlopen("libEGL_mesa.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
#endif
#define QOR_GLES_FUNCTION(slot, apis, returnType, name, parameters, arguments)                                         \
    gMesa.name = reinterpret_cast<decltype(gMesa.name)>(::dlsym(gMesa.library, #name));
#include "platform/gles/gles_functions.h"
}

} // namespace

const GlesShimMesa &glesShimMesa() {
    std::call_once(gLoaded, load);
    return gMesa;
}

namespace {
// Mesa is loaded with the library itself, so the forwarders read its functions without asking each time.
[[gnu::constructor]] void loadWithTheLibrary() { glesShimMesa(); }
} // namespace

extern "C" {
#define QOR_GLES_FUNCTION(slot, apis, returnType, name, parameters, arguments)                                         \
    QOR_GLES_SHIM_FORWARD returnType name parameters {                                                                 \
        QOR_GLES_SHIM_ENTER();                                                                                         \
        if (auto *function = gMesa.name)                                                                               \
            return function arguments;                                                                                 \
        return shimZero<returnType>();                                                                                 \
    }
#include "platform/gles/gles_functions.h"
}
