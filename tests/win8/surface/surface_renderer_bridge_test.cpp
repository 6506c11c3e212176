#include "win8/surface/surface_renderer_bridge.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "bridge/renderer_classes.h"
#include "core/device/device_properties.h"
#include "support/events_fixture.h"
#include "support/fake_renderer.h"
#include "win8/media/splash_screens.h"
#include "win8/surface/surface_device.h"

using qor_native::RendererNativeInterface;
using qor_native::RendererShim;
using testsupport::FakeRenderer;

namespace {

class RendererBridgeTest : public events_test::EventsFixture {
protected:
    rt::ComPtr<FakeRenderer> renderer = rt::ComPtr<FakeRenderer>::attach(new FakeRenderer());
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
    ASSERT_TRUE(RendererShim::registerObject(renderer.get()));
    qorSplashProgress *second = splashProgressHook();
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(RendererShim::getRegistered().get(), static_cast<IFrontEndRenderer *>(renderer.get()));
    rt::ComPtr<FakeRenderer> other = rt::ComPtr<FakeRenderer>::attach(new FakeRenderer());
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
    EXPECT_EQ(qorDeviceGetInt(35), kFeatureLevelNoMode);
    renderer->windowW = 0;
    ASSERT_TRUE(RendererShim::registerObject(renderer.get()));
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        renderer->windowW = 800;
    });
    EXPECT_TRUE(rendererSetMode(kRendererModeDirect3D));
    later.join();
    EXPECT_GT(renderer->windowReads.load(), 3); // it polled while the width was 0
    EXPECT_TRUE(rendererIsActive());
    EXPECT_EQ(rendererGetDXFeatureLevel(), kFeatureLevelDirect3DMode);
    EXPECT_EQ(qorDeviceGetInt(35), kFeatureLevelDirect3DMode);
    EXPECT_EQ(renderer->nativeSurfaceCalls.load(), 1);
    EXPECT_TRUE(rendererSetMode(kRendererModeDirect3D)); // already active: the presenter stays
    EXPECT_EQ(renderer->nativeSurfaceCalls.load(), 1);
    EXPECT_TRUE(RendererShim::unregisterObject());
    EXPECT_FALSE(rendererIsActive());
    EXPECT_FALSE(RendererShim::unregisterObject());
}

TEST_F(RendererBridgeTest, SurfaceChangedReachesTheSurfaceThroughTheNativeInterface) {
    ASSERT_TRUE(RendererShim::registerObject(renderer.get()));
    ASSERT_EQ(qor::surfaceInit(), 0);
    EXPECT_EQ(qorSurfaceGetInt(4), 800);
    EXPECT_EQ(qorSurfaceGetInt(5), 480);
    rt::ComPtr<RendererNativeInterface> native =
        rt::ComPtr<RendererNativeInterface>::attach(new RendererNativeInterface());
    renderer->surfaceW = 1024;
    renderer->surfaceH = 600;
    EXPECT_EQ(native->SurfaceChanged(), S_OK);
    EXPECT_EQ(qorSurfaceShow(), 1);
    EXPECT_EQ(qorSurfaceGetInt(4), 1024);
    EXPECT_EQ(qorSurfaceGetInt(0), 1024);
    EXPECT_EQ(qorSurfaceShow(), 0);
    // The orientation lock goes to the renderer while a mode is active.
    EXPECT_EQ(qorSurfaceSetInt(14, 4), 0);
    EXPECT_EQ(renderer->lock.load(), 4);
}

TEST_F(RendererBridgeTest, SplashProgressThreadEndsWhenTheFrontEndIsDoneOrTheRendererGoes) {
    ASSERT_TRUE(RendererShim::registerObject(renderer.get()));
    ASSERT_EQ(qor::surfaceInit(), 0);
    for (int ending = 0; ending < 2; ++ending) {
        splashProgressStart();
        EXPECT_EQ(renderer->splashStarts.load(), ending + 1);
        EXPECT_TRUE(splashProgressThreadRunning());
        if (ending == 0)
            renderer->splashDone = true;
        else
            RendererShim::unregisterObject();
        for (int i = 0; i < 200 && splashProgressThreadRunning(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_FALSE(splashProgressThreadRunning()) << ending;
        renderer->splashDone = false;
    }
}

TEST_F(RendererBridgeTest, LastShimReleaseEndsTheActiveMode) {
    auto first = rt::ComPtr<RendererShim>::attach(new RendererShim());
    auto second = rt::ComPtr<RendererShim>::attach(new RendererShim());
    bool ok = false;
    ASSERT_EQ(first->Register(renderer.get(), &ok), S_OK);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(rendererSetMode(kRendererModeDirect3D));
    second = nullptr;
    EXPECT_TRUE(rendererIsActive()); // one instance left
    first = nullptr;
    EXPECT_FALSE(rendererIsActive());
    EXPECT_EQ(RendererShim::getRegistered().get(), nullptr);
}
