/*
 * Drives the renderer bridge against a fake renderer and checks its observable effects: the
 * registration slot, the splash progress hook and thread, the switch between Direct3D and GL
 * modes, and size changes passed on to the surface. A test registers the fake, starts the surface
 * or a mode where it needs one, changes the fake's fields and then reads counters or device and
 * surface properties. The renderer slot, the active mode and the GL callbacks are process-wide, so
 * the two fixtures put them back after a test. The GL tests add a holder whose log outlives it.
 */
#include "win8/surface/surface_renderer_bridge.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "bridge/renderer_classes.h"
#include "core/api/api_module_ops.h"
#include "core/device/device_modules.h"
#include "core/device/device_properties.h"
#include "platform/rt/thread_name.h"
#include "support/events_fixture.h"
#include "support/fake_renderer.h"
#include "win8/media/splash_screens.h"
#include "win8/surface/d3d11/d3d11_presenter.h"
#include "win8/surface/surface_device.h"

using qor_native::RendererNativeInterface;
using qor_native::RendererShim;
using testsupport::FakeRenderer;

namespace {

// Gives a test its own fake renderer but registers nothing: a test calls registerObject itself, so
// the states before registration can be checked too.
class RendererBridgeTest : public events_test::EventsFixture {
protected:
    // attach takes over the reference that the new object starts with, so the fixture's pointer is
    // an owner and the fake can still be read after the bridge has let go of it.
    rt::ComPtr<FakeRenderer> renderer = rt::ComPtr<FakeRenderer>::attach(new FakeRenderer());
    // The surface ends first, while the renderer is still registered, then the slot is emptied and
    // the mode objects go, and the base fixture comes last. A test may have unregistered already;
    // a second unregisterObject just returns false.
    void TearDown() override {
        qor::surfaceTerminate();
        RendererShim::unregisterObject();
        rendererModeObjectsDestroy();
        EventsFixture::TearDown();
    }
};

} // namespace

TEST_F(RendererBridgeTest, RegisterInstallsAFreshProgressHookUnlessTheSlotIsTaken) {
    ASSERT_TRUE(RendererShim::registerObject(nullptr)); // empty slot, null object: still a new hook
    qorSplashProgress *first = splashProgressHook();
    ASSERT_NE(first, nullptr);
    // Registering null above left the slot empty, so this call is still accepted.
    ASSERT_TRUE(RendererShim::registerObject(renderer.get()));
    qorSplashProgress *second = splashProgressHook();
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(RendererShim::getRegistered().get(), static_cast<IFrontEndRenderer *>(renderer.get()));
    rt::ComPtr<FakeRenderer> other = rt::ComPtr<FakeRenderer>::attach(new FakeRenderer());
    // A taken slot refuses even a different renderer, and the refusal must leave the current hook
    // alone, which the pointer comparison below checks.
    EXPECT_FALSE(RendererShim::registerObject(other.get()));
    EXPECT_EQ(splashProgressHook(), second);
    // Finish tells the renderer, clears the hook and frees itself (AddressSanitizer sees a leak or reuse).
    second->Finish();
    EXPECT_EQ(renderer->splashFinishes.load(), 1);
    EXPECT_EQ(splashProgressHook(), nullptr);
}

