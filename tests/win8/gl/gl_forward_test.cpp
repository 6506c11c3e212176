// Forwarding through the platform table to the recording fake: one function of each signature shape gets the
// caller's exact values and its result comes back untouched; an "OES" export resolves; a library without GLES 3.0
// leaves every 3.0 entry answering 0.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "gl_fixture.h"
#include "qor/gl_entries.h"

using gl_test::GLTest;

namespace {

std::string hexFloat(float v) {
    char t[48];
    std::snprintf(t, sizeof t, "%a", static_cast<double>(v));
    return t;
}
std::string pointer(const void *p) {
    char t[32];
    std::snprintf(t, sizeof t, "%p", p);
    return t;
}

class GLForwarding : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        putFake();
        ASSERT_TRUE(startGL());
        ASSERT_TRUE(apiTableBuild(&table));
        fakeLogClear();
    }
    void TearDown() override {
        apiTableFree(&table);
        GLTest::TearDown();
    }
    // The fake's own function, to compare results with.
    template <typename Fn> Fn direct(const char *name) {
        return reinterpret_cast<Fn>(qorLibraryGetProcAddress(glesStateSnapshot().libraries[0], name));
    }
    qorPlatformFunctionTable table{};
};

struct ShapeCase {
    const char *what;
    std::function<void(const qorPlatformFunctionTable *)> call;
    std::function<std::string()> expected;
};

} // namespace

TEST_F(GLForwarding, EachSignatureShapeReachesTheLibraryExactly) {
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
             QOR_GLCALL(t, 0, glClientWaitSync, reinterpret_cast<void *>(0x1234), 1u, 0x123456789ABCDEF0ull);
         },
         [] { return "glClientWaitSync(" + pointer(reinterpret_cast<void *>(0x1234)) + ", 1, 1311768467463790320)"; }},
        {"a pointer to 64-bit values",
         [](const qorPlatformFunctionTable *t) { QOR_GLCALL_VOID(t, 0, glGetInteger64v, 0x9111u, values); },
         [] { return "glGetInteger64v(37137, " + pointer(values) + ")"; }},
        {"eleven arguments, some on the stack",
         [](const qorPlatformFunctionTable *t) {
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
        fakeLogClear();
        c.call(&table);
        EXPECT_EQ(fakeLog(), c.expected() + "\n") << c.what;
    }
}

TEST_F(GLForwarding, ResultsComeBackUntouched) {
    const uint8_t *version = QOR_GLCALL(&table, 0, glGetString, 0x1F02u);
    EXPECT_EQ(version, direct<qor_glGetStringFn>("glGetString")(0x1F02u));
    EXPECT_NE(version, nullptr);
    EXPECT_EQ(QOR_GLCALL(&table, 0, glClientWaitSync, nullptr, 0u, 0ull),
              direct<qor_glClientWaitSyncFn>("glClientWaitSync")(nullptr, 0u, 0ull));
    EXPECT_EQ(QOR_GLCALL(&table, 0, glIsEnabled, 0x0B71u), direct<qor_glIsEnabledFn>("glIsEnabled")(0x0B71u));
    EXPECT_EQ(QOR_GLCALL(&table, 0, glGetError), direct<qor_glGetErrorFn>("glGetError")());
    EXPECT_EQ(QOR_GLCALL(&table, 0, glFenceSync, 0x9117u, 0u), direct<qor_glFenceSyncFn>("glFenceSync")(0x9117u, 0u));
    EXPECT_EQ(reinterpret_cast<void *>(QOR_GLCALL(&table, 0, eglGetProcAddress, "glClear")),
              reinterpret_cast<void *>(direct<qor_eglGetProcAddressFn>("eglGetProcAddress")("glClear")));
}

TEST_F(GLForwarding, AFunctionExportedOnlyWithOESResolvesToThatExport) {
    QOR_GLCALL_VOID(&table, 0, glBlendEquation, 0x8006u);
    EXPECT_EQ(fakeLog(), "glBlendEquationOES(32774)\n");
}

TEST_F(GLTest, WithAGLES20LibraryEvery30EntryAnswersZero) {
    putFake("libGLfake_es20.dll");
    ASSERT_TRUE(startGL());
    EXPECT_EQ(qorGLGetInt(0), 0x200);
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
    QOR_GLCALL_VOID(&table, 0, glUniform1f, 3, 0.5f);
    EXPECT_EQ(fakeLog(), "glUniform1f(3, " + hexFloat(0.5f) + ")\n"); // 2.0 still does
    apiTableFree(&table);
}
