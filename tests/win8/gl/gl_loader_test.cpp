// Loading the package's GL libraries: which version a request with its keys and the package's contents ends at, the
// probe's fall-back, what the device answers when nothing loads or it is switched off, the lookup's "OES" rule, and a
// load after a stop.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/device/device_modules.h"
#include "gl_fixture.h"

using gl_test::GLTest;

namespace {

// One start of the module: what is configured and packaged beforehand, and what must hold
// afterwards.
struct LoadCase {
    const char *name;
    // Keys and values written to the QOR section before the start; an absent key leaves its
    // default in force.
    std::vector<std::pair<const char *, const char *>> settings;
    std::vector<std::pair<std::string, std::string>> package; // (source, name in the package)
    bool up;
    // Version words with the major number in the high byte and the minor in the low one: 0x200 is
    // 2.0, 0x101 is 1.1 and 0x104 is 1.4. Both are 0 when the module stays down.
    int32_t glesWord, eglWord;
    // A slot range that must resolve in full (first, last), or {-1, -1}.
    int32_t resolveFirst, resolveLast;
    const char *mustResolve; // a name that must resolve, or null
    const char *mustNot;     // a name that must not resolve, or null
};

// Pairs each shim's path in the build folder with its plain file name, so it is packaged under its
// own name.
std::vector<std::pair<std::string, std::string>> shimPackage(std::vector<std::string> names) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const std::string &n : names)
        out.push_back({gl_test::shimLibrary(n), n});
    return out;
}

// A request for version 3 also ends at word 0x200, so the rows tell the outcomes apart by what
// resolves. With SimulGles1Lib2 naming the 2.0-only library, the version 3 attempt fails its
// probe, and glGetUniformBlockIndex resolving shows that the version 2 defaults were loaded
// instead. In the last row both first-library keys name the fake without 3.0, so the fall-back
// works but that name stays unresolved. Version 1 needs its first library key: without it the
// result is 2.0, although the 1.x library is in the package.
const LoadCase kCases[] = {
    {"Version2Defaults",
     {},
     shimPackage({"libEGL.dll", "libGLESv2.dll"}),
     true,
     0x200,
     0x104,
     145,
     366,
     "glGetUniformBlockIndex",
     "glAlphaFunc"},
    {"Version3Defaults",
     {{"SysGlesVersion", "3"}},
     shimPackage({"libEGL.dll", "libGLESv2.dll"}),
     true,
     0x200,
     0x104,
     229,
     332,
     "glVertexAttribPointer",
     nullptr},
    {"Version3WithA20OnlyLibraryFallsBackTo2",
     {{"SysGlesVersion", "3"}, {"SimulGles1Lib2", "libGLESv2_es20.dll"}},
     shimPackage({"libEGL.dll", "libGLESv2.dll", "libGLESv2_es20.dll"}),
     true,
     0x200,
     0x104,
     -1,
     -1,
     "glGetUniformBlockIndex", // the fall-back's defaults load the full library
     nullptr},
    {"Version1WithItsKeys",
     {{"SysGlesVersion", "1"}, {"SimulGles1Lib1", "libEGL.dll"}, {"SimulGles1Lib2", "libGLESv1_CM.dll"}},
     shimPackage({"libEGL.dll", "libGLESv1_CM.dll", "libGLESv2.dll"}),
     true,
     0x101,
     0x104,
     0,
     144,
     "eglQueryContext",
     "glAttachShader"},
    {"Version1WithoutLib1LoadsTheVersion2Pair",
     {{"SysGlesVersion", "1"}},
     shimPackage({"libEGL.dll", "libGLESv2.dll", "libGLESv1_CM.dll"}),
     true,
     0x200,
     0x104,
     145,
     228,
     nullptr,
     "glAlphaFunc"},
    {"Version0IsVersion2",
     {{"SysGlesVersion", "0"}},
     shimPackage({"libEGL.dll", "libGLESv2.dll"}),
     true,
     0x200,
     0x104,
     145,
     228,
     nullptr,
     nullptr},
    {"Version4IsVersion2",
     {{"SysGlesVersion", "4"}},
     shimPackage({"libEGL.dll", "libGLESv2.dll"}),
     true,
     0x200,
     0x104,
     145,
     228,
     nullptr,
     nullptr},
    {"NoLibraries", {}, {}, false, 0, 0, -1, -1, nullptr, nullptr},
    {"AnEGLLibraryAloneFailsTheProbe", {}, shimPackage({"libEGL.dll"}), false, 0, 0, -1, -1, nullptr, nullptr},
    {"TheFakeAsTheFirstLibrary",
     {{"SimulGles2Lib1", "libGLfake.dll"}},
     {{gl_test::fakeLibrary("libGLfake.dll"), "libGLfake.dll"}},
     true,
     0x200,
     0x104,
     0,
     366,
     "glBlendEquation", // only its "OES" form is exported
     nullptr},
    {"Version3WithAFakeWithout30FallsBackTo2",
     {{"SysGlesVersion", "3"}, {"SimulGles1Lib1", "libGLfake_es20.dll"}, {"SimulGles2Lib1", "libGLfake_es20.dll"}},
     {{gl_test::fakeLibrary("libGLfake_es20.dll"), "libGLfake_es20.dll"}},
     true,
     0x200,
     0x104,
     145,
     228,
     nullptr,
     "glGetUniformBlockIndex"},
};

