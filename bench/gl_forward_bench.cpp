// A GL call through the platform table (the runtime's forwarding entry, then the package's GLES library, then Mesa)
// beside a direct call of Mesa's own function pointer, on a current Mesa context: glGetError (also through the
// package's library alone, to see whose share the difference is), and glUniform1f on a linked program's uniform.
#include <benchmark/benchmark.h>

#include <string>

#include "core/api/api_table.h"
#include "core/ext/ext_libraries.h"
#include "platform/win32/library.h"
#include "qor/api_index.h"
#include "qor/gl_entries.h"
#include "win8/gl/gl_device.h"
#include "win8/gl/gl_proc_table.h"

namespace {

constexpr int32_t kEglNone = 0x3038, kEglSurfaceType = 0x3033, kEglPbufferBit = 0x0001;
constexpr int32_t kEglRenderableType = 0x3040, kEglOpenGLES2Bit = 0x0004, kEglContextClientVersion = 0x3098;
constexpr int32_t kEglWidth = 0x3057, kEglHeight = 0x3056;
constexpr uint32_t kGlVertexShader = 0x8B31, kGlFragmentShader = 0x8B30;

struct Mesa {
    bool ready = false;
    int32_t uniform = -1;
    qor_glGetErrorFn libraryGetError = nullptr; // the package's GLES library's export
    qor_glGetErrorFn directGetError = nullptr;
    qor_glUniform1fFn directUniform1f = nullptr;
};

uint32_t compile(uint32_t type, const char *source) {
    uint32_t shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

// The package's GL libraries of this build loaded as the GL device loads them, and a 16 x 16 pbuffer context.
const Mesa &mesa() {
    static const Mesa m = [] {
        Mesa out;
        qor::win32::platformSetPackageFolderForLibraries(QOR_BUILD_DIR "/gles");
        if (!glesLoadLibraries())
            return out;
        void *display = eglGetDisplay(nullptr);
        if (display == nullptr || eglInitialize(display, nullptr, nullptr) == 0)
            return out;
        const int32_t configAttributes[] = {kEglSurfaceType, kEglPbufferBit, kEglRenderableType, kEglOpenGLES2Bit,
                                            kEglNone};
        void *config = nullptr;
        int32_t count = 0;
        if (eglChooseConfig(display, configAttributes, &config, 1, &count) == 0 || count != 1)
            return out;
        const int32_t surfaceAttributes[] = {kEglWidth, 16, kEglHeight, 16, kEglNone};
        const int32_t contextAttributes[] = {kEglContextClientVersion, 2, kEglNone};
        void *surface = eglCreatePbufferSurface(display, config, surfaceAttributes);
        void *context = eglCreateContext(display, config, nullptr, contextAttributes);
        if (surface == nullptr || context == nullptr || eglMakeCurrent(display, surface, surface, context) == 0)
            return out;
        const uint32_t program = glCreateProgram();
        glAttachShader(program, compile(kGlVertexShader, "uniform float u;\nvoid main() { gl_Position = vec4(u); }\n"));
        glAttachShader(program, compile(kGlFragmentShader, "void main() { gl_FragColor = vec4(1.0); }\n"));
        glLinkProgram(program);
        glUseProgram(program);
        out.uniform = glGetUniformLocation(program, "u");
        out.libraryGetError = reinterpret_cast<qor_glGetErrorFn>(
            qorLibraryGetProcAddress(glesStateSnapshot().libraries[1], "glGetError"));
        // Mesa's own entry points, as its EGL hands them out.
        out.directGetError = reinterpret_cast<qor_glGetErrorFn>(eglGetProcAddress("glGetError"));
        out.directUniform1f = reinterpret_cast<qor_glUniform1fFn>(eglGetProcAddress("glUniform1f"));
        out.ready = out.uniform >= 0 && out.libraryGetError != nullptr && out.directGetError != nullptr &&
                    out.directUniform1f != nullptr;
        return out;
    }();
    return m;
}

// The table's entries, read through a volatile pointer as an application's call glue reads them.
template <typename Fn> Fn entry(int index) {
    void *volatile address = apiTableDefaultEntry(index);
    return reinterpret_cast<Fn>(address);
}

void BM_GLGetErrorThroughTheTable(benchmark::State &state) {
    if (!mesa().ready) {
        state.SkipWithError("no Mesa context");
        return;
    }
    auto getError = entry<qor_glGetErrorFn>(QOR_INDEX_glGetError);
    for (auto _ : state)
        benchmark::DoNotOptimize(getError());
}
BENCHMARK(BM_GLGetErrorThroughTheTable);

// The package's GLES library alone (its forwarder to Mesa's libGLESv2), without the runtime's entry in front.
void BM_GLGetErrorThroughTheLibrary(benchmark::State &state) {
    if (!mesa().ready) {
        state.SkipWithError("no Mesa context");
        return;
    }
    qor_glGetErrorFn volatile getError = mesa().libraryGetError;
    for (auto _ : state)
        benchmark::DoNotOptimize(getError());
}
BENCHMARK(BM_GLGetErrorThroughTheLibrary);

void BM_GLGetErrorDirect(benchmark::State &state) {
    if (!mesa().ready) {
        state.SkipWithError("no Mesa context");
        return;
    }
    qor_glGetErrorFn volatile getError = mesa().directGetError;
    for (auto _ : state)
        benchmark::DoNotOptimize(getError());
}
BENCHMARK(BM_GLGetErrorDirect);

void BM_GLUniform1fThroughTheTable(benchmark::State &state) {
    if (!mesa().ready) {
        state.SkipWithError("no Mesa context");
        return;
    }
    auto uniform1f = entry<qor_glUniform1fFn>(QOR_INDEX_glUniform1f);
    const int32_t location = mesa().uniform;
    float value = 0.0f;
    for (auto _ : state) {
        uniform1f(location, value);
        value += 1.0f;
    }
}
BENCHMARK(BM_GLUniform1fThroughTheTable);

void BM_GLUniform1fDirect(benchmark::State &state) {
    if (!mesa().ready) {
        state.SkipWithError("no Mesa context");
        return;
    }
    qor_glUniform1fFn volatile uniform1f = mesa().directUniform1f;
    const int32_t location = mesa().uniform;
    float value = 0.0f;
    for (auto _ : state) {
        uniform1f(location, value);
        value += 1.0f;
    }
}
BENCHMARK(BM_GLUniform1fDirect);

} // namespace
