// A GL library whose call raises a platform exception or runs out of memory, as seen by the EGL entries that guard
// their library calls: the entry answers its failure value with error 6 instead of letting the failure reach the
// application, and a window surface that never came back takes no place in the ring.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "core/api/api_device_numbers.h"
#include "core/api/api_errors.h"
#include "gl_fixture.h"

using gl_test::GLTest;

namespace {

struct FailureCase {
    const char *name;
    void *display;     // the display the entry is given
    bool libraryFails; // the fake raises on that display
};
void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

const FailureCase kDisplays[] = {
    {"Working", FAKE_GL_DISPLAY, false},
    {"PlatformException", FAKE_GL_PLATFORM_FAILING_DISPLAY, true},
    {"OutOfMemory", FAKE_GL_MEMORY_FAILING_DISPLAY, true},
};

// An entry called on a display, its result as a number (0 is its failure value), and the library function it reaches.
struct GuardedEntry {
    const char *libraryFunction;
    uintptr_t (*call)(void *display);
};

const GuardedEntry kEntries[] = {
    {"eglInitialize",
     [](void *display) -> uintptr_t {
         int32_t major = 0, minor = 0;
         return qorEGLInitialize(display, &major, &minor);
     }},
    {"eglCreateWindowSurface",
     [](void *display) -> uintptr_t {
         return reinterpret_cast<uintptr_t>(
             qorEGLCreateWindowSurface(display, reinterpret_cast<void *>(0xC0F0), qorGLGetNativeWindow(), nullptr));
     }},
    {"eglSwapBuffers",
     [](void *display) -> uintptr_t { return qorEGLSwapBuffers(display, reinterpret_cast<void *>(0x5F0)); }},
};

class GLLibraryFailure : public GLTest, public ::testing::WithParamInterface<FailureCase> {
protected:
    void SetUp() override {
        GLTest::SetUp();
        putFake();
        ASSERT_TRUE(startGL());
        qorGLGetError(); // nothing left over from the start
    }
};

} // namespace

TEST_P(GLLibraryFailure, TheEntryAnswersItsFailureValueWithError6) {
    const FailureCase &c = GetParam();
    for (const GuardedEntry &entry : kEntries) {
        const GLDeviceState before = glesStateSnapshot();
        fakeLogClear();
        const uintptr_t result = entry.call(c.display);
        EXPECT_EQ(count(fakeLog(), std::string(entry.libraryFunction) + "(" + pointerText(c.display)), 1)
            << entry.libraryFunction << ": the library is reached";
        if (c.libraryFails) {
            EXPECT_EQ(result, 0u) << entry.libraryFunction;
            EXPECT_EQ(qorGLGetError(), kErrorFailed) << entry.libraryFunction;
        } else {
            EXPECT_NE(result, 0u) << entry.libraryFunction;
            EXPECT_EQ(qorGLGetError(), 0) << entry.libraryFunction;
        }
        const GLDeviceState after = glesStateSnapshot();
        const bool surfaceMade = !c.libraryFails && std::string(entry.libraryFunction) == "eglCreateWindowSurface";
        EXPECT_EQ(after.ringIndex, (before.ringIndex + (surfaceMade ? 1 : 0)) % kGLWindowSurfaceRing)
            << entry.libraryFunction;
        EXPECT_EQ(after.windowSurfaces[before.ringIndex], surfaceMade ? reinterpret_cast<void *>(result) : nullptr)
            << entry.libraryFunction;
    }
}

INSTANTIATE_TEST_SUITE_P(GL, GLLibraryFailure, ::testing::ValuesIn(kDisplays),
                         [](const ::testing::TestParamInfo<FailureCase> &info) {
                             return std::string(info.param.name);
                         });
