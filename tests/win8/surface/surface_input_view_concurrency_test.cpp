// An input thread reads the surface's input view while the application's thread keeps changing the device size
// and the blit direction: the reader never sees the width of one size with the height of the other, and takes no
// lock for it.
#include "win8/surface/surface_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/events_fixture.h"

using namespace qor;

namespace {

// The surface device's front end, with a size the test can change and the other answers fixed:
// always active, never in GL mode, rotation 0.
class ResizingFrontEnd final : public SurfaceFrontEnd {
public:
    // Two separate atomics, so a thread loading them one by one could meet a new width beside an
    // old height. The reader therefore goes through surfaceGetInputGeometry alone.
    std::atomic<int32_t> width{640}, height{480};
    bool setMode(int32_t) override { return true; }
    bool isActive() override { return true; }
    bool isGLMode() override { return false; }
    void beginUpdate() override {}
    void endUpdate() override {}
    int32_t surfaceWidth() override { return width.load(); }
    int32_t surfaceHeight() override { return height.load(); }
    int32_t windowWidth() override { return width.load(); }
    int32_t windowHeight() override { return height.load(); }
    int32_t rotation() override { return 0; }
    bool setOrientationLockOnUIThread(int32_t) override { return true; }
    void present() override {}
    void wakeApplication() override {}
};

class SurfaceInputView : public events_test::EventsFixture {};

TEST_F(SurfaceInputView, ReadersNeverSeeATornSize) {
    ResizingFrontEnd fe;
    SurfaceFrontEnd *previous = surfaceGetFrontEnd();
    surfaceSetFrontEnd(&fe);
    ASSERT_EQ(surfaceInit(), 0);
    std::atomic<bool> done{false};
    std::atomic<long> reads{0}, torn{0}, badRotation{0};
    std::thread reader([&] {
        while (!done.load()) {
            const SurfaceInputGeometry g = surfaceGetInputGeometry();
            // Only the two sizes the loop below sets count as whole; 320 x 480 or 640 x 200 would
            // be torn.
            const bool small = g.deviceWidth == 320 && g.deviceHeight == 200;
            const bool large = g.deviceWidth == 640 && g.deviceHeight == 480;
            if (!small && !large)
                ++torn;
            if (g.inputRotation < 0 || g.inputRotation > 3)
                ++badRotation;
            ++reads;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        const bool small = i % 2 == 0;
        fe.width = small ? 320 : 640;
        fe.height = small ? 200 : 480;
        surfaceFrontEndChanged();
        qorSurfaceShow();
        // i % 5 also passes 4, which is no quarter turn; the reader still expects a rotation from
        // 0 to 3.
        qorSurfaceSetup(0x422, 0, nullptr, i % 5);
    }
    // Without this wait the loop could end before the reader had run, and zero torn reads would
    // prove nothing.
    while (reads.load() < 1000)
        std::this_thread::yield();
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(badRotation.load(), 0);
    // The reader is joined by now, and the previous front end goes back before fe leaves scope.
    surfaceTerminate();
    surfaceSetFrontEnd(previous);
}

} // namespace
