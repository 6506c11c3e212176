// Splash screens: the best match of the configured triples, the layout and its reports (byte for byte), the
// screen's timer on an injected clock, and the queue run on the loader's thread with and without a video player.
#include "win8/media/splash_screens.h"
#include "win8/media/splash_screens_testing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "core/device/device_core.h"
#include "support/media_fixture.h"

namespace {

// Holds copies of the report texts in the order they came. It is shared by the tests of this file,
// so SetUp empties it before each one.
std::vector<std::string> gReports;
void collect(const char *text) { gReports.emplace_back(text); }

std::atomic<int64_t> gNow{1000};
std::atomic<int64_t> gStep{0};
// Returns the time before the step is added: from 1000 with a step of 1, the reads give 1000,
// 1001, 1002. A step of 0 freezes time until a test stores a new value.
int64_t clock() { return gNow.fetch_add(gStep.load()); }

class SplashParts : public ::testing::Test {
protected:
    void SetUp() override {
        gReports.clear();
        splashSetReportSink(collect);
        gNow = 1000;
        gStep = 0;
        splashSetClock(clock);
    }
    // The sink and the clock are process-wide, so they are taken out again lest later tests report
    // into this file's vector or run on its time.
    void TearDown() override {
        splashSetReportSink(nullptr);
        splashSetClock(nullptr);
    }
};

struct MatchCase {
    const char *name;
    const char *files, *widths, *heights;
    int32_t appW, appH;
    const char *file;
    int32_t width, height;
    // The complete list expected, so an empty one also asserts that nothing was reported.
    std::vector<std::string> reports;
};

class BestMatch : public SplashParts, public ::testing::WithParamInterface<MatchCase> {};

TEST_P(BestMatch, ChoosesTheNearestWholeTriple) {
    const MatchCase &c = GetParam();
    SplashBestMatch best;
    splashParseTriples(c.files, c.widths, c.heights, c.appW, c.appH, &best);
    EXPECT_EQ(best.file, c.file);
    EXPECT_EQ(best.width, c.width);
    EXPECT_EQ(best.height, c.height);
    EXPECT_EQ(gReports, c.reports);
}

// In first_of_equals both widths are 68 away from 768 (768 - 700 and 836 - 768), so the earlier
// triple stays. In width_list_short the second file has no width: that triple is reported and
// passed over, and the first is still chosen. Sizes that are not plain decimal numbers count as 0
// without a report.
INSTANTIATE_TEST_SUITE_P(
    Triples, BestMatch,
    ::testing::Values(
        MatchCase{"nearest", "a.jpg;b.jpg", "480;768", "800;1024", 768, 1024, "b.jpg", 768, 1024, {}},
        MatchCase{"first_of_equals", "a.jpg;b.jpg", "700;836", "1024;1024", 768, 1024, "a.jpg", 700, 1024, {}},
        MatchCase{"width_list_short",
                  "a.jpg;b.jpg",
                  "480",
                  "800;1024",
                  768,
                  1024,
                  "a.jpg",
                  480,
                  800,
                  {"Mismatch in specified splash screen triple (file, width, height) = (b.jpg, , 1024).  Check your "
                   "ubr settings."}},
        MatchCase{"sizes_not_decimal", "s.jpg", "auto", "0x20", 100, 100, "s.jpg", 0, 0, {}}),
    [](const auto &info) { return std::string(info.param.name); });

struct LayoutCase {
    const char *name;
    const char *scale, *hor, *ver;
    int32_t appW, appH, imageW, imageH;
    SplashRect rect;
    std::vector<std::string> reports;
};

class Layout : public SplashParts, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(Layout, PlacesTheImageAndReportsWrongNames) {
    const LayoutCase &c = GetParam();
    const SplashRect r = splashLayoutImage(c.scale, c.hor, c.ver, c.appW, c.appH, c.imageW, c.imageH);
    EXPECT_EQ(r.x, c.rect.x);
    EXPECT_EQ(r.y, c.rect.y);
    EXPECT_EQ(r.width, c.rect.width);
    EXPECT_EQ(r.height, c.rect.height);
    EXPECT_EQ(gReports, c.reports);
}

// Centring halves the space left over: (800 - 200) / 2 = 300 and (480 - 100) / 2 = 190. For a 320
// by 240 image the two ratios are 2.5 and 2. Letter box takes the smaller, giving 640 by 480 at x
// 80; even zoom takes the larger, giving 800 by 600 at y -60, with the overhang cut equally above
// and below. Names match in any case, and null takes the default silently. An image without a size
// gives an empty rectangle.
INSTANTIATE_TEST_SUITE_P(
    Rules, Layout,
    ::testing::Values(
        LayoutCase{"defaults", nullptr, nullptr, nullptr, 800, 480, 200, 100, {300, 190, 200, 100}, {}},
        LayoutCase{"left_in_capitals", "none", "LEFT", "top", 800, 480, 200, 100, {0, 0, 200, 100}, {}},
        LayoutCase{"right_bottom", "None", "Right", "Bottom", 800, 480, 200, 100, {600, 380, 200, 100}, {}},
        LayoutCase{"letter_box", "letterBox", nullptr, nullptr, 800, 480, 320, 240, {80, 0, 640, 480}, {}},
        LayoutCase{"zoom_even", "zoomeven", nullptr, nullptr, 800, 480, 320, 240, {0, -60, 800, 600}, {}},
        LayoutCase{"zoom_stretch", "zoomStretch", nullptr, nullptr, 800, 480, 320, 240, {0, 0, 800, 480}, {}},
        LayoutCase{"centre_is_wrong",
                   "none",
                   "Centre",
                   "Middle",
                   800,
                   480,
                   200,
                   100,
                   {300, 190, 200, 100},
                   {"Wrong value: SplashScreenAlignmentHor=\"Centre\". Defaulting to aligment \"Center\""}},
        LayoutCase{"unknown_scale",
                   "stretch",
                   "Center",
                   "Up",
                   800,
                   480,
                   200,
                   100,
                   {300, 190, 200, 100},
                   {"Wrong value: SplashScreenScale=\"stretch\". Defaulting to scale \"none\"",
                    "Wrong value: SplashScreenAlignmentVer=\"Up\". Defaulting to aligment \"Middle\""}},
        LayoutCase{"no_image_size", "letterBox", nullptr, nullptr, 800, 480, 0, 0, {0, 0, 0, 0}, {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SplashParts, TheTimerCountsANegativeMinimumAsZero) {
    struct Case {
        int64_t minimum;
        int64_t notYet; // ms after the start when it is not elapsed (-1: none)
        int64_t elapsed;
    };
    // The limit is exclusive: with a minimum of 2000 the timer has not elapsed at 7000 but has at
    // 7001. Taken as it stands, -1 would already have elapsed at the start, since 0 is greater
    // than -1; counted as zero it needs one millisecond.
    for (const Case c : {Case{-1, 0, 1}, Case{0, 0, 1}, Case{2000, 2000, 2001}}) {
        SplashTimer t;
        t.Init(c.minimum);
        gNow = 5000;
        t.Start();
        // If this later start counted, the times checked below would lie before it and the timer
        // would not elapse.
        gNow = 9000;
        t.Start(); // only the first start counts
        gNow = 5000 + c.notYet;
        EXPECT_FALSE(t.Elapsed()) << c.minimum;
        gNow = 5000 + c.elapsed;
        EXPECT_TRUE(t.Elapsed()) << c.minimum;
    }
}

// The queue on the loader's thread, over the media devices.
class CountingHook final : public qorSplashProgress {
public:
    explicit CountingHook(int *finishes) : finishes_(finishes) {}
    // The hook destroys itself, so it must come from new and must not be used after this call. The
    // count goes through a pointer to the fixture's field, which outlives the hook.
    void Finish() override {
        ++*finishes_;
        delete this;
    }

private:
    int *finishes_;
};

class SplashQueueTest : public media_test::MediaFixture {
protected:
    Settings settings() const override {
        return {{"SplashScreenFile", "splash.jpg"},
                {"SplashScreenWidth", "0"},
                {"SplashScreenHeight", "0"},
                {"SplashScreenMinTime", "300"},
                {"SplashScreenBkG", "255"}};
    }
    // The base fixture comes first because the package file is written through it. The hook is
    // installed last, after the reset, so each test starts with an empty queue and a hook that has
    // not finished.
    void SetUp() override {
        MediaFixture::SetUp();
        packageFile("splash.jpg", fixture("flat_red.jpg"));
        splashResetForTesting();
        gNow = 1000;
        gStep = 1; // every read of the clock moves it on a millisecond
        splashSetClock(clock);
        splashSetProgressHook(new CountingHook(&finishes));
    }
    void TearDown() override {
        splashResetForTesting();
        splashSetClock(nullptr);
        // The quit flag is global; left set by the quit test, it would end the queue run of a
        // later test early.
        deviceCoreState().quitRequested.store(0);
        MediaFixture::TearDown();
    }
    int finishes = 0;
};

// Keeps the same settings, clock and hook, so the missing player is the only difference from the
// tests above.
class SplashWithoutPlayer : public SplashQueueTest {
    bool registerPlayer() const override { return false; }
};

TEST_F(SplashQueueTest, TheApplicationScreenShowsUntilItsMinimumThenTheHookFinishes) {
    splashQueueApplicationScreen();
    EXPECT_EQ(splashQueueLength(), 1);
    EXPECT_EQ(surfaceFrontEnd.presents, 1); // drawn at once: the still went through the video device
    const uint16_t *pixels = static_cast<const uint16_t *>(qorSurfacePtr());
    EXPECT_EQ(pixels[0], static_cast<uint16_t>(qorSurfaceConvertRGB(0, 255, 0))); // the background
    splashQueueApplicationScreen();                                               // only the first load queues it
    EXPECT_EQ(splashQueueLength(), 1);
    // Read straight from the variable, because a call of clock() would itself move the time on.
    // The run needs no real waiting: its own reads of the clock carry it past the 300 ms minimum.
    const int64_t before = gNow.load();
    splashRunQueue();
    EXPECT_GT(gNow.load() - before, 300);
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(splashQueueLength(), 0);
    // The hook deleted itself in Finish, so a pointer still kept here would dangle.
    EXPECT_EQ(splashProgressHook(), nullptr);
}

TEST_F(SplashQueueTest, AQuitEndsTheRunEarlyAndStillFinishesTheHook) {
    splashQueueApplicationScreen();
    gStep = 0; // the minimum never passes
    // Must be set before the run, which works on this same thread. With the clock frozen, the quit
    // is what lets the call return.
    deviceCoreState().quitRequested.store(1);
    splashRunQueue();
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(splashQueueLength(), 0);
}

// The absence of a player must not hold the loader up: nothing is presented, yet the run still
// empties the queue and finishes the hook once.
TEST_F(SplashWithoutPlayer, WithoutAVideoPlayerTheSplashStartsAndEndsImageless) {
    splashQueueApplicationScreen();
    EXPECT_EQ(surfaceFrontEnd.presents, 0);
    splashRunQueue();
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(splashQueueLength(), 0);
}

} // namespace
