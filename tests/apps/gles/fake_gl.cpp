// A recording fake GL library for tests: every function of the list logs its call with the exact values it was given
// and answers a fixed value of its own result type (derived from its name, never 0 for a number). Its variants differ
// only in what they export (their version scripts). The EGL functions whose answers the runtime acts on are its
// other source, fake_gl_egl.cpp; the forms here are weak so those win.
#include <cstring>
#include <mutex>
#include <string>

#include "platform/gles/gles_types.h"
#include "tests/apps/gles/fake_gl.h"
#include "tests/apps/gles/fake_gl_record.h"

namespace {

std::mutex gMutex;
std::string gLog; // guarded by gMutex

} // namespace

void fakeAppend(const std::string &line) {
    std::lock_guard lock(gMutex);
    gLog += line + "\n";
}

extern "C" {

// The arguments of a row after the name: "(a, b)" becomes ", a, b".
#define FAKE_GL_MORE(...) , ##__VA_ARGS__
#define QOR_GLES_FUNCTION(slot, apis, returnType, name, parameters, arguments)                                         \
    __attribute__((weak)) returnType name parameters {                                                                 \
        fakeRecord(#name FAKE_GL_MORE arguments);                                                                      \
        return fakeAnswer<returnType>(#name);                                                                          \
    }
#include "platform/gles/gles_functions.h"

int32_t fakeGlLog(char *out, int32_t size) {
    std::lock_guard lock(gMutex);
    if (out != nullptr && size > 0) {
        const size_t n = gLog.size() < static_cast<size_t>(size - 1) ? gLog.size() : static_cast<size_t>(size - 1);
        std::memcpy(out, gLog.data(), n);
        out[n] = '\0';
    }
    return static_cast<int32_t>(gLog.size());
}

void fakeGlLogClear(void) {
    std::lock_guard lock(gMutex);
    gLog.clear();
}

// glBlendEquation's "OES" form, which the fake exports in place of the plain name.
void glBlendEquationOES(uint32_t mode) { fakeRecord("glBlendEquationOES", mode); }

} // extern "C"
