// The splash queue and the application's splash screen: best match of the configured images for the app surface,
// the background, the layout, and the drawing through the video device's JPEG path.
#include "win8/media/splash_screens.h"
#include "win8/media/splash_screens_testing.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "core/api/api_clock.h"
#include "core/api/api_modules.h"
#include "core/api/api_table.h"
#include "core/config/config_settings.h"
#include "core/debug/debug_device.h"
#include "core/device/device_yield.h"
#include "core/loader/loader_app_binary.h"
#include "core/loader/loader_steps.h"
#include "core/memory/memory_system_alloc.h"
#include "core/shims/shim_front_end.h"
#include "core/text/str_format.h"
#include "core/threads/thread_critical_section.h"
#include "fs/file_handles.h"
#include "fs/file_path_entries.h"
#include "win8/media/jpeg_image.h"
#include "win8/media/video_device.h"
#include "win8/surface/surface_device.h"
#include "win8/surface/surface_renderer_bridge.h"

namespace {

constexpr int32_t kRunYieldMs = 10;
constexpr int32_t kBeginYieldMs = 1;
constexpr int32_t kKeyboardUpdateEntry = 511;
constexpr int kReportSize = 1024;

// Null means the default: now() falls back to the device timer, and report() goes only to the
// loader and the debugger.
std::atomic<SplashClock> gClock{nullptr};
std::atomic<SplashReportSink> gReportSink{nullptr};

int64_t now() {
    const SplashClock clock = gClock.load();
    return clock != nullptr ? clock() : qorTimerGetMs();
}

void report(const char *text) {
    if (SplashReportSink sink = gReportSink.load())
        sink(text);
    loaderReportError("%s", text);
    breakIntoDebugger();
}

// Compares without regard to ASCII case. The last test is true only when both strings ended
// together, so "left" matches "Left" but "Top" does not match "Topmost".
bool sameName(const char *a, const char *b) {
    for (; *a != 0 && *b != 0; ++a, ++b) {
        const char ca = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a - 'A' + 'a') : *a;
        const char cb = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b - 'A' + 'a') : *b;
        if (ca != cb)
            return false;
    }
    return *a == *b;
}

// One entry of the queue. The queue starts the timer when it first draws the screen, and the
// screen is finished once its minimum time has passed and no drawing of it is under way.
class qorISplashScreen {
public:
    virtual void Draw() = 0;
    virtual ~qorISplashScreen() = default;
    virtual bool IsFinished() const { return timer.Elapsed() && drawing == 0; }
    virtual void Update() {}

    SplashTimer timer;
    // The lock is recursive, so it does not stop the thread that is drawing from coming back into
    // the queue. This flag does: it keeps such a nested call from drawing the screen again or
    // removing it during its own Draw.
    uint8_t drawing = 0; // guarded by the queue lock
};

class qorSplashScreenApp final : public qorISplashScreen {
public:
    qorSplashScreenApp(std::string files, bool background, int32_t r, int32_t g, int32_t b)
        : fileList(std::move(files)), hasBackground(background ? 1 : 0), red(r), green(g), blue(b) {}
    void Draw() override;

    std::string fileList;
    int32_t hasBackground;
    int32_t red, green, blue;
};

// The front screen is the one on display; the others wait behind it. Where both locks are needed,
// the queue lock is taken before the surface lock, and new code must keep that order.
struct SplashQueue {
    CriticalSectionLock lock; // recursive; guards the list, each screen's drawing flag and the hook
    std::deque<std::unique_ptr<qorISplashScreen>> screens;
    qorSplashProgress *hook = nullptr;

