// Splash screens: while the runtime starts and loads the application binary, the application's splash image (from
// its configuration) is drawn into the app surface and kept for a minimum time. A queue shows the screens one after
// another on the loader thread; the front end's own splash display is told through the queue's progress hook when the
// queue has run to its end.
#pragma once

#include <cstdint>
#include <string>

// The hook through which the queue tells the front end that the splash phase is over. RendererShim::Register installs
// a fresh one.
class qorSplashProgress {
public:
    virtual ~qorSplashProgress() = default;
    // Tells the front end, leaves the queue's slot, applies a pending surface change and frees the hook.
    virtual void Finish() = 0;
};
class qorSplashProgress_platform final : public qorSplashProgress {
public:
    void Finish() override;
};

// The loader's four steps, and the module starts' hand-in of them (both media modules hand them in: the steps need
// neither; they are withdrawn when the last of the two stops).
void splashBegin();
void splashQueueApplicationScreen();
void splashUpdate();
void splashRunQueue();
void splashInstallSteps();
void splashWithdrawSteps(uint32_t stoppingModuleBit);

// Replaces the queue's hook (a replaced hook that has not finished is freed); null empties the slot.
void splashSetProgressHook(qorSplashProgress *hook);
// The hook in the slot, or null (tests).
qorSplashProgress *splashProgressHook();
// The splash-progress thread's step while a window change is pending: show the surface (applying the change) and
// draw the front screen again.
void splashRedraw();

// ---- the parts, for tests
struct SplashTimer {
    uint8_t started = 0;
    uint64_t start = 0;
    uint64_t minimum = 0;
    // A negative minimum counts as 0.
    void Init(int64_t minimumMs);
    void Start();
    bool Elapsed() const;
};

struct SplashBestMatch {
    std::string file;
    int32_t width = 0;
    int32_t height = 0;
    int64_t distance = -1; // -1: none yet
};
// Walks the three ';' lists in step and offers each whole triple (reporting the others) against the app size.
void splashParseTriples(const char *files, const char *widths, const char *heights, int32_t appWidth, int32_t appHeight,
                        SplashBestMatch *best);
// A width or height entry: a decimal number, else 0.
int32_t splashParseSize(const std::string &text);

struct SplashRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
};
// The rectangle of an image of the size on the app surface by SplashScreenScale and the two alignments (null: the
// default without a report; a name not in the list reports and takes the default).
SplashRect splashLayoutImage(const char *scale, const char *horizontal, const char *vertical, int32_t appWidth,
                             int32_t appHeight, int32_t imageWidth, int32_t imageHeight);

// The millisecond clock of the screens' timers (default qorTimerGetMs).
using SplashClock = int64_t (*)();
void splashSetClock(SplashClock clock);
// The reports go through the loader's error report; tests may see them here first (null: none).
using SplashReportSink = void (*)(const char *text);
void splashSetReportSink(SplashReportSink sink);
// Number of screens in the queue, and whether the first application screen was queued in this process.
int32_t splashQueueLength();