// Starts nothing in SetUp, since each row has to write its settings and fill its package first.
class GLLoading : public GLTest, public ::testing::WithParamInterface<LoadCase> {};

// Searches the name table from the front and answers -1 for a name it lacks, so the names in the
// rows must be spelled exactly as in kGLProcNames.
int32_t slotOf(const char *name) {
    for (int32_t slot = 0; slot < kGLProcSlotCount; ++slot)
        if (std::strcmp(kGLProcNames[slot], name) == 0)
            return slot;
    return -1;
}

} // namespace

TEST_P(GLLoading, EndsAtTheVersionItsLibrariesPass) {
    const LoadCase &c = GetParam();
    for (const auto &[key, value] : c.settings)
        set(key, value);
    for (const auto &[source, as] : c.package)
        put(source, as);
    // The start is compared with the row's expectation instead of being required, because a failed
    // start is the right result for some rows and the checks below apply to it too.
    EXPECT_EQ(startGL(), c.up);
    EXPECT_EQ(glesIsReady(), c.up);
    EXPECT_EQ(qorGLGetInt(QOR_GL_INT_GLES_VERSION), c.glesWord);
    EXPECT_EQ(qorGLGetInt(QOR_GL_INT_EGL_VERSION), c.eglWord);
    const GLDeviceState s = glesStateSnapshot();
    EXPECT_EQ(s.libraries[0] != nullptr, c.up);
    if (c.up) {
        EXPECT_EQ(qorGLGetInt(QOR_GL_INT_SUSPEND_CAPABLE), 1); // loaded libraries can suspend
    }
    // The test for slot >= 0 makes the pair {-1, -1} an empty range, while {145, 228} checks 84
    // slots, both ends included.
    for (int32_t slot = c.resolveFirst; slot >= 0 && slot <= c.resolveLast; ++slot)
        EXPECT_NE(glesProcSlot(slot), nullptr) << kGLProcNames[slot];
    if (c.mustResolve != nullptr) {
        EXPECT_NE(glesProcSlot(slotOf(c.mustResolve)), nullptr) << c.mustResolve;
    }
    if (c.mustNot != nullptr) {
        EXPECT_EQ(glesProcSlot(slotOf(c.mustNot)), nullptr) << c.mustNot;
    }
}

// The row's name becomes part of the test's name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(GL, GLLoading, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LoadCase> &info) { return std::string(info.param.name); });

