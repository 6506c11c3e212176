// The splash-progress thread's redraw racing the loader thread's queue: pushes, updates, the run to the end and the
// hook's replacement, under the queue lock.
#include "win8/media/splash_screens.h"
#include "win8/media/splash_screens_testing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/media_fixture.h"

namespace {

std::atomic<int64_t> gNow{0};
int64_t clock() { return gNow.fetch_add(1); }

class SplashRace : public media_test::MediaFixture {
protected:
    Settings settings() const override {
        return {{"SplashScreenFile", "splash.jpg"},
                {"SplashScreenWidth", "0"},
                {"SplashScreenHeight", "0"},
                {"SplashScreenMinTime", "50"}};
    }
};

class NullHook final : public qorSplashProgress {
public:
    void Finish() override { delete this; }
};

TEST_F(SplashRace, RedrawsRaceTheQueueSafely) {
    packageFile("splash.jpg", fixture("pattern320.jpg"));
    splashSetClock(clock);
    for (int round = 0; round < 3; ++round) {
        splashResetForTesting();
        std::atomic<bool> done{false};
        std::thread progress([&] {
            while (!done.load()) {
                splashRedraw();
                splashSetProgressHook(new NullHook);
                std::this_thread::sleep_for(std::chrono::milliseconds(1)); // the progress thread polls, as it does
            }
        });
        splashQueueApplicationScreen();
        splashUpdate();
        splashRunQueue();
        done = true;
        progress.join();
        EXPECT_EQ(splashQueueLength(), 0);
    }
    splashResetForTesting();
    splashSetClock(nullptr);
}

} // namespace
