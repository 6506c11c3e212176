// The renderer bridge: the mode switch that creates the presenter on the renderer's panel with the surface device's
// frames or the GL device's holder, the surface device's view of the renderer, and the splash-progress thread.
#include "win8/surface/surface_renderer_bridge.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "core/api/api_lock.h"
#include "core/device/device_properties.h"
#include "core/device/device_yield.h"
#include "core/events/event_ui_thread.h"
#include "core/shims/shim_front_end.h"
#include "core/threads/thread_critical_section.h"
#include "core/threads/thread_records.h"
#include "platform/rt/exceptions.h"
#include "platform/rt/thread_name.h"
#include "win8/surface/d3d11/d3d11_presenter.h"
#include "win8/surface/surface_device.h"
#include "win8/surface/surface_frame.h"

namespace {

rt::ComPtr<IFrontEndRenderer> renderer() { return frontEndObject<IFrontEndRenderer>(); }

std::atomic<bool> gSplashThread{false};
// The splash-progress thread itself, kept so that the surface module's stop can end it and wait for it. The
// mutex guards the handle and the stop request; the condition wakes the thread's pause between two polls.
std::mutex gSplashMutex;
std::condition_variable gSplashWake;
// A thread that ended by itself is collected by the next start or stop; at the process's end it is let go.
struct SplashThreadHandle {
    std::thread thread;
    ~SplashThreadHandle() {
        if (thread.joinable())
            thread.detach();
    }
};
SplashThreadHandle gSplashHandle;
bool gSplashStopRequested = false;
// Handed in by the splash screens' room.
std::atomic<SplashRedrawStep> gSplashRedraw{nullptr};
std::atomic<SplashChangeCheck> gSplashChangePending{nullptr};

// The GL device's half of GL mode. The holder is created, used and destroyed under its mutex, so property 35 on one
// thread never meets a holder being destroyed on another.
std::atomic<GLModeHolderFactory> gHolderFactory{nullptr};
std::atomic<RendererGLWindowSize> gGLWindowSize{nullptr};
std::mutex gHolderMutex;
GLModeHolder *gHolder = nullptr; // guarded by gHolderMutex

int32_t readInt(IFrontEndRenderer *r, HRESULT (IFrontEndRenderer::*method)(int32_t *)) {
    int32_t value = 0;
    if (FAILED((r->*method)(&value)))
        return 0;
    return value;
}

// Runs on the UI thread: the renderer registered by then, if any, gets the lock.
int32_t sendOrientationLock(intptr_t value, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                            intptr_t, intptr_t, intptr_t, intptr_t) {
    if (auto r = renderer())
        r->SetOrientationLock(static_cast<int32_t>(value));
    return 0;
}

// The surface device's view of the renderer. Reads that fail answer 0, so that a failing front end cannot
// raise through an application's entry.
class RendererSurfaceFrontEnd final : public qor::SurfaceFrontEnd {
public:
    bool setMode(int32_t mode) override { return rendererSetMode(mode); }
    bool isActive() override { return rendererIsActive(); }
    bool isGLMode() override { return glModeHolderExists(); }
    void beginUpdate() override {
        if (auto r = renderer())
            r->BeginUpdate();
    }
    void endUpdate() override {
        if (auto r = renderer())
            r->EndUpdate();
    }
    int32_t surfaceWidth() override { return read(&IFrontEndRenderer::GetSurfaceWidth); }
    int32_t surfaceHeight() override { return read(&IFrontEndRenderer::GetSurfaceHeight); }
    int32_t windowWidth() override { return read(&IFrontEndRenderer::GetWindowWidth); }
    int32_t windowHeight() override { return read(&IFrontEndRenderer::GetWindowHeight); }
    int32_t rotation() override { return read(&IFrontEndRenderer::GetRotation); }
    bool setOrientationLockOnUIThread(int32_t value) override {
        if (!renderer())
            return false;
        threadCallOnUIThread(reinterpret_cast<void *>(&sendOrientationLock), 1, static_cast<intptr_t>(value));
        return true;
    }
    void present() override { d3dPresenterPresent(); }
    void trim() override { surfaceRendererTrim(); }
    void wakeApplication() override { qorDeviceInterruptYield(); }
    void glWindowSizeChanged(int32_t surfaceWidth, int32_t surfaceHeight, int32_t windowWidth, int32_t windowHeight,
                             int32_t rotation) override {
        if (RendererGLWindowSize windowSize = gGLWindowSize.load())
            windowSize(surfaceWidth, surfaceHeight, windowWidth, windowHeight, rotation);
    }

private:
    int32_t read(HRESULT (IFrontEndRenderer::*method)(int32_t *)) {
        auto r = renderer();
        return r ? readInt(r.get(), method) : 0;
    }
};

RendererSurfaceFrontEnd gSurfaceView;

// What the device properties ask of the display: the input rotation and the renderer's feature level.
int32_t dxFeatureLevel() { return rendererGetDXFeatureLevel(); }
const DeviceDisplayQueries kDisplayQueries{qor::surfaceGetInputRotation, dxFeatureLevel};

// The renderer's side exists as long as the library is loaded: the surface device and the device properties reach
// it from the start.
const bool kInstalled = (qor::surfaceSetFrontEnd(&gSurfaceView), deviceSetDisplayQueries(&kDisplayQueries), true);

bool windowReady(IFrontEndRenderer *r) {
    return readInt(r, &IFrontEndRenderer::GetWindowWidth) != 0 && readInt(r, &IFrontEndRenderer::GetWindowHeight) != 0;
}

} // namespace