TEST_F(GLTest, WithoutLibrariesTheGLEntriesAnswerZeroAndTheDevicesOwnEntriesWork) {
    // The package folder is still empty here, so there is nothing to load.
    EXPECT_FALSE(startGL());
    qorPlatformFunctionTable table;
    ASSERT_TRUE(apiTableBuild(&table));
    // The table builds even with GL down: its first 370 entries then share one stub, so an
    // application can call them without checking for null.
    for (int32_t i = 0; i <= 369; ++i)
        EXPECT_EQ(table.table[i], reinterpret_cast<void *>(&apiStubReturnZero)) << i;
    // The device's own entries are called by their index, each cast to its signature, the way a
    // user of the table reaches them. They are outside the stubbed range.
    auto getInt = reinterpret_cast<int32_t (*)(int32_t)>(table.table[486]);
    auto getError = reinterpret_cast<int32_t (*)()>(table.table[484]);
    auto getErrorString = reinterpret_cast<const char *(*)()>(table.table[485]);
    EXPECT_EQ(getInt(0), 0);
    EXPECT_EQ(getInt(1), 0);
    // Asking for the two versions while the module is down is no error, unlike the other
    // properties asked for below.
    EXPECT_EQ(getError(), 0);
    EXPECT_EQ(getInt(2), -1); // the module is down: property 2 is any other property
    EXPECT_EQ(getError(), kErrorBadParameter);
    EXPECT_EQ(getInt(7), -1);
    EXPECT_EQ(getError(), kErrorBadParameter);
    EXPECT_STREQ(getErrorString(), "");
    auto getWindow = reinterpret_cast<void *(*)()>(table.table[487]);
    // The window comes from the renderer and not from a GL library, so it is there without one.
    EXPECT_EQ(getWindow(), renderer->panel.get());
    apiTableFree(&table);
}

TEST_F(GLTest, DisableGLKeepsTheModuleOffThroughTheModuleTable) {
    // With working libraries in the package, only the switch can be what keeps the module off.
    putShims();
    set("DisableGL", "1");
    const DeviceModuleOps *ops = deviceModuleOps(kModuleGL);
    ASSERT_NE(ops, nullptr);
    EXPECT_EQ(ops->start, &glesInit);
    EXPECT_EQ(ops->stop, &glesTerminate);
    // A table of one row, so the start below concerns GL alone.
    const DeviceModule rows[] = {{kModuleGL, "DisableGL", nullptr, nullptr, false, ops}};
    deviceModulesInjectTable(rows, 1);
    // Answers true for the GL switch and hands back the default for any other key.
    deviceModulesSetSwitchReader(
        [](const char *key, bool defaultValue) { return std::strcmp(key, "DisableGL") == 0 ? true : defaultValue; });
    // A module that is switched off does not make the start fail: the answer is 0, and only the
    // state queries show that it is down.
    EXPECT_EQ(deviceModulesStart(static_cast<int32_t>(kModuleGL)), 0);
    EXPECT_FALSE(deviceModuleIsUp(kModuleGL));
    EXPECT_FALSE(glesIsReady());
    // The reader and the injected table are global state, and the table's rows are a local of this
    // test, so both are taken back before it ends.
    deviceModulesSetSwitchReader(nullptr);
    deviceModulesInjectTable(nullptr, 0);
}

TEST_F(GLTest, AModuleStopFreesTheLibrariesAndALaterStartLoadsThemAgain) {
    putShims();
    // The second round repeats everything after a stop, which shows that no stale library, display
    // or slot survives the first.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(startGL()) << round;
        Mesa m;
        ASSERT_TRUE(mesaWindow(m)) << round;
        // Drawing green and reading it back shows that the direct entries reach a working library
        // in this round.
        glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
        glClear(gl_test::kGlColorBufferBit);
        uint8_t pixel[4] = {};
        glReadPixels(0, 0, 1, 1, gl_test::kGlRgba, gl_test::kGlUnsignedByte, pixel);
        EXPECT_EQ(pixel[0], 0);
        EXPECT_EQ(pixel[1], 255);
        EXPECT_EQ(pixel[2], 0);
        EXPECT_NE(glGetString(gl_test::kGlVersion), nullptr);
        // The application quits without ending EGL: the stop cleans up after it.
        stopGL();
        EXPECT_FALSE(glesIsReady());
        // Asserts instead of expecting, so a stop that left the slots filled is reported once and
        // not for each slot.
        for (int32_t slot = 0; slot < kGLProcSlotCount; ++slot)
            ASSERT_EQ(glesProcSlot(slot), nullptr) << slot;
        // The entry itself stays callable after the stop and answers null.
        EXPECT_EQ(glGetString(gl_test::kGlVersion), nullptr);
        rendererSetMode(kRendererModeDirect3D); // the next start-up's surface start leaves GL mode
    }
}

