// The surface device's frames as a presenter reads them: the record follows the device buffer, the app surface's
// type, the window, the rotation and the invalidated region; and the presenter the mode switch creates changes
// the device buffer's type and fills it through the surface device.
#include "win8/surface/surface_frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "bridge/renderer_classes.h"
#include "platform/d3d11/host.h"
#include "support/events_fixture.h"
#include "support/fake_renderer.h"
#include "win8/surface/surface_device.h"
#include "win8/surface/surface_pixel_convert.h"
#include "win8/surface/surface_renderer_bridge.h"

using qor_native::RendererNativeInterface;
using qor_native::RendererShim;
using testsupport::FakeRenderer;

namespace {

class SurfaceFrameTest : public events_test::EventsFixture {
protected:
    void SetUp() override {
        EventsFixture::SetUp();
        d3d11host::reset();
        ASSERT_TRUE(RendererShim::registerObject(renderer.get()));
        ASSERT_EQ(qor::surfaceInit(), 0);
    }
    void TearDown() override {
        qor::surfaceTerminate();
        RendererShim::unregisterObject();
        rendererModeObjectsDestroy();
        d3d11host::reset();
        EventsFixture::TearDown();
    }
    // The front end reports a new panel; the next show applies it.
    void frontEndChanges() {
        auto native = rt::ComPtr<RendererNativeInterface>::attach(new RendererNativeInterface());
        ASSERT_EQ(native->SurfaceChanged(), S_OK);
        qorSurfaceShow();
    }

    rt::ComPtr<FakeRenderer> renderer = rt::ComPtr<FakeRenderer>::attach(new FakeRenderer());
};

} // namespace

TEST_F(SurfaceFrameTest, TheRecordFollowsTheSurfaceState) {
    rendererModeObjectsDestroy(); // shows present nothing: the record is what the surface device alone made it
    struct Step {
        const char *what;
        std::function<void()> act;
        int32_t width, height, pitch, pixelType, rotation;
        int32_t dirty[4]; // dirty[0] = -1: the whole surface, the rest unread
        int32_t appPixelType, windowWidth, windowHeight;
    };
    const Step steps[] = {
        {"started", [] {}, 800, 480, 3200, 0x445, 0, {-1}, 0x422, 800, 480},
        {"invalidated",
         [] { qorSurfaceInvalidateRegion(10, 20, 30, 40); },
         800,
         480,
         3200,
         0x445,
         0,
         {10, 20, 40, 60},
         0x422,
         800,
         480},
        {"grown",
         [] { qorSurfaceInvalidateRegion(0, 0, 5, 5); },
         800,
         480,
         3200,
         0x445,
         0,
         {0, 0, 40, 60},
         0x422,
         800,
         480},
        {"set up turned",
         [] { ASSERT_EQ(qorSurfaceSetup(0x845, 0, nullptr, 1), 0); },
         800,
         480,
         3200,
         0x445,
         0,
         {-1},
         0x845,
         800,
         480},
        {"window turned",
         [&] {
             renderer->rotation = 90;
             renderer->windowW = 480;
             renderer->windowH = 800;
             frontEndChanges();
         },
         800,
         480,
         3200,
         0x445,
         90,
         {-1},
         0x845,
         480,
         800},
        {"panel resized",
         [&] {
             renderer->surfaceW = 1024;
             renderer->surfaceH = 600;
             frontEndChanges();
         },
         1024,
         600,
         4096,
         0x445,
         90,
         {-1},
         0x845,
         480,
         800},
    };
    for (const Step &s : steps) {
        s.act();
        const qor::SurfaceFrame f = qor::surfaceFrameSource().frame();
        EXPECT_EQ(f.pixels, qor::surfaceState().deviceBuffer.data) << s.what;
        EXPECT_NE(f.pixels, nullptr) << s.what;
        EXPECT_EQ(f.width, s.width) << s.what;
        EXPECT_EQ(f.height, s.height) << s.what;
        EXPECT_EQ(f.pitch, s.pitch) << s.what;
        EXPECT_EQ(f.pixelType, s.pixelType) << s.what;
        EXPECT_EQ(f.rotation, s.rotation) << s.what;
        EXPECT_EQ(f.dirtyX0, s.dirty[0]) << s.what;
        if (s.dirty[0] != -1) {
            EXPECT_EQ(f.dirtyY0, s.dirty[1]) << s.what;
            EXPECT_EQ(f.dirtyX1, s.dirty[2]) << s.what;
            EXPECT_EQ(f.dirtyY1, s.dirty[3]) << s.what;
        }
        EXPECT_EQ(f.appPixelType, s.appPixelType) << s.what;
        EXPECT_EQ(f.windowWidth, s.windowWidth) << s.what;
        EXPECT_EQ(f.windowHeight, s.windowHeight) << s.what;
    }
}

