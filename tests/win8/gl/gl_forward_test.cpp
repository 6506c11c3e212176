// Forwarding through the platform table to the recording fake: one function of each signature shape gets the
// caller's exact values and its result comes back untouched; an "OES" export resolves; a library without GLES 3.0
// (the fake's, or the package's GLES 2.0 library over Mesa) leaves every 3.0 entry answering 0 while 2.0 works.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <string>

#include "gl_fixture.h"
#include "qor/gl_entries.h"

using gl_test::GLTest;

namespace {

// Prints the float in hexadecimal with %a, which is exact, so two floats that differ in a single
// bit never give the same text. Widening to double for the varargs call loses nothing.
std::string hexFloat(float v) {
    char t[48];
    std::snprintf(t, sizeof t, "%a", static_cast<double>(v));
    return t;
}
// Same %p form as the fixture's pointerText, but as a free function, because the captureless
// lambdas of the shape table cannot call a fixture member.
std::string pointer(const void *p) {
    char t[32];
    std::snprintf(t, sizeof t, "%p", p);
    return t;
}

// Runs each test with the fake loaded and a table built over it. The order in SetUp matters: the
// library must be in the package before the start looks for it, and the table must be built after
// the start, since a table built with GL down holds stubs that answer zero.
class GLForwarding : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        putFake();
        ASSERT_TRUE(startGL());
        ASSERT_TRUE(apiTableBuild(&table));
        // Drops whatever the start and the table build may have logged, so a test sees only its
        // own calls.
        fakeLogClear();
    }
    void TearDown() override {
        apiTableFree(&table);
        GLTest::TearDown();
    }
    // The fake's own function, to compare results with.
    template <typename Fn> Fn direct(const char *name) {
        // Goes around the table by asking the library itself. The fake is the first library
        // loaded, hence index 0. Fn must be the export's real signature, as the cast checks
        // nothing.
        return reinterpret_cast<Fn>(qorLibraryGetProcAddress(glesStateSnapshot().libraries[0], name));
    }
    // Zeroed because googletest runs TearDown even when an assertion in SetUp failed, and
    // apiTableFree then gets a table that was never built.
    qorPlatformFunctionTable table{};
};

// One signature shape: the call made through the table, and the line the fake must log for it.
struct ShapeCase {
    const char *what;
    std::function<void(const qorPlatformFunctionTable *)> call;
    std::function<std::string()> expected;
};

} // namespace

TEST_F(GLForwarding, EachSignatureShapeReachesTheLibraryExactly) {
    // Static so that the lambdas below can name these arrays without a capture; only their
    // addresses matter, as the expected text contains them.
    static int64_t values[2];
    static uint8_t pixels[16];
    const ShapeCase kShapes[] = {
        {"floats only",
         [](const qorPlatformFunctionTable *t) { QOR_GLCALL_VOID(t, 0, glClearColor, 0.25f, -1.5f, 3.0e-8f, 1.0f); },
         [] {
             return "glClearColor(" + hexFloat(0.25f) + ", " + hexFloat(-1.5f) + ", " + hexFloat(3.0e-8f) + ", " +
                    hexFloat(1.0f) + ")";
         }},
        {"an integer then floats",
         [](const qorPlatformFunctionTable *t) { QOR_GLCALL_VOID(t, 0, glUniform4f, -7, 1.5f, 2.5f, -3.25f, 4.125f); },
         [] {
             return "glUniform4f(-7, " + hexFloat(1.5f) + ", " + hexFloat(2.5f) + ", " + hexFloat(-3.25f) + ", " +
                    hexFloat(4.125f) + ")";
         }},
        {"a 64-bit argument",
         [](const qorPlatformFunctionTable *t) {
             // Both halves of the 64-bit value are nonzero, so a cut shows: the whole is
             // 1311768467463790320, while the low half 0x9ABCDEF0 alone would log as 2596069104.
             QOR_GLCALL(t, 0, glClientWaitSync, reinterpret_cast<void *>(0x1234), 1u, 0x123456789ABCDEF0ull);
         },
         [] { return "glClientWaitSync(" + pointer(reinterpret_cast<void *>(0x1234)) + ", 1, 1311768467463790320)"; }},
        {"a pointer to 64-bit values",
         [](const qorPlatformFunctionTable *t) { QOR_GLCALL_VOID(t, 0, glGetInteger64v, 0x9111u, values); },
         [] { return "glGetInteger64v(37137, " + pointer(values) + ")"; }},
        {"eleven arguments, some on the stack",
         [](const qorPlatformFunctionTable *t) {
             // The small integers are all different and some are negative, so a swapped, skipped
             // or wrongly widened argument changes the logged line.
             QOR_GLCALL_VOID(t, 0, glTexSubImage3D, 0x806Fu, 2, -3, 4, -5, 6, 7, 8, 0x1908u, 0x1401u, pixels);
         },
         [] { return "glTexSubImage3D(32879, 2, -3, 4, -5, 6, 7, 8, 6408, 5121, " + pointer(pixels) + ")"; }},
        {"ten integers",
         [](const qorPlatformFunctionTable *t) {
             QOR_GLCALL_VOID(t, 0, glBlitFramebuffer, 1, -2, 3, -4, 5, -6, 7, -8, 0x4000u, 0x2601u);
         },
         [] { return std::string("glBlitFramebuffer(1, -2, 3, -4, 5, -6, 7, -8, 16384, 9729)"); }},
    };
    for (const ShapeCase &c : kShapes) {
        // With an empty log before each call, the equality below also proves that the call reached
        // the library exactly once.
        fakeLogClear();
        c.call(&table);
        EXPECT_EQ(fakeLog(), c.expected() + "\n") << c.what;
    }
}

