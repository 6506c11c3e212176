// The GL device brought up for a test: the callbacks and configuration modules with the test's settings, a package
// folder holding the GL libraries the test puts there (the package's shims over Mesa, or the recording fake), a
// renderer whose native surface is a panel of the software display, the surface device, and the GL module started
// through its own start.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "bridge/renderer_classes.h"
#include "core/api/api_modules.h"
#include "core/api/api_table.h"
#include "core/config/config_store.h"
#include "core/device/device_properties.h"
#include "core/ext/ext_libraries.h"
#include "core/memory/memory_loader_heap.h"
#include "platform/d3d11/host.h"
#include "platform/win32/library.h"
#include "support/config_fakes.h"
#include "support/events_fixture.h"
#include "support/fake_renderer.h"
#include "support/process.h"
#include "tests/apps/gles/fake_gl.h"
#include "win8/gl/gl_device.h"
#include "win8/gl/gl_proc_table.h"
#include "win8/surface/d3d11/d3d11_presenter.h"
#include "win8/surface/surface_device.h"
#include "win8/surface/surface_renderer_bridge.h"

namespace gl_test {

// EGL's values the tests use.
constexpr int32_t kEglNone = 0x3038;
constexpr int32_t kEglSurfaceType = 0x3033;
constexpr int32_t kEglWindowBit = 0x0004;
constexpr int32_t kEglPbufferBit = 0x0001;
constexpr int32_t kEglRenderableType = 0x3040;
constexpr int32_t kEglOpenGLES2Bit = 0x0004;
constexpr int32_t kEglOpenGLESBit = 0x0001;
constexpr int32_t kEglContextClientVersion = 0x3098;
constexpr int32_t kEglWidth = 0x3057;
constexpr int32_t kEglHeight = 0x3056;
constexpr int32_t kEglBadNativeWindow = 0x300B;
constexpr int32_t kEglSuccess = 0x3000;
constexpr uint32_t kGlColorBufferBit = 0x4000;
constexpr uint32_t kGlRgba = 0x1908;
constexpr uint32_t kGlUnsignedByte = 0x1401;
constexpr uint32_t kGlVersion = 0x1F02;

// A renderer whose native surface is a panel of the software display (its UI thread is pumped by hand).
class PanelRenderer final : public testsupport::FakeRendererBase<PanelRenderer> {
public:
    PanelRenderer() : panel(d3d11host::createPanel(ui.thread())) {}
    HRESULT GetNativeSurface(IInspectable **v) override {
        ++nativeSurfaceCalls;
        *v = panel.get();
        if (*v)
            (*v)->AddRef();
        return S_OK;
    }
    d3d11host::ManualUIQueue ui;
    rt::ComPtr<IInspectable> panel;
};

inline std::string shimLibrary(const std::string &name) { return std::string(QOR_BUILD_DIR) + "/gles/" + name; }
inline std::string fakeLibrary(const std::string &name) { return std::string(QOR_TEST_APPS_DIR) + "/" + name; }

// The package's shims under their own names.
inline std::vector<std::string> shims() { return {"libEGL.dll", "libGLESv2.dll", "libGLESv1_CM.dll"}; }

class GLTest : public events_test::EventsFixture {
protected:
    void SetUp() override {
        EventsFixture::SetUp();
        configTestHeap();
        ASSERT_EQ(configModuleStart(), 0);
        package_ = std::make_unique<testsupport::TempDir>();
        qor::win32::platformSetPackageFolderForLibraries(package_->path().c_str());
        d3d11host::reset();
        renderer = rt::ComPtr<PanelRenderer>::attach(new PanelRenderer());
        ASSERT_TRUE(qor_native::RendererShim::registerObject(renderer.get()));
        ASSERT_EQ(qor::surfaceInit(), 0);
        events_test::setModulesRunning(kCallbacksModuleBit | kTimerModuleBit | kModuleSurface);
    }
    void TearDown() override {
        stopGL();
        for (void *library : held_)
            qorLibraryUnload(library);
        qor::surfaceTerminate();
        qor_native::RendererShim::unregisterObject();
        rendererModeObjectsDestroy();
        configModuleStop();
        qor::loaderHeapDestroy();
        qor::win32::platformSetPackageFolderForLibraries(nullptr);
        package_.reset();
        d3d11host::reset();
        EventsFixture::TearDown();
    }