TEST_F(GLTest, LookupAsksEachLibraryThenTheOESName) {
    EXPECT_EQ(glesLookup("glClear"), nullptr); // nothing loaded
    putFake();
    ASSERT_TRUE(startGL());
    void *library = glesStateSnapshot().libraries[0];
    EXPECT_EQ(glesLookup("glClear"), qorLibraryGetProcAddress(library, "glClear"));
    // The fake has no plain glBlendEquation, so the lookup goes on to the suffixed name; the next
    // line asks for that name directly and gets the same address.
    EXPECT_EQ(glesLookup("glBlendEquation"), qorLibraryGetProcAddress(library, "glBlendEquationOES"));
    EXPECT_EQ(glesLookup("glBlendEquationOES"), qorLibraryGetProcAddress(library, "glBlendEquationOES"));
    EXPECT_EQ(glesLookup("glPointSizePointer"), qorLibraryGetProcAddress(library, "glPointSizePointerOES"));
    EXPECT_EQ(glesLookup("eglNoSuchFunction"), nullptr);
    EXPECT_EQ(glesLookup("glNoSuchFunction"), nullptr);
    EXPECT_EQ(glesLookup(nullptr), nullptr);
    EXPECT_TRUE(glesHookIsLoaded(QOR_GLES_HOOK_SUSPEND));
    // A name at the length limit: the "OES" form is cut to 255 characters and found nowhere.
    std::string longName = "gl" + std::string(300, 'x');
    // 302 characters here, 305 with the suffix, so the suffixed form does not fit.
    EXPECT_EQ(glesLookup(longName.c_str()), nullptr);
}

TEST_F(GLTest, TheFakeWithoutHooksLeavesTheFourStandIns) {
    putFake("libGLfake_nohooks.dll");
    ASSERT_TRUE(startGL());
    for (const char *hook : {QOR_GLES_HOOK_SET_WINDOW_SIZE, QOR_GLES_HOOK_SET_DX_FEATURE_LEVEL,
                             QOR_GLES_HOOK_GET_DX_FEATURE_LEVEL, QOR_GLES_HOOK_SUSPEND})
        EXPECT_FALSE(glesHookIsLoaded(hook)) << hook;
    // The hook's slot still holds something callable, which accepts a null display and answers 0.
    EXPECT_EQ(glesHooks().getDXFeatureLevel.load()(nullptr), 0);
}

TEST_F(GLTest, SuspendWithAppAsksForThePauseCallbacks) {
    putFake();
    set("SysGlesSuspendWithApp", "1");
    ASSERT_TRUE(startGL());
    EXPECT_TRUE(deviceModuleOps(kModuleGL)->suspendsWithApp());
    const DeviceModule rows[] = {{kModuleGL, "DisableGL", nullptr, nullptr, false, deviceModuleOps(kModuleGL)}};
    deviceModulesInjectTable(rows, 1);
    EXPECT_TRUE(deviceModulesSuspendWithApp()); // the pause handling raises GL callbacks 0 and 1
    // Taken back before rows goes out of scope.
    deviceModulesInjectTable(nullptr, 0);
    EXPECT_EQ(qorGLGetInt(QOR_GL_INT_SUSPEND_CAPABLE), 1);
    // The second value is tried with a new start, so the setting is in place before the module
    // comes up.
    stopGL();
    set("SysGlesSuspendWithApp", "0");
    ASSERT_TRUE(startGL());
    EXPECT_FALSE(deviceModuleOps(kModuleGL)->suspendsWithApp());
    // Being able to suspend belongs to the loaded libraries; the setting changes only whether the
    // module suspends with the application.
    EXPECT_EQ(qorGLGetInt(QOR_GL_INT_SUSPEND_CAPABLE), 1);
}