TEST_F(RendererBridgeTest, ModeSwitchWaitsForAWindowAndKeepsAnActiveMode) {
    EXPECT_FALSE(rendererSetMode(kRendererModeDirect3D)); // no renderer
    EXPECT_EQ(rendererGetDXFeatureLevel(), kFeatureLevelNoMode);
    EXPECT_EQ(qorDeviceGetInt(QOR_DEVICE_INT_DX_FEATURE_LEVEL), kFeatureLevelNoMode);
    // Set before registration, so the switch cannot see a usable width before the helper thread
    // supplies one.
    renderer->windowW = 0;
    ASSERT_TRUE(RendererShim::registerObject(renderer.get()));
    // The window gets its width once the switch has asked for it a few times (or after 5 s, should it not ask).
    std::thread later([&] {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Ends at the fourth read of the window, which proves that the switch polls instead of
        // reading the width once. The deadline keeps a switch that never polls from hanging the
        // test.
        while (renderer->windowReads.load() <= 3 && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        renderer->windowW = 800;
    });
    // EXPECT, not ASSERT: an ASSERT that failed here would return with the thread still joinable,
    // and destroying a joinable std::thread terminates the process.
    EXPECT_TRUE(rendererSetMode(kRendererModeDirect3D));
    later.join();
    EXPECT_GT(renderer->windowReads.load(), 3); // it polled while the width was 0
    EXPECT_TRUE(rendererIsActive());
    EXPECT_EQ(rendererGetDXFeatureLevel(), kFeatureLevelDirect3DMode);
    EXPECT_EQ(qorDeviceGetInt(QOR_DEVICE_INT_DX_FEATURE_LEVEL), kFeatureLevelDirect3DMode);
    // One native surface call belongs to the one presenter made; the count staying at 1 after the
    // repeated switch shows that no second presenter was set up.
    EXPECT_EQ(renderer->nativeSurfaceCalls.load(), 1);
    EXPECT_TRUE(rendererSetMode(kRendererModeDirect3D)); // already active: the presenter stays
    EXPECT_EQ(renderer->nativeSurfaceCalls.load(), 1);
    EXPECT_TRUE(RendererShim::unregisterObject());
    EXPECT_FALSE(rendererIsActive());
    // The slot is already empty, and the return value says so.
    EXPECT_FALSE(RendererShim::unregisterObject());
}

TEST_F(RendererBridgeTest, SurfaceChangedReachesTheSurfaceThroughTheNativeInterface) {
    ASSERT_TRUE(RendererShim::registerObject(renderer.get()));
    ASSERT_EQ(qor::surfaceInit(), 0);
    EXPECT_EQ(qorSurfaceGetInt(QOR_SURFACE_INT_DEVICE_WIDTH), 800);
    EXPECT_EQ(qorSurfaceGetInt(QOR_SURFACE_INT_DEVICE_HEIGHT), 480);
    rt::ComPtr<RendererNativeInterface> native =
        rt::ComPtr<RendererNativeInterface>::attach(new RendererNativeInterface());
    // Changing the fake alone reports nothing; the bridge learns of the new size through
    // SurfaceChanged.
    renderer->surfaceW = 1024;
    renderer->surfaceH = 600;
    EXPECT_EQ(native->SurfaceChanged(), S_OK);
    // The first show after the change returns 1, and both the device width and the surface width
    // then read 1024. With no further change the next show returns 0.
    EXPECT_EQ(qorSurfaceShow(), 1);
    EXPECT_EQ(qorSurfaceGetInt(QOR_SURFACE_INT_DEVICE_WIDTH), 1024);
    EXPECT_EQ(qorSurfaceGetInt(QOR_SURFACE_INT_WIDTH), 1024);
    EXPECT_EQ(qorSurfaceShow(), 0);
    // The orientation lock goes to the renderer while a mode is active.
    EXPECT_EQ(qorSurfaceSetInt(QOR_SURFACE_INT_ORIENTATION_LOCK, 4), 0);
    EXPECT_EQ(renderer->lock.load(), 4);
}

TEST_F(RendererBridgeTest, SplashProgressThreadEndsWhenTheFrontEndIsDoneOrTheRendererGoes) {
    ASSERT_TRUE(RendererShim::registerObject(renderer.get()));
    ASSERT_EQ(qor::surfaceInit(), 0);
    // Pass 0 ends the thread through the front end's done flag, pass 1 by taking the renderer
    // away. Pass 1 comes last because it leaves no renderer registered for another start.
    for (int ending = 0; ending < 2; ++ending) {
        splashProgressStart();
        // The counter is not reset between passes, so it reads 1 and then 2.
        EXPECT_EQ(renderer->splashStarts.load(), ending + 1);
        EXPECT_TRUE(splashProgressThreadRunning());
        if (ending == 0)
            renderer->splashDone = true;
        else
            RendererShim::unregisterObject();
        // Neither ending waits for the thread, so the test polls for up to 200 x 5 ms, about one
        // second.
        for (int i = 0; i < 200 && splashProgressThreadRunning(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_FALSE(splashProgressThreadRunning()) << ending;
        // Cleared so that the thread of the second pass is not ended by the flag left over from
        // the first.
        renderer->splashDone = false;
    }
}

TEST_F(RendererBridgeTest, SurfaceModuleStopEndsTheSplashProgressThreadBeforeItReturns) {
    ASSERT_TRUE(RendererShim::registerObject(renderer.get()));
    // The stop is reached through the module table, the same entry a caller of the module
    // operations would use.
    const DeviceModuleOps *ops = deviceModuleOps(kModuleSurface);
    ASSERT_NE(ops, nullptr);
    ASSERT_NE(ops->stop, nullptr);
    // Twice: a later run of the loader starts a new thread after the first one was stopped.
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(qor::surfaceInit(), 0);
        splashProgressStart();
        ASSERT_TRUE(splashProgressThreadRunning()) << run;
        // The thread carries a name of its own (not its starter's) once it runs.
        long id = 0;
        // Waits up to about two seconds for the name to appear, since a started thread may not
        // have named itself yet; id 0 means that no thread has that name so far.
        for (int i = 0; i < 2000 && id == 0; ++i) {
            id = platformThreadNamedId(kSplashProgressThreadName);
            if (id == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_NE(id, 0) << run;
        // The renderer still shows its splash, so only the stop can end the thread.
        ops->stop();
        // Checked at once, without polling: stop must have ended the thread by the time it
        // returns.
        EXPECT_FALSE(splashProgressThreadRunning()) << run;
        // The running flag could clear a little before the thread itself is finished, so its end
        // is also awaited by the id taken while it ran.
        EXPECT_TRUE(platformThreadAwaitEnd(id, std::chrono::milliseconds(10000))) << run;
        EXPECT_EQ(renderer->splashStarts.load(), run + 1);
    }
}

// The mode's life hangs on the number of shim instances, not on which one registered: dropping the
// second of two changes nothing, dropping the last ends the mode and empties the slot.
TEST_F(RendererBridgeTest, LastShimReleaseEndsTheActiveMode) {
    auto first = rt::ComPtr<RendererShim>::attach(new RendererShim());
    auto second = rt::ComPtr<RendererShim>::attach(new RendererShim());
    bool ok = false;
    ASSERT_EQ(first->Register(renderer.get(), &ok), S_OK);
    // The flag is checked besides S_OK, because Register reports the registration's outcome
    // through it.
    ASSERT_TRUE(ok);
    ASSERT_TRUE(rendererSetMode(kRendererModeDirect3D));
    second = nullptr;
    EXPECT_TRUE(rendererIsActive()); // one instance left
    first = nullptr;
    EXPECT_FALSE(rendererIsActive());
    EXPECT_EQ(RendererShim::getRegistered().get(), nullptr);
}

namespace {

// A GL device's holder for the bridge's tests: counts what happens to it.
struct HolderLog {
    int made = 0, destroyed = 0;
    void *display = nullptr;
    // What the holder reports as its feature level; a test may change it while the mode is active.
    int32_t level = 93;
};
HolderLog gHolderLog;

class TestHolder final : public GLModeHolder {
public:
    TestHolder() { ++gHolderLog.made; }
    ~TestHolder() override { ++gHolderLog.destroyed; }
    void setDisplay(void *display) override { gHolderLog.display = display; }
    // Reads the log at each call, so a changed level shows up at once unless the bridge keeps an
    // old answer.
    int32_t dxFeatureLevel() override { return gHolderLog.level; }
};
// The caller owns the result: the bridge destroys the holder when GL mode ends, which the
// destroyed count records.
GLModeHolder *makeTestHolder() { return new TestHolder; }

struct WindowSizeCall {
    int32_t values[5];
};
std::vector<WindowSizeCall> gWindowSizes;
// Keeps the five arguments in call order: surface width and height, window width and height,
// rotation. A test compares them by index.
void recordWindowSize(int32_t sw, int32_t sh, int32_t ww, int32_t wh, int32_t rotation) {
    gWindowSizes.push_back({{sw, sh, ww, wh, rotation}});
}

// Adds a clean log for the GL tests and removes the factory and the size callback they may have
// installed.
class RendererGLModeTest : public RendererBridgeTest {
protected:
    void SetUp() override {
        RendererBridgeTest::SetUp();
        gHolderLog = {};
        gWindowSizes.clear();
    }
    void TearDown() override {
        // The mode ends before the factory and callback are taken out, so a holder still alive is
        // destroyed with the bridge's setup unchanged.
        RendererBridgeTest::TearDown();
        rendererSetGLModeHolderFactory(nullptr);
        rendererSetGLWindowSize(nullptr);
    }
};

} // namespace

TEST_F(RendererGLModeTest, GLModeNeedsTheGLDevicesFactory) {
    ASSERT_TRUE(RendererShim::registerObject(renderer.get()));
    ASSERT_TRUE(rendererSetMode(kRendererModeDirect3D));
    EXPECT_FALSE(rendererSetMode(kRendererModeGL)); // no GL device: refused, and the presenter is gone
    EXPECT_FALSE(rendererIsActive());
    EXPECT_FALSE(glModeHolderExists());
    // The failed switch does not return to Direct3D: the property reads as it does with no mode at
    // all.
    EXPECT_EQ(qorDeviceGetInt(QOR_DEVICE_INT_DX_FEATURE_LEVEL), kFeatureLevelNoMode);
}

TEST_F(RendererGLModeTest, Direct3DThenGLThenDirect3D) {
    rendererSetGLModeHolderFactory(makeTestHolder);
    ASSERT_TRUE(RendererShim::registerObject(renderer.get()));
    ASSERT_TRUE(rendererSetMode(kRendererModeDirect3D));
    EXPECT_EQ(qorDeviceGetInt(QOR_DEVICE_INT_DX_FEATURE_LEVEL), kFeatureLevelDirect3DMode);

    ASSERT_TRUE(rendererSetMode(kRendererModeGL));
    EXPECT_FALSE(d3dPresenterExists());
    EXPECT_TRUE(glModeHolderExists());
    EXPECT_TRUE(rendererIsActive());
    EXPECT_TRUE(qor::surfaceGetFrontEnd()->isGLMode());
    EXPECT_EQ(qorDeviceGetInt(QOR_DEVICE_INT_DX_FEATURE_LEVEL), 93); // the holder's answer
    // The bridge must ask the holder again and not remember the 93 it got before.
    gHolderLog.level = 0;
    EXPECT_EQ(rendererGetDXFeatureLevel(), 0);
    // Only the address matters; it stands in for a display and is never read through.
    int marker = 0;
    EXPECT_TRUE(rendererSetGLModeDisplay(&marker));
    EXPECT_EQ(gHolderLog.display, &marker);
    EXPECT_TRUE(rendererSetMode(kRendererModeGL)); // already active: the holder stays
    EXPECT_EQ(gHolderLog.made, 1);
    EXPECT_EQ(gHolderLog.destroyed, 0);

    ASSERT_TRUE(rendererSetMode(kRendererModeDirect3D));
    EXPECT_EQ(gHolderLog.destroyed, 1);
    EXPECT_TRUE(d3dPresenterExists());
    EXPECT_FALSE(qor::surfaceGetFrontEnd()->isGLMode());
    // Without GL mode there is no holder to take the display, so the call is refused.
    EXPECT_FALSE(rendererSetGLModeDisplay(&marker));
    // One call came from the first Direct3D mode and one from this one; the GL mode between them
    // added none.
    EXPECT_EQ(renderer->nativeSurfaceCalls.load(), 2); // a new presenter on the panel
}

TEST_F(RendererGLModeTest, UnregisterInGLModeDestroysTheHolder) {
    rendererSetGLModeHolderFactory(makeTestHolder);
    ASSERT_TRUE(RendererShim::registerObject(renderer.get()));
    ASSERT_TRUE(rendererSetMode(kRendererModeGL));
    EXPECT_TRUE(RendererShim::unregisterObject());
    EXPECT_EQ(gHolderLog.destroyed, 1);
    EXPECT_FALSE(rendererIsActive());
    EXPECT_EQ(qorDeviceGetInt(QOR_DEVICE_INT_DX_FEATURE_LEVEL), kFeatureLevelNoMode);
}

TEST_F(RendererGLModeTest, APendingChangeInGLModeChangesSizesOnlyAndTellsTheGLDevice) {
    rendererSetGLModeHolderFactory(makeTestHolder);
    rendererSetGLWindowSize(recordWindowSize);
    ASSERT_TRUE(RendererShim::registerObject(renderer.get()));
    ASSERT_EQ(qor::surfaceInit(), 0);
    ASSERT_TRUE(rendererSetMode(kRendererModeGL));
    // The address and a marker byte are kept to show later that the device buffer was neither
    // reallocated nor cleared.
    auto *pixels = static_cast<uint8_t *>(qor::surfaceState().deviceBuffer.data);
    pixels[0] = 0x5A;
    rt::ComPtr<RendererNativeInterface> native =
        rt::ComPtr<RendererNativeInterface>::attach(new RendererNativeInterface());
    renderer->surfaceW = 400; // smaller: the buffer keeps its allocation
    renderer->surfaceH = 240;
    renderer->windowW = 1024;
    renderer->windowH = 768;
    renderer->rotation = 90;
    EXPECT_EQ(native->SurfaceChanged(), S_OK);
    EXPECT_TRUE(gWindowSizes.empty()); // only recorded so far
    EXPECT_TRUE(qor::surfaceApplyPendingChange());
    ASSERT_EQ(gWindowSizes.size(), 1u);
    // Five different values, so swapped arguments in the callback would be caught.
    const int32_t want[5] = {400, 240, 1024, 768, 90};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(gWindowSizes[0].values[i], want[i]) << i;
    EXPECT_EQ(qorSurfaceGetInt(QOR_SURFACE_INT_DEVICE_WIDTH), 400);
    EXPECT_EQ(qorSurfaceGetInt(QOR_SURFACE_INT_DEVICE_HEIGHT), 240);
    EXPECT_EQ(qor::surfaceState().deviceBuffer.data, pixels);
    EXPECT_EQ(pixels[0], 0x5A); // GL mode: the device buffer is not cleared
    // The change was used up by the first call, so nothing is pending and the GL device is not
    // told twice.
    EXPECT_FALSE(qor::surfaceApplyPendingChange());
    EXPECT_EQ(gWindowSizes.size(), 1u);
    EXPECT_EQ(qorSurfaceShow(), 0); // nothing presents in GL mode
}