    // Copies a library into the package under a name.
    void put(const std::string &source, const std::string &as) {
        std::filesystem::copy_file(source, std::filesystem::path(package_->path()) / as,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    void putShims() {
        for (const std::string &name : shims())
            put(shimLibrary(name), name);
    }
    void putFake(const std::string &file = "libGLfake.dll") {
        put(fakeLibrary(file), file);
        set("SimulGles2Lib1", file.c_str());
    }
    static void set(const char *key, const char *value, const char *section = "QOR") {
        configSetValue(section, key, value, true);
    }

    bool startGL() {
        if (glesInit() != 0)
            return false;
        up_ = true;
        events_test::setModulesRunning(kCallbacksModuleBit | kTimerModuleBit | kModuleSurface | kModuleGL);
        return true;
    }
    void stopGL() {
        if (!up_)
            return;
        up_ = false;
        glesTerminate();
        events_test::setModulesRunning(kCallbacksModuleBit | kTimerModuleBit | kModuleSurface);
    }

    // Loads a library of the package for the test itself: it stays loaded (and its log readable) until the test ends.
    void *hold(const char *name) {
        void *library = qorLibraryLoad(name);
        if (library != nullptr)
            held_.push_back(library);
        return library;
    }
    // The call log of the fake (first library) or of the EGL shim.
    std::string fakeLog() { return logOf("fakeGlLog"); }
    void fakeLogClear() { clearOf("fakeGlLogClear"); }
    std::string shimLog() { return logOf("qorGlesShimCallLog"); }
    void shimLogClear() { clearOf("qorGlesShimCallLogClear"); }
    static std::string pointerText(const void *p) {
        char text[32];
        std::snprintf(text, sizeof text, "%p", p);
        return text;
    }
    static int count(const std::string &text, const std::string &part) {
        int n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }

    // A window surface on Mesa through the shims: display, pbuffer-backed window configuration and a context made
    // through the create entry. Returns false when a step fails.
    struct Mesa {
        void *display = nullptr, *config = nullptr, *context = nullptr, *surface = nullptr;
    };
    bool mesaWindow(Mesa &m, int32_t glesVersion = 2) {
        m.display = eglGetDisplay(nullptr);
        if (m.display == nullptr || qorEGLInitialize(m.display, nullptr, nullptr) == 0)
            return false;
        const int32_t configAttributes[] = {kEglSurfaceType, kEglWindowBit, kEglRenderableType,
                                            glesVersion == 1 ? kEglOpenGLESBit : kEglOpenGLES2Bit, kEglNone};
        int32_t count = 0;
        if (eglChooseConfig(m.display, configAttributes, &m.config, 1, &count) == 0 || count != 1)
            return false;
        const int32_t contextAttributes[] = {kEglContextClientVersion, glesVersion, kEglNone};
        m.context = qorEGLCreateContext(m.display, m.config, nullptr, contextAttributes);
        m.surface = qorEGLCreateWindowSurface(m.display, m.config, qorGLGetNativeWindow(), nullptr);
        return m.context != nullptr && m.surface != nullptr &&
               qorEGLMakeCurrent(m.display, m.surface, m.surface, m.context) != 0;
    }

    rt::ComPtr<PanelRenderer> renderer;

private:
    std::string logOf(const char *function) {
        GLDeviceState s = glesStateSnapshot();
        void *library = !held_.empty() ? held_.front() : s.libraries[0];
        auto log = reinterpret_cast<fakeGlLogFn>(qorLibraryGetProcAddress(library, function));
        if (log == nullptr)
            return "(no log)";
        std::string text(static_cast<size_t>(log(nullptr, 0)) + 1, '\0');
        log(text.data(), static_cast<int32_t>(text.size()));
        text.pop_back();
        return text;
    }
    void clearOf(const char *function) {
        GLDeviceState s = glesStateSnapshot();
        void *library = !held_.empty() ? held_.front() : s.libraries[0];
        if (auto clear = reinterpret_cast<fakeGlLogClearFn>(qorLibraryGetProcAddress(library, function)))
            clear();
    }

    std::unique_ptr<testsupport::TempDir> package_;
    std::vector<void *> held_;
    bool up_ = false;
};

} // namespace gl_test
