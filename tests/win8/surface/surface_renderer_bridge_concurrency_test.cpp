#include "win8/surface/surface_renderer_bridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "bridge/renderer_classes.h"
#include "support/events_fixture.h"
#include "support/fake_renderer.h"
#include "win8/surface/surface_device.h"

using qor_native::RendererShim;
using testsupport::FakeRenderer;

// The front end unregisters while the application presents in a loop: every show either presents or finds
// no presenter, and nothing is used after it is gone (ThreadSanitizer and AddressSanitizer).
class RendererBridgeConcurrency : public events_test::EventsFixture {};

TEST_F(RendererBridgeConcurrency, UnregisterWhileTheApplicationPresents) {
    auto renderer = rt::ComPtr<FakeRenderer>::attach(new FakeRenderer());
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(RendererShim::registerObject(renderer.get()));
        ASSERT_EQ(qor::surfaceInit(), 0);
        std::atomic<bool> stop{false};
        std::thread app([&] {
            while (!stop.load()) {
                qorSurfaceInvalidateRegion(0, 0, 10, 10);
                qorSurfaceShow();
            }
        });
        std::thread frontEnd([&] {
            std::this_thread::sleep_for(std::chrono::microseconds(200 * (round % 5)));
            renderer->surfaceW = 640 + round;
            qor::surfaceFrontEndChanged();
            EXPECT_TRUE(RendererShim::unregisterObject());
        });
        frontEnd.join();
        stop = true;
        app.join();
        EXPECT_FALSE(rendererIsActive());
        qor::surfaceTerminate();
    }
}