// Asks each function twice, through the table and directly, and compares the answers. This relies
// on the fake giving the same answer both times. The results cover pointers, integers and a
// function address.
TEST_F(GLForwarding, ResultsComeBackUntouched) {
    const uint8_t *version = QOR_GLCALL(&table, 0, glGetString, 0x1F02u);
    EXPECT_EQ(version, direct<qor_glGetStringFn>("glGetString")(0x1F02u));
    // Keeps the comparison above from passing on two null pointers.
    EXPECT_NE(version, nullptr);
    EXPECT_EQ(QOR_GLCALL(&table, 0, glClientWaitSync, nullptr, 0u, 0ull),
              direct<qor_glClientWaitSyncFn>("glClientWaitSync")(nullptr, 0u, 0ull));
    EXPECT_EQ(QOR_GLCALL(&table, 0, glIsEnabled, 0x0B71u), direct<qor_glIsEnabledFn>("glIsEnabled")(0x0B71u));
    EXPECT_EQ(QOR_GLCALL(&table, 0, glGetError), direct<qor_glGetErrorFn>("glGetError")());
    EXPECT_EQ(QOR_GLCALL(&table, 0, glFenceSync, 0x9117u, 0u), direct<qor_glFenceSyncFn>("glFenceSync")(0x9117u, 0u));
    EXPECT_EQ(reinterpret_cast<void *>(QOR_GLCALL(&table, 0, eglGetProcAddress, "glClear")),
              reinterpret_cast<void *>(direct<qor_eglGetProcAddressFn>("eglGetProcAddress")("glClear")));
}

// The fake logs the name of the export that ran, so the suffix in the log shows which one the
// plain table entry leads to. 32774 is 0x8006 in decimal.
TEST_F(GLForwarding, AFunctionExportedOnlyWithOESResolvesToThatExport) {
    QOR_GLCALL_VOID(&table, 0, glBlendEquation, 0x8006u);
    EXPECT_EQ(fakeLog(), "glBlendEquationOES(32774)\n");
}

// Uses the plain fixture because it needs another library than the one GLForwarding starts with.
TEST_F(GLTest, WithAGLES20LibraryEvery30EntryAnswersZero) {
    putFake("libGLfake_es20.dll");
    ASSERT_TRUE(startGL());
    EXPECT_EQ(qorGLGetInt(QOR_GL_INT_GLES_VERSION), 0x200);
    // Slots 229 to 332 are the 104 entries that GLES 3.0 adds.
    for (int32_t slot = 229; slot <= 332; ++slot)
        EXPECT_EQ(glesProcSlot(slot), nullptr) << kGLProcNames[slot];
    qorPlatformFunctionTable table;
    ASSERT_TRUE(apiTableBuild(&table));
    fakeLogClear();
    EXPECT_EQ(QOR_GLCALL(&table, 0, glClientWaitSync, reinterpret_cast<void *>(0x10), 1u, 5ull), 0u);
    EXPECT_EQ(QOR_GLCALL(&table, 0, glGetUniformBlockIndex, 1u, "block"), 0u);
    EXPECT_EQ(QOR_GLCALL(&table, 0, glMapBufferRange, 0x8892u, 0, 16, 1u), nullptr);
    EXPECT_EQ(QOR_GLCALL(&table, 0, glIsVertexArray, 1u), 0);
    EXPECT_EQ(fakeLog(), ""); // nothing reached the library
    // The log is not cleared first: the single line expected next shows again that the 3.0 calls
    // left nothing in it.
    QOR_GLCALL_VOID(&table, 0, glUniform1f, 3, 0.5f);
    EXPECT_EQ(fakeLog(), "glUniform1f(3, " + hexFloat(0.5f) + ")\n"); // 2.0 still does
    apiTableFree(&table);
}