    // The caller holds the queue lock and has checked that the list is not empty and the front is
    // not being drawn.
    void drawFront() {
        qorISplashScreen *front = screens.front().get();
        front->drawing = 1;
        // Has an effect on the first draw only, so redrawing after a window change does not
        // lengthen the minimum time.
        front->timer.Start();
        {
            // A waiting size change is applied before Draw, which chooses and lays out its image
            // by the current surface size. The surface lock is released again before the drawing
            // starts.
            CriticalSectionGuard surface(qor::surfaceLock());
            qor::surfaceApplyPendingChange();
        }
        front->Draw();
        front->drawing = 0;
    }
    void Push(std::unique_ptr<qorISplashScreen> screen) {
        CriticalSectionGuard guard(lock);
        screens.push_back(std::move(screen));
        // Only a screen that is alone in the list is drawn at once. One pushed behind another is
        // drawn by Advance when its turn comes.
        if (screens.size() == 1 && screens.front()->drawing == 0)
            drawFront();
    }
    void Advance() {
        CriticalSectionGuard guard(lock);
        // The last screen is never popped here, even when its time is over. It stays so that
        // splashRedraw can still show it, until Run clears the list.
        if (screens.size() <= 1)
            return;
        screens.pop_front();
        if (!screens.empty() && screens.front()->drawing == 0)
            drawFront();
    }
    void Update() {
        CriticalSectionGuard guard(lock);
        if (screens.empty())
            return;
        screens.front()->Update();
        // Advance takes the same lock again, which works only because the lock is recursive.
        if (screens.front()->IsFinished())
            Advance();
    }
    bool done() {
        CriticalSectionGuard guard(lock);
        // A list of two or more is not done even if its front has finished, since the next screen
        // still needs its time.
        return screens.empty() || (screens.size() == 1 && screens.front()->IsFinished());
    }
    // Blocks the calling thread until the last screen has had its minimum time or the application
    // is asked to quit. The queue lock is not held across the yield, so other threads can push or
    // redraw between passes.
    void Run() {
        for (;;) {
            Update();
            qorDeviceYield(kRunYieldMs);
            // Looked up on every pass, and skipped while the table has no such entry.
            if (void *entry = apiTableDefaultEntry(kKeyboardUpdateEntry))
                reinterpret_cast<int32_t (*)()>(entry)();
            if (done() || qorDeviceCheckQuitRequest() != 0)
                break;
        }
        qorSplashProgress *finishing = nullptr;
        {
            CriticalSectionGuard guard(lock);
            // The hook is taken out under the lock but finished outside it, so the call into the
            // front end does not hold up other users of the queue. With the field cleared, neither
            // splashSetProgressHook nor the unload cleanup can delete the object a second time.
            finishing = hook;
            hook = nullptr;
        }
        if (finishing != nullptr)
            finishing->Finish();
        // The screens go only after the hook has finished. Until then a redraw still finds the
        // last one; afterwards splashRedraw returns at once.
        CriticalSectionGuard guard(lock);
        screens.clear();
    }
};

// Made on first use and never freed: the splash-progress thread may still look at it while the library goes.
SplashQueue &queue() {
    static SplashQueue *q = new SplashQueue();
    return *q;
}

// At unload only the screens and the hook go; nothing is run.
struct UnloadCleanup {
    ~UnloadCleanup() {
        SplashQueue &q = queue();
        CriticalSectionGuard guard(q.lock);
        q.screens.clear();
        delete q.hook;
        q.hook = nullptr;
    }
} gUnloadCleanup;

// Set by the first call of splashQueueApplicationScreen, so later loads queue no splash of their
// own.
std::atomic<bool> gFirstLoadDone{false};
std::mutex gBegunMutex;
std::thread::id gBegunBy; // the loader thread whose run began the splash; guarded by gBegunMutex

// Builds the screen from the settings, or returns null when neither a file nor a background colour
// is configured.
std::unique_ptr<qorSplashScreenApp> createAppScreen() {
    bool background = false;
    int32_t colour[3] = {0, 0, 0};
    const ConfigSetting<ConfigInt, true> *parts[3] = {&qor::setting::SplashScreenBkR, &qor::setting::SplashScreenBkG,
                                                      &qor::setting::SplashScreenBkB};
    for (int i = 0; i < 3; ++i) {
        // The default goes in first, so one configured component is enough for a background. If
        // only the red one is set, green and blue keep their defaults.
        colour[i] = parts[i]->defaultValue;
        if (configFind(*parts[i], &colour[i]))
            background = true;
    }
    char files[kConfigStringSize] = "";
    const bool haveFiles = configFind(qor::setting::SplashScreenFile, files);
    if (!haveFiles && !background)
        return nullptr;
    auto screen =
        std::make_unique<qorSplashScreenApp>(haveFiles ? files : "", background, colour[0], colour[1], colour[2]);
    screen->timer.Init(configRead(qor::setting::SplashScreenMinTime));
    return screen;
}