bool rendererSetMode(int32_t mode) {
    (void)kInstalled;
    rt::ComPtr<IFrontEndRenderer> r = renderer();
    if (!r)
        return false;
    // Other threads keep using the runtime while this one waits for the window.
    ApiLockReleaseScope unlocked;
    while (!windowReady(r.get())) {
        if (qorDeviceCheckQuitRequest() != 0)
            return false;
        threadSleep(1);
        if (frontEndObject<IFrontEndRenderer>().get() != r.get())
            return false; // the renderer went away
    }
    if (mode == kRendererModeDirect3D && d3dPresenterExists())
        return true;
    if (mode != kRendererModeDirect3D && glModeHolderExists())
        return true;
    rendererModeObjectsDestroy();
    if (mode != kRendererModeDirect3D) {
        GLModeHolderFactory factory = gHolderFactory.load();
        if (factory == nullptr)
            return false; // no GL device to hold the mode
        std::lock_guard lock(gHolderMutex);
        if (gHolder == nullptr)
            gHolder = factory();
        return gHolder != nullptr;
    }
    rt::ComPtr<IInspectable> panel = rendererGetNativeSurface(r.get());
    return d3dPresenterCreate(panel.get(), qor::surfaceFrameSource());
}

bool rendererIsActive() { return d3dPresenterExists() || glModeHolderExists(); }

void rendererSetGLModeHolderFactory(GLModeHolderFactory factory) { gHolderFactory.store(factory); }
void rendererSetGLWindowSize(RendererGLWindowSize windowSize) { gGLWindowSize.store(windowSize); }

bool glModeHolderExists() {
    std::lock_guard lock(gHolderMutex);
    return gHolder != nullptr;
}

bool rendererSetGLModeDisplay(void *display) {
    std::lock_guard lock(gHolderMutex);
    if (gHolder == nullptr)
        return false;
    gHolder->setDisplay(display);
    return true;
}

void glModeHolderDestroy() {
    std::lock_guard lock(gHolderMutex);
    delete std::exchange(gHolder, nullptr);
}

rt::ComPtr<IInspectable> rendererGetNativeSurface(IFrontEndRenderer *r) {
    rt::ComPtr<IInspectable> panel;
    if (r != nullptr)
        rt::throwIfFailed(r->GetNativeSurface(panel.put()));
    return panel;
}

int32_t rendererGetDXFeatureLevel() {
    if (d3dPresenterExists())
        return kFeatureLevelDirect3DMode;
    std::lock_guard lock(gHolderMutex);
    return gHolder != nullptr ? gHolder->dxFeatureLevel() : kFeatureLevelNoMode;
}

void rendererModeObjectsDestroy() {
    d3dPresenterDestroy();
    glModeHolderDestroy();
}

// d3dPresenterCreate, Destroy, Exists and Present: win8/surface/d3d11/d3d11_presenter.cpp.

void rendererSetSplashRedraw(SplashRedrawStep redraw, SplashChangeCheck changePending) {
    gSplashChangePending.store(changePending);
    gSplashRedraw.store(redraw);
}

namespace {

void splashProgressLoop() {
    for (;;) {
        rt::ComPtr<IFrontEndRenderer> current = renderer();
        if (!current || !qor::surfaceIsUp())
            break;
        bool done = false;
        if (FAILED(current->IsSplashDone(&done)) || done)
            break;
        current = nullptr;
        const SplashChangeCheck pending = gSplashChangePending.load();
        const SplashRedrawStep redraw = gSplashRedraw.load();
        if (pending != nullptr && redraw != nullptr && pending())
            redraw();
        std::unique_lock lock(gSplashMutex);
        if (gSplashWake.wait_for(lock, std::chrono::milliseconds(kSplashProgressPollMs),
                                 [] { return gSplashStopRequested; }))
            break;
    }
}

// Takes the handle of a thread that is no longer wanted (or has ended) and waits for it, outside the mutex.
void joinSplashThread() {
    std::thread ending;
    {
        std::lock_guard lock(gSplashMutex);
        ending = std::move(gSplashHandle.thread);
    }
    if (ending.joinable() && ending.get_id() != std::this_thread::get_id())
        ending.join();
    else if (ending.joinable())
        ending.detach(); // only the thread itself could get here, through a redraw that stops the surface
}

} // namespace

void splashProgressStart() {
    rt::ComPtr<IFrontEndRenderer> r = renderer();
    if (!r)
        return;
    r->OnSplashStart();
    if (gSplashThread.exchange(true))
        return;
    joinSplashThread(); // a thread that ended by itself is collected here
    std::lock_guard lock(gSplashMutex);
    gSplashStopRequested = false;
    try {
        gSplashHandle.thread = platformStartNamedThread(kSplashProgressThreadName, [] {
            try {
                splashProgressLoop();
            } catch (...) {
                // A renderer that fails ends the polling; nothing is left to report it to.
            }
            gSplashThread.store(false);
        });
    } catch (...) {
        gSplashThread.store(false); // no thread: the splash phase simply goes without its poll
    }
}

void splashProgressStop() {
    {
        std::lock_guard lock(gSplashMutex);
        gSplashStopRequested = true;
    }
    gSplashWake.notify_all();
    // The thread may be on its way into the surface or the renderer; the loader's lock is not what it waits for,
    // but other threads keep using the runtime meanwhile.
    ApiLockReleaseScope unlocked;
    joinSplashThread();
}

bool splashProgressThreadRunning() { return gSplashThread.load(); }