namespace {

// A GLES 3.0 call through the table on a current Mesa context, as a number: with the library that has 3.0 it answers
// something other than 0.
struct Gles30Call {
    const char *what;
    // Returns 0 when the stubs answered. It must also run harmlessly on them, where outputs stay
    // unwritten and handles are null.
    uintptr_t (*call)(const qorPlatformFunctionTable *t);
};

constexpr uint32_t kGlExtensions = 0x1F03;
constexpr uint32_t kGlSyncGpuCommandsComplete = 0x9117;
constexpr uint32_t kGlSyncFlushCommandsBit = 0x1;
constexpr uint32_t kGlArrayBuffer = 0x8892;
constexpr uint32_t kGlDynamicDraw = 0x88E8;
constexpr uint32_t kGlMapReadBit = 0x1;
constexpr uint32_t kGlVertexShader = 0x8B31;

const Gles30Call kGles30Calls[] = {
    {"glGetStringi",
     [](const qorPlatformFunctionTable *t) {
         return reinterpret_cast<uintptr_t>(QOR_GLCALL(t, 0, glGetStringi, kGlExtensions, 0u));
     }},
    {"glFenceSync then glClientWaitSync",
     [](const qorPlatformFunctionTable *t) -> uintptr_t {
         // The flush bit gets the fence submitted, otherwise the wait might never see it
         // signalled. The timeout is in nanoseconds, so one second. Each answer of the real wait,
         // a timeout included, is a nonzero enum.
         void *sync = QOR_GLCALL(t, 0, glFenceSync, kGlSyncGpuCommandsComplete, 0u);
         const uint32_t waited = QOR_GLCALL(t, 0, glClientWaitSync, sync, kGlSyncFlushCommandsBit, 1000000000ull);
         QOR_GLCALL_VOID(t, 0, glDeleteSync, sync);
         return sync != nullptr && waited != 0 ? waited : 0;
     }},
    {"glGenVertexArrays then glIsVertexArray",
     [](const qorPlatformFunctionTable *t) -> uintptr_t {
         uint32_t array = 0;
         QOR_GLCALL_VOID(t, 0, glGenVertexArrays, 1, &array);
         // A generated name becomes a vertex array only once it is bound; without this bind
         // glIsVertexArray would answer false even in a 3.0 library.
         QOR_GLCALL_VOID(t, 0, glBindVertexArray, array);
         const uintptr_t is = QOR_GLCALL(t, 0, glIsVertexArray, array);
         QOR_GLCALL_VOID(t, 0, glBindVertexArray, 0u);
         QOR_GLCALL_VOID(t, 0, glDeleteVertexArrays, 1, &array);
         return is;
     }},
    {"glMapBufferRange of a 2.0 buffer",
     [](const qorPlatformFunctionTable *t) -> uintptr_t {
         uint32_t buffer = 0;
         QOR_GLCALL_VOID(t, 0, glGenBuffers, 1, &buffer);
         QOR_GLCALL_VOID(t, 0, glBindBuffer, kGlArrayBuffer, buffer);
         // The mapped range, bytes 0 to 15, must lie inside the buffer's storage, so 64 bytes are
         // allocated first.
         QOR_GLCALL_VOID(t, 0, glBufferData, kGlArrayBuffer, 64, nullptr, kGlDynamicDraw);
         void *mapped = QOR_GLCALL(t, 0, glMapBufferRange, kGlArrayBuffer, 0, 16, kGlMapReadBit);
         // Unmapping a buffer that is not mapped raises a GL error, which the glGetError check
         // after these calls would report.
         if (mapped != nullptr) {
             QOR_GLCALL(t, 0, glUnmapBuffer, kGlArrayBuffer);
         }
         QOR_GLCALL_VOID(t, 0, glDeleteBuffers, 1, &buffer);
         return reinterpret_cast<uintptr_t>(mapped);
     }},
};

struct MesaGlesLibrary {
    const char *name; // the package's GLES library, loaded as the second library of version 2
    bool has30;
};
// googletest finds this by argument-dependent lookup and prints the library's name for a failing
// parameter.
void PrintTo(const MesaGlesLibrary &l, std::ostream *os) { *os << l.name; }

class GLMesaForwarding : public GLTest, public ::testing::WithParamInterface<MesaGlesLibrary> {};

} // namespace