// Fills the app surface with the background colour (2- or 4-byte pixels).
void fillBackground(int32_t r, int32_t g, int32_t b) {
    CriticalSectionGuard guard(qor::surfaceLock());
    auto *data = static_cast<uint8_t *>(qorSurfacePtr());
    const int32_t width = qorSurfaceGetInt(QOR_SURFACE_INT_WIDTH);
    const int32_t height = qorSurfaceGetInt(QOR_SURFACE_INT_HEIGHT);
    const int32_t pitch = qorSurfaceGetInt(QOR_SURFACE_INT_PITCH);
    // The shift binds tighter than the mask, so bits 4 to 6 of the pixel type give the bytes per
    // pixel: 0x20 gives 2.
    const int32_t bytes = qorSurfaceGetInt(QOR_SURFACE_INT_PIXEL_TYPE) >> 4 & 7;
    if (data == nullptr || width <= 0 || height <= 0 || pitch <= 0 || (bytes != 2 && bytes != 4))
        return;
    const uint32_t value = qorSurfaceConvertRGB(r, g, b);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t *row = data + static_cast<int64_t>(pitch) * y;
        // The second condition keeps a pixel from crossing the end of its row. With a width of
        // 100, a pitch of 150 and 2 bytes per pixel, 75 pixels are written.
        for (int32_t x = 0; x < width && (x + 1) * bytes <= pitch; ++x) {
            if (bytes == 2) {
                const uint16_t v16 = static_cast<uint16_t>(value);
                std::memcpy(row + 2 * x, &v16, 2);
            } else {
                std::memcpy(row + 4 * x, &value, 4);
            }
        }
    }
}

void blitToDevice() {
    CriticalSectionGuard guard(qor::surfaceLock());
    qor::surfaceBlitToDevice();
}

// Owns the file's bytes, which come from qorMallocOS and go back through qorFreeOS. It is passed
// by pointer or reference, as a copy would free the same bytes twice.
struct SplashImage {
    uint8_t *bytes = nullptr;
    int32_t size = 0;
    int32_t width = 0;
    int32_t height = 0;
    ~SplashImage() { qor::qorFreeOS(bytes); }
};

// Loads the chosen file whole. The size field is set only after a complete read, so 0 tells every
// failure: no file, an empty one, no memory or a short read.
void loadImage(const SplashBestMatch &best, SplashImage *image) {
    image->width = best.width;
    image->height = best.height;
    const int32_t handle = qorFileOpen(best.file.c_str(), "rb");
    if (handle == 0)
        return;
    const int32_t size = qorFileGetSize(handle);
    if (size > 0) {
        image->bytes = static_cast<uint8_t *>(qor::qorMallocOS(static_cast<size_t>(size), false));
        if (image->bytes != nullptr && qorFileRead(image->bytes, 1, size, handle) == size) {
            image->size = size;
        } else {
            qor::qorFreeOS(image->bytes);
            image->bytes = nullptr;
        }
    }
    qorFileClose(handle);
    if (image->size <= 0)
        return;
    // One zero without the other is reported, but loading goes on: the condition below then asks
    // the JPEG header for both values, replacing the configured one.
    if ((image->width == 0) != (image->height == 0))
        report("SplashScreenWidth should co-exist with SplashScreenHeight.");
    if (image->width == 0 || image->height == 0)
        jpegGetImageSize(image->bytes, static_cast<size_t>(image->size), &image->width, &image->height);
}

void drawImage(const SplashImage &image) {
    // An image without a size (no header to read it from) draws nothing: only the background shows.
    if (image.bytes == nullptr || image.width <= 0 || image.height <= 0)
        return;
    char scale[kConfigStringSize];
    char horizontal[kConfigStringSize];
    char vertical[kConfigStringSize];
    const bool haveScale = configFind(qor::setting::SplashScreenScale, scale);
    const bool haveHorizontal = configFind(qor::setting::SplashScreenAlignmentHor, horizontal);
    const bool haveVertical = configFind(qor::setting::SplashScreenAlignmentVer, vertical);
    // A setting that isn't configured is passed as null, which makes the layout use its default
    // without a report.
    const SplashRect rect = splashLayoutImage(
        haveScale ? scale : nullptr, haveHorizontal ? horizontal : nullptr, haveVertical ? vertical : nullptr,
        qorSurfaceGetInt(QOR_SURFACE_INT_WIDTH), qorSurfaceGetInt(QOR_SURFACE_INT_HEIGHT), image.width, image.height);
    qorVideoPlayFromBuffer(image.bytes, image.size, 0, rect.x, rect.y, rect.width, rect.height);
}