// The app surface is RGB565 in a buffer of its own; the presenter adopts that type for the device buffer and the
// blit copies the application's rows into it.
TEST_F(SurfaceFrameTest, ThePresenterOfTheModeSwitchAdoptsAndBlitsThroughTheSurfaceDevice) {
    d3d11host::setTextureFormatSupported(DXGI_FORMAT_B5G6R5_UNORM, true);
    ASSERT_TRUE(rendererIsActive());
    ASSERT_EQ(qorSurfaceGetInt(QOR_SURFACE_INT_PIXEL_TYPE), 0x422);
    const int32_t width = qorSurfaceGetInt(QOR_SURFACE_INT_WIDTH), height = qorSurfaceGetInt(QOR_SURFACE_INT_HEIGHT),
                  pitch = qorSurfaceGetInt(QOR_SURFACE_INT_PITCH);
    auto *app = static_cast<uint8_t *>(qorSurfacePtr());
    ASSERT_NE(app, nullptr);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < pitch; ++x)
            app[y * pitch + x] = uint8_t(x * 7 + y * 13);

    EXPECT_EQ(qorSurfaceShow(), 0);
    const qor::SurfaceFrame f = qor::surfaceFrameSource().frame();
    EXPECT_EQ(f.pixelType, 0x422);
    EXPECT_EQ(f.pitch, width * 2);
    ASSERT_EQ(f.width, width);
    ASSERT_EQ(f.height, height);
    for (int32_t y = 0; y < height; ++y)
        ASSERT_EQ(std::memcmp(f.pixels + y * f.pitch, app + y * pitch, size_t(width) * 2), 0) << "row " << y;
    EXPECT_EQ(qorSurfaceGetInt(QOR_SURFACE_INT_DEVICE_PIXEL_TYPE), 0x422);
}

// The source's two calls are the surface device's: the type change reallocates at the new pitch, the blit converts
// the application's pixels into the device buffer's type.
TEST_F(SurfaceFrameTest, TheSourcesCallsChangeAndFillTheDeviceBuffer) {
    rendererModeObjectsDestroy();
    qor::SurfaceFrameSource &source = qor::surfaceFrameSource();
    const uint16_t red = 0xF800; // RGB565
    uint8_t r = 0, g = 0, b = 0;
    qor::pixelUnpack(0x422, red, &r, &g, &b);
    struct Case {
        int32_t deviceType, pitch;
    } cases[] = {{0x422, 1600}, {0x445, 3200}, {0x845, 3200}};
    for (const Case &c : cases) {
        source.setDevicePixelType(c.deviceType);
        qor::SurfaceFrame f = source.frame();
        EXPECT_EQ(f.pixelType, c.deviceType);
        EXPECT_EQ(f.pitch, c.pitch);
        auto *app = static_cast<uint16_t *>(qorSurfacePtr());
        ASSERT_NE(app, nullptr);
        app[0] = red;
        source.blitToDevice();
        f = source.frame();
        const uint32_t expected = qor::pixelPack(c.deviceType, r, g, b);
        uint32_t shown = 0;
        std::memcpy(&shown, f.pixels, size_t(qor::pixelBytesPerPixel(c.deviceType)));
        EXPECT_EQ(shown, expected) << c.deviceType;
    }
}