TEST_P(GLMesaForwarding, The30EntriesAnswerZeroWithoutThe30LibraryAnd20Works) {
    const MesaGlesLibrary &library = GetParam();
    // Both libraries and the key must be in place before startGL, which is when they are read.
    put(gl_test::shimLibrary("libEGL.dll"), "libEGL.dll");
    put(gl_test::shimLibrary(library.name), library.name);
    set("SimulGles2Lib2", library.name);
    ASSERT_TRUE(startGL());
    EXPECT_EQ(qorGLGetInt(QOR_GL_INT_GLES_VERSION), 0x200);
    for (int32_t slot = 145; slot <= 228; ++slot)
        EXPECT_NE(glesProcSlot(slot), nullptr) << kGLProcNames[slot];
    // Compares two booleans, so one line covers both libraries: with 3.0 each slot must resolve,
    // without it none may.
    for (int32_t slot = 229; slot <= 332; ++slot)
        EXPECT_EQ(glesProcSlot(slot) != nullptr, library.has30) << kGLProcNames[slot];
    Mesa m;
    // GL commands act on the current context, so it has to exist before the calls. For version 3
    // the helper still chooses its configuration by the GLES 2 bit.
    ASSERT_TRUE(mesaWindow(m, library.has30 ? 3 : 2)); // what an application of each version asks for
    qorPlatformFunctionTable table;
    ASSERT_TRUE(apiTableBuild(&table));
    for (const Gles30Call &c : kGles30Calls)
        EXPECT_EQ(c.call(&table) != 0, library.has30) << c.what;
    EXPECT_EQ(QOR_GLCALL(&table, 0, glGetError), 0u) << "no call went wrong in Mesa";
    // 2.0 reaches Mesa either way: a shader, and a clear read back exactly.
    const uint32_t shader = QOR_GLCALL(&table, 0, glCreateShader, kGlVertexShader);
    EXPECT_NE(shader, 0u);
    EXPECT_EQ(QOR_GLCALL(&table, 0, glIsShader, shader), 1);
    QOR_GLCALL_VOID(&table, 0, glDeleteShader, shader);
    // Channels of 0.0 and 1.0 become exactly 0 and 255 in eight bits, so the read-back needs no
    // tolerance.
    QOR_GLCALL_VOID(&table, 0, glClearColor, 1.0f, 0.0f, 1.0f, 1.0f);
    QOR_GLCALL_VOID(&table, 0, glClear, gl_test::kGlColorBufferBit);
    uint8_t pixel[4] = {};
    QOR_GLCALL_VOID(&table, 0, glReadPixels, 3, 2, 1, 1, gl_test::kGlRgba, gl_test::kGlUnsignedByte, pixel);
    EXPECT_EQ(pixel[0], 255);
    EXPECT_EQ(pixel[1], 0);
    EXPECT_EQ(pixel[2], 255);
    EXPECT_EQ(pixel[3], 255);
    EXPECT_EQ(QOR_GLCALL(&table, 0, glGetError), 0u);
    apiTableFree(&table);
}

INSTANTIATE_TEST_SUITE_P(GL, GLMesaForwarding,
                         ::testing::Values(MesaGlesLibrary{"libGLESv2.dll", true},
                                           MesaGlesLibrary{"libGLESv2_es20.dll", false}),
                         [](const ::testing::TestParamInfo<MesaGlesLibrary> &info) {
                             // Test names may not contain the dot of a file name, so the suffix
                             // comes from has30.
                             return std::string(info.param.has30 ? "Full" : "Only20");
                         });