void beginStep() { splashBegin(); }
void queueStep() { splashQueueApplicationScreen(); }
void updateStep() { splashUpdate(); }
void runStep() { splashRunQueue(); }
// splashInstallSteps hands out the address of this table, so it must have static lifetime.
const LoaderSplashSteps kSteps{beginStep, queueStep, updateStep, runStep};

// The splash-progress thread's check: a window change waits to be applied.
bool windowChangePending() {
    CriticalSectionGuard guard(qor::surfaceLock());
    const qor::SurfaceState &s = qor::surfaceState();
    // A pending width or height alone is enough to count as a change.
    return s.changePending != 0 || s.pendingWindowWidth != 0 || s.pendingWindowHeight != 0;
}

} // namespace

void SplashTimer::Init(int64_t minimumMs) {
    started = 0;
    start = 0;
    // A negative minimum counts as 0, since the cast alone would turn it into an enormous wait.
    minimum = minimumMs < 0 ? 0 : static_cast<uint64_t>(minimumMs);
}

void SplashTimer::Start() {
    // Repeated starts keep the first time, which is what lets drawFront call this on every redraw.
    if (started != 0)
        return;
    started = 1;
    start = static_cast<uint64_t>(now());
}

// The comparison is strict: started at 5000 with a minimum of 2000, the timer is still running at
// 7000 and has elapsed at 7001.
bool SplashTimer::Elapsed() const { return static_cast<uint64_t>(now()) - start > minimum; }

// Accepts an optional sign followed by digits. Anything else, a space or a unit included, gives 0,
// which loadImage treats as a size to be read from the image.
int32_t splashParseSize(const std::string &text) {
    if (text.empty())
        return 0;
    size_t at = 0;
    bool negative = false;
    if (text[0] == '-' || text[0] == '+') {
        negative = text[0] == '-';
        at = 1;
    }
    if (at >= text.size())
        return 0;
    int64_t value = 0;
    for (; at < text.size(); ++at) {
        if (text[at] < '0' || text[at] > '9')
            return 0;
        value = value * 10 + (text[at] - '0');
        // Tested after every digit, so the 64-bit value cannot overflow however long the text is.
        // "2147483648" gives 0.
        if (value > INT32_MAX)
            return 0;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

// Walks three lists separated by semicolons in step and keeps the file whose size is nearest to
// the surface. For 1280x720 with sizes 800x480 and 1920x1080, the distances are 480 + 240 = 720
// and 640 + 360 = 1000, so the first file wins.
void splashParseTriples(const char *files, const char *widths, const char *heights, int32_t appWidth, int32_t appHeight,
                        SplashBestMatch *best) {
    // Returns the text up to the next semicolon and moves the caller's pointer past it. A null or
    // used-up list keeps giving empty entries.
    auto next = [](const char *&p) {
        std::string entry;
        if (p == nullptr)
            return entry;
        while (*p != 0 && *p != ';')
            entry.push_back(*p++);
        if (*p == ';')
            ++p;
        return entry;
    };
    const char *f = files;
    const char *w = widths;
    const char *h = heights;
    // The file list sets the number of rounds; widths and heights beyond it are ignored.
    while (f != nullptr && *f != 0) {
        const std::string file = next(f);
        const std::string width = next(w);
        const std::string height = next(h);
        // All three pointers have already moved on, so skipping an incomplete triple leaves the
        // later ones correctly paired.
        if (file.empty() || width.empty() || height.empty()) {
            char text[kReportSize];
            strFormatN(text, sizeof text,
                       "Mismatch in specified splash screen triple (file, width, height) = (%s, %s, %s).  Check "
                       "your ubr settings.",
                       file.c_str(), width.c_str(), height.c_str());
            report(text);
            continue;
        }
        const int32_t wv = splashParseSize(width);
        const int32_t hv = splashParseSize(height);
        // Worked out in 64 bits, because the difference of two 32-bit values may not fit in 32.
        const int64_t distance = std::llabs(int64_t(appWidth) - wv) + std::llabs(int64_t(appHeight) - hv);
        // A negative distance means nothing has been chosen yet. On a tie the earlier entry stays.
        if (best->distance < 0 || distance < best->distance) {
            best->file = file;
            best->width = wv;
            best->height = hv;
            best->distance = distance;
        }
    }
}

// Computes where the image goes on the surface. A 640x320 image on 1280x720 has ratios 2 and 2.25.
// letterBox takes the smaller, giving 1280x640 at y 40 when centred; zoomEven takes the larger,
// giving 1440x720 at x -80, so the sides fall outside the surface.
SplashRect splashLayoutImage(const char *scale, const char *horizontal, const char *vertical, int32_t appWidth,
                             int32_t appHeight, int32_t imageWidth, int32_t imageHeight) {
    SplashRect r;
    // Guards the two divisions below.
    if (imageWidth <= 0 || imageHeight <= 0)
        return r;
    char text[kReportSize];
    const auto &scaleSetting = qor::setting::SplashScreenScale;
    const char *mode = scale != nullptr ? scale : scaleSetting.defaultValue;
    if (!sameName(mode, "none") && !sameName(mode, "letterBox") && !sameName(mode, "zoomEven") &&
        !sameName(mode, "zoomStretch")) {
        strFormatN(text, sizeof text, "Wrong value: %s=\"%s\". Defaulting to scale \"%s\"", scaleSetting.key, mode,
                   scaleSetting.defaultValue);
        report(text);
        mode = scaleSetting.defaultValue;
    }
    int32_t w = imageWidth;
    int32_t h = imageHeight;
    const float rw = static_cast<float>(appWidth) / static_cast<float>(w);
    const float rh = static_cast<float>(appHeight) / static_cast<float>(h);
    float factor = 1.0f;
    if (sameName(mode, "letterBox")) {
        factor = rw < rh ? rw : rh;
    } else if (sameName(mode, "zoomEven")) {
        factor = rw > rh ? rw : rh;
    } else if (sameName(mode, "zoomStretch")) {
        // Stretching replaces the size itself and leaves the factor at 1, so the proportions of
        // the image are lost. With "none" both stay as they are.
        w = appWidth;
        h = appHeight;
    }
    r.width = static_cast<int32_t>(static_cast<float>(w) * factor);
    r.height = static_cast<int32_t>(static_cast<float>(h) * factor);
    // The middle position is each alignment's default.
    auto align = [&](const ConfigSetting<ConfigString, true> &setting, const char *value, const char *first,
                     const char *last, int32_t space, int32_t size) {
        const char *key = setting.key;
        const char *middle = setting.defaultValue;
        const char *name = value != nullptr ? value : middle;
        if (!sameName(name, first) && !sameName(name, middle) && !sameName(name, last)) {
            strFormatN(text, sizeof text, "Wrong value: %s=\"%s\". Defaulting to aligment \"%s\"", key, name, middle);
            report(text);
            name = middle;
        }
        if (sameName(name, first))
            return 0;
        // Negative when the image is larger than the space, which moves its start off the surface
        // and keeps its far edge aligned.
        if (sameName(name, last))
            return space - size;
        return space / 2 - size / 2;
    };
    r.x = align(qor::setting::SplashScreenAlignmentHor, horizontal, "Left", "Right", appWidth, r.width);
    r.y = align(qor::setting::SplashScreenAlignmentVer, vertical, "Top", "Bottom", appHeight, r.height);
    return r;
}

void qorSplashScreenApp::Draw() {
    if (fileList.empty())
        return;
    char widths[kConfigStringSize] = "";
    char heights[kConfigStringSize] = "";
    configFind(qor::setting::SplashScreenWidth, widths);
    configFind(qor::setting::SplashScreenHeight, heights);
    SplashBestMatch best;
    // The choice is made anew at each draw, so a redraw after a size change may pick a different
    // file.
    splashParseTriples(fileList.c_str(), widths, heights, qorSurfaceGetInt(QOR_SURFACE_INT_WIDTH),
                       qorSurfaceGetInt(QOR_SURFACE_INT_HEIGHT), &best);
    SplashImage image;
    if (best.distance >= 0)
        loadImage(best, &image);
    // loadImage gives no report when it can't read a file, so a missing one is detected here. A
    // file that exists but could not be loaded passes, and then drawImage draws nothing over the
    // background.
    if (best.distance < 0 || qorFileCheckExists(best.file.c_str()) == 0) {
        char text[kReportSize];
        strFormatN(text, sizeof text, "Splashscreen not found: %s.  Is this file included in your assets?",
                   best.file.c_str());
        report(text);
        return;
    }
    // Code 3 is kVideoFormatJpeg. Without JPEG support the background is not drawn either.
    if (qorVideoIsCodecSupported(3) == 0)
        return;
    if (hasBackground != 0) {
        fillBackground(red, green, blue);
        blitToDevice();
    } else if (loaderPendingGames().GetCount() == 0) {
        blitToDevice();
    }
    // Comes after the blit, so that the image lands on top of the background.
    drawImage(image);
}

void splashBegin() {
    // Returns before the thread is recorded, so a later call on the same thread can still begin
    // once there is a surface.
    if (qorDeviceCheckQuitRequest() != 0 || qorSurfacePtr() == nullptr)
        return;
    {
        // Held only for the test and the update; the yield and the start of the progress display
        // run without it.
        std::lock_guard<std::mutex> lock(gBegunMutex);
        if (gBegunBy == std::this_thread::get_id())
            return; // begun already in this run of the loader
        gBegunBy = std::this_thread::get_id();
    }
    qorDeviceYield(kBeginYieldMs);
    splashProgressStart();
    CriticalSectionGuard surface(qor::surfaceLock());
    qor::surfaceApplyPendingChange();
}

void splashQueueApplicationScreen() {
    // The exchange lets exactly one caller through. The chance is used up even if the settings
    // then give no screen.
    if (gFirstLoadDone.exchange(true))
        return;
    if (std::unique_ptr<qorSplashScreenApp> screen = createAppScreen())
        queue().Push(std::move(screen));
}

void splashUpdate() { queue().Update(); }
void splashRunQueue() { queue().Run(); }

void splashInstallSteps() {
    loaderSetSplashSteps(&kSteps);
    rendererSetSplashRedraw(splashRedraw, windowChangePending);
}

void splashWithdrawSteps(uint32_t stoppingModuleBit) {
    // The steps serve both the audio and the video module, so they stay while the other one is up.
    // When video stops, only audio is checked.
    const uint32_t other = (kModuleAudio | kModuleVideo) & ~stoppingModuleBit;
    if (deviceModuleIsUp(other))
        return;
    loaderSetSplashSteps(nullptr);
    rendererSetSplashRedraw(nullptr, nullptr);
}

// Takes ownership of the hook, which must come from new; null just removes the current one. The
// old hook is deleted without its Finish being called.
void splashSetProgressHook(qorSplashProgress *hook) {
    SplashQueue &q = queue();
    qorSplashProgress *old = nullptr;
    {
        CriticalSectionGuard guard(q.lock);
        old = q.hook;
        q.hook = hook;
    }
    // Deleted outside the lock, and not at all when the same object is installed again.
    if (old != nullptr && old != hook)
        delete old;
}

qorSplashProgress *splashProgressHook() {
    SplashQueue &q = queue();
    CriticalSectionGuard guard(q.lock);
    // The queue keeps ownership, so the caller must not delete what it gets.
    return q.hook;
}

void splashRedraw() {
    SplashQueue &q = queue();
    CriticalSectionGuard guard(q.lock);
    if (q.screens.empty())
        return;
    qorSurfaceShow();
    // If a draw is already running further up this thread's stack, it is left to complete instead
    // of being started again.
    if (q.screens.front()->drawing == 0)
        q.drawFront();
}

void qorSplashProgress_platform::Finish() {
    if (rt::ComPtr<IFrontEndRenderer> r = frontEndObject<IFrontEndRenderer>())
        r->OnSplashFinished();
    {
        SplashQueue &q = queue();
        CriticalSectionGuard guard(q.lock);
        // Run has already cleared the field before it calls this. The test serves direct calls and
        // leaves a hook installed in the meantime alone.
        if (q.hook == this)
            q.hook = nullptr;
    }
    {
        CriticalSectionGuard surface(qor::surfaceLock());
        qor::surfaceApplyPendingChange();
    }
    // Must stay the last statement: the object is gone afterwards, so neither this method nor its
    // caller may touch it again.
    delete this;
}

void splashSetClock(SplashClock clock) { gClock.store(clock); }
void splashSetReportSink(SplashReportSink sink) { gReportSink.store(sink); }

int32_t splashQueueLength() {
    SplashQueue &q = queue();
    CriticalSectionGuard guard(q.lock);
    return static_cast<int32_t>(q.screens.size());
}

// Puts back the state before the first load: no screens, no hook, and both the queueing and the
// beginning possible again. The test clock and the report sink stay installed.
void splashResetForTesting() {
    SplashQueue &q = queue();
    {
        CriticalSectionGuard guard(q.lock);
        q.screens.clear();
    }
    splashSetProgressHook(nullptr);
    gFirstLoadDone.store(false);
    std::lock_guard<std::mutex> lock(gBegunMutex);
    // A default id matches no running thread, so the next splashBegin isn't taken for a repeat.
    gBegunBy = std::thread::id();
}
