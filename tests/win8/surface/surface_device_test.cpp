/*
 * Exercises the Windows 8 surface device through its public qorSurface calls and its internal
 * entry points, with a fake renderer in place of the real one. The fixture installs that fake and
 * an allocation failure hook, and a test then calls start() to bring the surface up at 480 x 800.
 * Drawing goes into the application surface, a show makes the fake blit to the device buffer, and
 * the fake's copy of that buffer is what the pixel checks read. Size changes take a longer path:
 * the test alters the fake, reports the change, and the next show applies it. File-level globals
 * carry results between the plain callback functions and the tests, so each test that uses them
 * sets them first.
 */
#include "win8/surface/surface_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "core/config/config_display_size.h"
#include "core/debug/debug_device.h"
#include "core/device/device_modules.h"
#include "core/memory/memory_system_alloc.h"
#include "support/events_fixture.h"
#include "win8/surface/surface_pixel_convert.h"

using namespace qor;

namespace {

// A renderer reporting a configurable panel; its present does what the presenter does: blit and keep a copy
// of the device buffer.
class FakeFrontEnd final : public SurfaceFrontEnd {
public:
    // The expected numbers in the tests follow from this default panel: a row is 480 * 4 = 1920
    // bytes in the device format 0x445 and 480 * 2 = 960 bytes in the default application format
    // 0x422.
    int32_t width = 480, height = 800, winW = 480, winH = 800, rot = 0;
    bool modeOk = true, active = true;
    // lastLock starts at -1, outside the lock values 0 to 4, so that a lock of 0 which was really
    // sent can be told from no lock at all.
    int presents = 0, wakes = 0, locks = 0, lastLock = -1, trims = 0;
    std::vector<uint8_t> shown;

    bool setMode(int32_t) override { return modeOk; }
    bool isActive() override { return active; }
    bool isGLMode() override { return false; }
    void beginUpdate() override {}
    void endUpdate() override {}
    int32_t surfaceWidth() override { return width; }
    int32_t surfaceHeight() override { return height; }
    int32_t windowWidth() override { return winW; }
    int32_t windowHeight() override { return winH; }
    int32_t rotation() override { return rot; }
    bool setOrientationLockOnUIThread(int32_t v) override {
        ++locks;
        lastLock = v;
        return true;
    }
    void present() override {
        ++presents;
        // The blit happens inside the present, so a show that skips the present also leaves shown
        // as it was.
        SurfaceBuffer d = surfaceBlitToDevice();
        const auto *p = static_cast<const uint8_t *>(d.data);
        // Copies pitch * height bytes, 1920 * 800 at the default size. Pixel (x, y) then lies at
        // byte y * pitch + x * 4, and the copy stays readable after the device buffer is replaced.
        shown.assign(p, p + size_t(d.pitch) * size_t(d.height));
    }
    void wakeApplication() override { ++wakes; }
    void trim() override { ++trims; }
};

// Number of coming allocations that must fail. A test sets it just before the call under test, so
// that no earlier allocation uses it up.
std::atomic<int> gFailAllocations{0};
// Returns true to make an allocation fail. With a count of 1, the first call sees 1, lowers it to
// 0 and fails the allocation; the next call stops at the load and lets it through. Testing the
// load first keeps idle calls from driving the counter below zero.
bool failNext(size_t) { return gFailAllocations.load() > 0 && gFailAllocations.fetch_sub(1) > 0; }

int32_t gErrorCode() { return qorSurfaceGetError(); }

// SetUp installs the fake but does not start the surface, so that tests can also check the state
// before a start. Tests that need a running surface call start() themselves.
class SurfaceTest : public events_test::EventsFixture {
protected:
    FakeFrontEnd fe;
    SurfaceFrontEnd *previous_ = nullptr;
    void SetUp() override {
        EventsFixture::SetUp();
        systemAllocSetFailureInjector(failNext);
        previous_ = surfaceGetFrontEnd();
        surfaceSetFrontEnd(&fe);
    }
    void TearDown() override {
        // The surface stops while the fake is still installed, and only then does the earlier
        // renderer come back. The fake is a member of the fixture, so its pointer must not stay
        // registered after the test. Some tests have already stopped the surface by now, so
        // stopping twice has to work.
        surfaceTerminate();
        surfaceSetFrontEnd(previous_);
        systemAllocSetFailureInjector(nullptr);
        // A count that a test did not use up would otherwise make allocations fail in the next
        // test that installs the hook.
        gFailAllocations = 0;
        EventsFixture::TearDown();
    }
    void start() {
        ASSERT_EQ(surfaceInit(), 0);
        // Reads the error once and drops it, so that a code left by an earlier failed call is not
        // taken for the result of the call under test.
        gErrorCode();
    }
    const SurfaceState &st() const { return surfaceState(); }
};

} // namespace

TEST_F(SurfaceTest, StartNeedsARendererAndItsMode) {
    surfaceSetFrontEnd(nullptr);
    EXPECT_EQ(surfaceInit(), 1);
    surfaceSetFrontEnd(&fe);
    fe.modeOk = false;
    EXPECT_EQ(surfaceInit(), 1);
    EXPECT_EQ(qorSurfacePtr(), nullptr); // not up: unavailable
    EXPECT_EQ(gErrorCode(), kErrorUnavailable);
    fe.modeOk = true;
    start();
    EXPECT_EQ(qorSurfaceGetInt(QOR_SURFACE_INT_DEVICE_WIDTH), 480);
    EXPECT_EQ(qorSurfaceGetInt(QOR_SURFACE_INT_DEVICE_HEIGHT), 800);
    EXPECT_EQ(qorSurfaceGetInt(QOR_SURFACE_INT_DEVICE_PIXEL_TYPE), 0x445);
    EXPECT_EQ(qorSurfaceGetInt(QOR_SURFACE_INT_DEVICE_PITCH), 1920);
    EXPECT_EQ(qorSurfaceGetInt(QOR_SURFACE_INT_PIXEL_TYPE), 0x422);
    EXPECT_EQ(qorSurfaceGetInt(QOR_SURFACE_INT_PITCH), 960);
    // The default application format has 2 bytes per pixel and the device format 4, so the
    // application must get a buffer of its own that the show converts from.
    EXPECT_NE(qorSurfacePtr(), st().deviceBuffer.data);
}

// One set-up call and its outcome. The first four fields are the arguments, followed by the return
// value and error code; the remaining fields are compared only when result is 0, which is why the
// rejected rows leave them at 0 or false.
struct SetupCase {
    int32_t type, pitch;
    bool callerBuffer;
    int32_t direction;
    int32_t result, error;
    int32_t width, height, appPitch;
    bool drawsIntoDevice;
    int32_t blitRotation;
};

class SurfaceSetup : public SurfaceTest, public ::testing::WithParamInterface<SetupCase> {};

TEST_P(SurfaceSetup, GivesTheSurfaceAndBuffer) {
    const SetupCase &c = GetParam();
    start();
    // 4 MiB is more than the largest caller buffer in the table needs: pitch 4096 with 480 rows
    // takes 1,966,080 bytes.
    std::vector<uint8_t> mine(4 << 20);
    // A copy rather than a reference, because a rejected set-up must leave the application surface
    // byte for byte as it was, including its data pointer and pitch.
    const SurfaceBuffer before = st().appSurface;
    EXPECT_EQ(qorSurfaceSetup(c.type, c.pitch, c.callerBuffer ? mine.data() : nullptr, c.direction), c.result);
    EXPECT_EQ(gErrorCode(), c.error);
    if (c.result != 0) {
        EXPECT_EQ(std::memcmp(&st().appSurface, &before, sizeof before), 0);
        return;
    }
    EXPECT_EQ(qorSurfaceGetInt(QOR_SURFACE_INT_WIDTH), c.width);
    EXPECT_EQ(qorSurfaceGetInt(QOR_SURFACE_INT_HEIGHT), c.height);
    EXPECT_EQ(qorSurfaceGetInt(QOR_SURFACE_INT_PITCH), c.appPitch);
    EXPECT_EQ(qorSurfaceGetInt(QOR_SURFACE_INT_PIXEL_TYPE), c.type);
    EXPECT_EQ(qorSurfaceGetInt(QOR_SURFACE_INT_BLIT_DIRECTION), c.direction);
    EXPECT_EQ(qorSurfacePtr() == st().deviceBuffer.data, c.drawsIntoDevice);
    if (c.callerBuffer) {
        EXPECT_EQ(qorSurfacePtr(), mine.data());
    }
    EXPECT_EQ(st().blitRotation, c.blitRotation);
    // The whole surface is writable (AddressSanitizer catches a short buffer).
    if (!c.callerBuffer)
        surfaceClear(0x5A);
    qorSurfaceSetup(0x422, 0, nullptr, 0); // let go of the caller's buffer before it dies
}

// Pitch 0 asks for the default: 800 * 2 = 1600 for 0x422 at direction 1, 800 * 3 = 2400 for 0x435
// at direction 3. Directions 1 and 3 swap width and height; direction 4 is accepted but blits
// unturned, like 0. For the 2-byte type 0x422 the least pitch is 480 * 2 = 960, so 958 is too
// short, and 961 is long enough but no whole number of pixels. Only 0x445, unturned and without a
// caller's buffer, draws straight into the device buffer; 0x847 has the same pitch but still gets
// its own.
INSTANTIATE_TEST_SUITE_P(Cases, SurfaceSetup,
                         ::testing::Values(SetupCase{0x445, 0, false, 0, 0, 0, 480, 800, 1920, true, 0},
                                           SetupCase{0x422, 0, false, 1, 0, 0, 800, 480, 1600, false, 1},
                                           SetupCase{0x422, 961, false, 0, 1, kErrorBadParameter, 0, 0, 0, false, 0},
                                           SetupCase{0x422, 958, false, 0, 1, kErrorBadParameter, 0, 0, 0, false, 0},
                                           SetupCase{0x422, 1024, false, 0, 0, 0, 480, 800, 1024, false, 0},
                                           SetupCase{0x999, 0, false, 0, 1, kErrorBadParameter, 0, 0, 0, false, 0},
                                           SetupCase{0x422, 0, false, 5, 1, kErrorBadParameter, 0, 0, 0, false, 0},
                                           SetupCase{0x422, 0, false, -1, 1, kErrorBadParameter, 0, 0, 0, false, 0},
                                           SetupCase{0x422, -2, false, 0, 1, kErrorBadParameter, 0, 0, 0, false, 0},
                                           SetupCase{0x445, 0, false, 4, 0, 0, 480, 800, 1920, true, 0},
                                           SetupCase{0x445, 0, false, 2, 0, 0, 480, 800, 1920, false, 2},
                                           SetupCase{0x435, 0, false, 3, 0, 0, 800, 480, 2400, false, 3},
                                           SetupCase{0x847, 0, false, 0, 0, 0, 480, 800, 1920, false, 0},
                                           SetupCase{0x422, 0, true, 0, 0, 0, 480, 800, 960, false, 0},
                                           SetupCase{0x445, 4096, true, 1, 0, 0, 800, 480, 4096, false, 1}));

TEST_F(SurfaceTest, EveryKnownTypeSetsUp) {
    start();
    // The pitch is worked out from pixelBytesPerPixel, so a new type needs only an entry in this
    // list. The clear then writes the whole surface, which exposes a buffer sized for fewer bytes
    // per pixel.
    for (int32_t type : {0x421, 0x422, 0x423, 0x426, 0x435, 0x444, 0x445, 0x447, 0x821, 0x822, 0x823, 0x826, 0x835,
                         0x844, 0x845, 0x847}) {
        ASSERT_EQ(qorSurfaceSetup(type, 0, nullptr, 0), 0) << type;
        EXPECT_EQ(qorSurfaceGetInt(QOR_SURFACE_INT_PITCH), 480 * pixelBytesPerPixel(type));
        surfaceClear(0x11);
    }
}

TEST_F(SurfaceTest, ShowConvertsTheWholeSurfaceIntoTheDeviceBuffer) {
    start();
    auto *app = static_cast<uint16_t *>(qorSurfacePtr());
    app[0] = 0xF800;   // (0, 0) red
    app[479] = 0x001F; // (479, 0) blue
    // No region was invalidated, so this show has to copy the whole surface, including the last
    // pixel of the row.
    EXPECT_EQ(qorSurfaceShow(), 0);
    ASSERT_EQ(fe.presents, 1);
    uint32_t px[2];
    std::memcpy(&px[0], &fe.shown[0], 4);
    std::memcpy(&px[1], &fe.shown[479 * 4], 4);
    // The 5 bits of red become the high bits of a byte, 0x1F << 3 = 0xF8, with the low bits left
    // at 0 and alpha set to 0xFF. A full channel therefore reads 0xF8 and not 0xFF; blue gives
    // 0xF8 in the lowest byte in the same way.
    EXPECT_EQ(px[0], 0xFFF80000u);
    EXPECT_EQ(px[1], 0xFF0000F8u);
    // Drawing straight into the device buffer: nothing is copied over it.
    ASSERT_EQ(qorSurfaceSetup(0x445, 0, nullptr, 0), 0);
    // The value must arrive bit for bit, top byte included, which shows that neither a conversion
    // nor a copy touched it.
    static_cast<uint32_t *>(qorSurfacePtr())[5] = 0x12345678;
    EXPECT_EQ(qorSurfaceShow(), 0);
    std::memcpy(&px[0], &fe.shown[5 * 4], 4);
    EXPECT_EQ(px[0], 0x12345678u);
}

TEST_F(SurfaceTest, DirtyRectangleLimitsTheCopy) {
    start();
    // The whole application surface turns white, yet only the rectangle marked next may reach the
    // device buffer. The pixels outside it still read 0 there.
    surfaceClear(0xFF);
    qorSurfaceInvalidateRegion(10, 20, 5, 5);
    EXPECT_EQ(qorSurfaceShow(), 0);
    auto pixel = [&](int x, int y) {
        uint32_t v;
        // 1920 is the device pitch at the default width, so this lookup holds only while the panel
        // is 480 wide. Pixel (10, 20) is at byte 20 * 1920 + 40 = 38440.
        std::memcpy(&v, &fe.shown[size_t(y) * 1920 + size_t(x) * 4], 4);
        return v;
    };
    EXPECT_EQ(pixel(10, 20), 0xFFF8FCF8u);
    EXPECT_EQ(pixel(14, 24), 0xFFF8FCF8u);
    // The right edge is exclusive: 10 + 5 = 15, so x = 14 is the last column copied.
    EXPECT_EQ(pixel(15, 24), 0u);
    EXPECT_EQ(pixel(9, 20), 0u);
    // An x0 of -1 means that no rectangle is pending, and a show in that state copies everything.
    EXPECT_EQ(st().x0, -1); // reset by the show
}

TEST_F(SurfaceTest, InvalidateRegionGrowsClampsAndTurnsAround) {
    start();
    struct Step {
        int32_t x, y, w, h;
        int32_t x0, y0, x1, y1;
    } steps[] = {
        {10, 10, 5, 5, 10, 10, 15, 15},        // first rectangle
        {0, 12, 2, 1, 0, 10, 15, 15},          // union
        {470, 790, 100, 100, 0, 10, 480, 800}, // clamped to 480 x 800
    };
    // The steps build on each other. The second rectangle spans 0 to 2 by 12 to 13, so it only
    // moves x0 down to 0; the third ends at 570 by 890 and is cut to 480 by 800.
    for (const Step &s : steps) {
        qorSurfaceInvalidateRegion(s.x, s.y, s.w, s.h);
        EXPECT_EQ(st().x0, s.x0);
        EXPECT_EQ(st().y0, s.y0);
        EXPECT_EQ(st().x1, s.x1);
        EXPECT_EQ(st().y1, s.y1);
    }
    // Clears the pending rectangle; without this the next one would be merged into the nearly
    // full-screen union.
    qorSurfaceShow();
    qorSurfaceInvalidateRegion(50, 60, -20, -30); // ends before start: turned around
    // 50 - 20 = 30 and 60 - 30 = 30 are the far ends, so start and end change places on both axes.
    EXPECT_EQ(std::make_tuple(st().x0, st().y0, st().x1, st().y1), std::make_tuple(30, 30, 50, 60));
    qorSurfaceShow();
    // Start plus width does not fit in 32 bits and would wrap to -32. Both ends must come out
    // clamped to 480 instead, an empty rectangle at the right edge.
    qorSurfaceInvalidateRegion(0x7FFFFFF0, 0, 0x7FFFFFF0, 1); // no overflow into a small rectangle
    EXPECT_EQ(std::make_tuple(st().x0, st().x1), std::make_tuple(480, 480));
}

namespace {
// Holds copies of the payloads, so the test can check them after the show that raised the callback
// has returned.
std::vector<qorSurfaceChangeInfo> gChanges;
int32_t onChanged(void *payload, void *) {
    gChanges.push_back(*static_cast<qorSurfaceChangeInfo *>(payload));
    return 0;
}
// What onBlit answers: nonzero tells the surface that the application has copied the pixels
// itself, 0 asks for the normal conversion.
int32_t gBlitResult = 0;
int gBlits = 0;
int32_t onBlit(void *payload, void *) {
    ++gBlits;
    const auto *info = static_cast<qorSurfaceBlitInfo *>(payload);
    // Holds only at the default width, so a test that resizes the panel cannot use this callback
    // unchanged.
    EXPECT_EQ(info->width, 480);
    return gBlitResult;
}
} // namespace

TEST_F(SurfaceTest, SizeChangeIsAppliedAtTheNextShowWhichSkipsTheFrame) {
    start();
    gChanges.clear();
    ASSERT_EQ(callbackRegisterInternal(kDeviceSurface, 3, kSurfaceCallbackChanged, onChanged, nullptr, false), 0);
    fe.width = 600;
    fe.height = 1024;
    // Reporting the change only wakes the application. The new size is taken over inside the
    // application's own show, so its buffer is not replaced while it may be drawing.
    surfaceFrontEndChanged();
    EXPECT_EQ(fe.wakes, 1);
    EXPECT_EQ(qorSurfaceGetInt(QOR_SURFACE_INT_DEVICE_WIDTH), 480); // not yet
    // A return of 1 with no present means the frame drawn at the old size was dropped. The
    // callback has run by then and already reports the new surface, with a pitch of 600 * 2 =
    // 1200.
    EXPECT_EQ(qorSurfaceShow(), 1);
    EXPECT_EQ(fe.presents, 0);
    ASSERT_EQ(gChanges.size(), 1u);
    EXPECT_EQ(gChanges[0].orientationChanged, 0);
    EXPECT_EQ(gChanges[0].width, 600);
    EXPECT_EQ(gChanges[0].height, 1024);
    EXPECT_EQ(gChanges[0].pitch, 1200);
    EXPECT_EQ(qorSurfaceGetInt(QOR_SURFACE_INT_DEVICE_WIDTH), 600);
    EXPECT_EQ(qorSurfaceGetInt(QOR_SURFACE_INT_DEVICE_PITCH), 2400);
    EXPECT_EQ(qorSurfaceGetInt(QOR_SURFACE_INT_DISPLAY_WIDTH), 600);
    EXPECT_EQ(qorSurfaceGetInt(QOR_SURFACE_INT_DISPLAY_HEIGHT), 1024);
    surfaceClear(0x22); // the new surface is whole (AddressSanitizer)
    EXPECT_EQ(qorSurfaceShow(), 0);
    EXPECT_EQ(fe.shown.size(), size_t(2400) * 1024);
    // A window-only or rotation-only change: no skipped frame, no callback.
    fe.rot = 90;
    fe.winW = 1024;
    surfaceFrontEndChanged();
    EXPECT_EQ(qorSurfaceShow(), 0);
    // The count stays at the one earlier size change, while the new rotation and window width are
    // still taken over by the show.
    EXPECT_EQ(gChanges.size(), 1u);
    EXPECT_EQ(st().rotation, 90);
    EXPECT_EQ(st().windowWidth, 1024);
    callbackUnregister(kDeviceSurface, 3, kSurfaceCallbackChanged, onChanged, nullptr);
}

TEST_F(SurfaceTest, BlitCallbackThatCopiesStopsTheConversionUnlessTurned) {
    start();
    gBlits = 0;
    ASSERT_EQ(callbackRegisterInternal(kDeviceSurface, 3, kSurfaceCallbackBlit, onBlit, nullptr, false), 0);
    surfaceClear(0xFF);
    gBlitResult = 1;
    qorSurfaceShow();
    EXPECT_EQ(gBlits, 1);
    // The device buffer was never written, so its first byte is still 0 although the application
    // surface is white.
    EXPECT_EQ(fe.shown[0], 0); // the application said it copied
    gBlitResult = 0;
    qorSurfaceShow();
    // The lowest byte of a converted white pixel, 0xFFF8FCF8, comes first in memory.
    EXPECT_EQ(fe.shown[0], 0xF8);
    callbackUnregister(kDeviceSurface, 3, kSurfaceCallbackBlit, onBlit, nullptr);
}

TEST_F(SurfaceTest, SavedBufferIsRestoredOnlyWhenItHoldsTheRows) {
    start();
    ASSERT_EQ(qorSurfaceSetup(0x422, 1024, nullptr, 0), 0); // owned, separate
    void *first = qorSurfacePtr();
    // A different pitch needs another block. The current one is kept aside rather than freed, and
    // asking for the earlier pitch again swaps the two, which the pointer checks below follow.
    ASSERT_EQ(qorSurfaceSetup(0x422, 2048, nullptr, 0), 0); // first is saved
    void *second = qorSurfacePtr();
    ASSERT_EQ(qorSurfaceSetup(0x422, 1024, nullptr, 0), 0); // brought back, the other saved
    EXPECT_EQ(qorSurfacePtr(), first);
    ASSERT_EQ(qorSurfaceSetup(0x422, 2048, nullptr, 0), 0);
    EXPECT_EQ(qorSurfacePtr(), second);
    // The device grows taller at the same width: the saved buffer has too few rows and must not return.
    fe.height = 1000;
    // At pitch 1024 the saved block holds 1024 * 800 = 819,200 bytes, while 1000 rows need
    // 1,024,000. Matching on pitch alone would hand out a block that is 200 rows short.
    surfaceFrontEndChanged();
    EXPECT_EQ(qorSurfaceShow(), 1); // set-up again at pitch 2048... with 1000 rows
    ASSERT_EQ(qorSurfaceSetup(0x422, 1024, nullptr, 0), 0);
    EXPECT_NE(qorSurfacePtr(), first);
    surfaceClear(0x33); // all 1000 rows writable
    EXPECT_EQ(qorSurfaceGetInt(QOR_SURFACE_INT_HEIGHT), 1000);
}

TEST_F(SurfaceTest, FailedAllocationsKeepThePreviousSurface) {
    start();
    ASSERT_EQ(qorSurfaceSetup(0x422, 1024, nullptr, 0), 0);
    void *owned = qorSurfacePtr();
    gFailAllocations = 1;
    // The set-up must get its memory before it changes any state. Pointer and pixel type are
    // therefore checked after the failure, and the clear proves that the old block is still
    // writable.
    EXPECT_EQ(qorSurfaceSetup(0x435, 0, nullptr, 0), 1);
    // The severity is looked at before gErrorCode(), and the peek must leave the error in place
    // for that read.
    EXPECT_EQ(errorPeek(kDeviceSurface).severity, kSeveritySevere);
    EXPECT_EQ(gErrorCode(), kErrorOutOfMemory);
    EXPECT_EQ(qorSurfacePtr(), owned);
    EXPECT_EQ(qorSurfaceGetInt(QOR_SURFACE_INT_PIXEL_TYPE), 0x422);
    surfaceClear(0x44);
    // The double buffer: a failed allocation leaves the app surface as it was.
    surfaceEnableDoubleBuffer(); // set-up 1058 at its default pitch
    owned = qorSurfacePtr();
    // With the double buffer on, 0x445 no longer draws into the device buffer, so this set-up
    // needs a block of its own and meets the injected failure.
    gFailAllocations = 1;
    EXPECT_EQ(qorSurfaceSetup(0x445, 0, nullptr, 0), 1);
    EXPECT_EQ(gErrorCode(), kErrorOutOfMemory);
    EXPECT_EQ(qorSurfacePtr(), owned);
    surfaceClear(0x45);
    // Teardown frees each block once (AddressSanitizer reports a double free).
}

TEST_F(SurfaceTest, DoubleBufferHasPixelsBeforeItIsUsed) {
    start();
    surfaceEnableDoubleBuffer();
    ASSERT_EQ(qorSurfaceSetup(0x445, 0, nullptr, 0), 0);
    void *p = qorSurfacePtr();
    ASSERT_NE(p, nullptr);
    // The same set-up without the double buffer would return the device buffer itself.
    EXPECT_NE(p, st().deviceBuffer.data);
    static_cast<uint32_t *>(p)[3] = 0xFFABCDEF;
    qorSurfaceShow();
    uint32_t v;
    // Byte 12 is pixel 3 of the first row at 4 bytes per pixel. Its arrival shows that the show
    // copies from the separate buffer.
    std::memcpy(&v, &fe.shown[12], 4);
    EXPECT_EQ(v, 0xFFABCDEFu);
    ASSERT_EQ(qorSurfaceSetup(0x445, 0, nullptr, 0), 0);
    EXPECT_EQ(qorSurfacePtr(), p); // reused
}

TEST_F(SurfaceTest, OrientationLockEntryNeedsAnActiveMode) {
    start();
    fe.active = false;
    // With an inactive mode the set fails with a return of 1 but records no error, and the stored
    // lock stays 0. A value out of range, such as 5 below, does record one.
    EXPECT_EQ(qorSurfaceSetInt(QOR_SURFACE_INT_ORIENTATION_LOCK, 2), 1);
    EXPECT_EQ(gErrorCode(), 0);
    EXPECT_EQ(qorSurfaceGetInt(QOR_SURFACE_INT_ORIENTATION_LOCK), 0);
    fe.active = true;
    EXPECT_EQ(qorSurfaceSetInt(QOR_SURFACE_INT_ORIENTATION_LOCK, 2), 0);
    EXPECT_EQ(fe.lastLock, 2);
    EXPECT_EQ(qorSurfaceGetInt(QOR_SURFACE_INT_ORIENTATION_LOCK), 2);
    EXPECT_EQ(qorSurfaceSetInt(QOR_SURFACE_INT_ORIENTATION_LOCK, 5), 1);
    EXPECT_EQ(gErrorCode(), kErrorBadParameter);
    // The display height can be read but not set, so writing it counts as a bad parameter.
    EXPECT_EQ(qorSurfaceSetInt(QOR_SURFACE_INT_DISPLAY_HEIGHT, 0), 1);
    EXPECT_EQ(gErrorCode(), kErrorBadParameter);
}

// Every row of the property list answers without an error, and every number without a row reads -1 with error 1.
TEST_F(SurfaceTest, EveryListedPropertyAnswersAndNoOther) {
    start();
    // Holds ids 0 to 31, the same range as the loop below; a property numbered 32 or higher needs
    // both enlarged.
    bool listed[32] = {};
// The included list expands each of its rows through these two macros, so here a row becomes a
// statement that marks its id. The expected set thus comes from the same list and needs no second
// copy.
#define QOR_SURFACE_INT(id, Name, source) listed[id] = true;
#define QOR_SURFACE_INT_UNNAMED(id, source) listed[id] = true;
#include "win8/surface/surface_property_list.h"
    for (int32_t property = 0; property < 32; ++property) {
        const int32_t value = qorSurfaceGetInt(property);
        // Read on every pass, even when the value looks right, so that an error from one property
        // is not blamed on the next.
        const int32_t error = gErrorCode();
        if (listed[property]) {
            EXPECT_EQ(error, 0) << property;
        } else {
            EXPECT_EQ(value, -1) << property;
            EXPECT_EQ(error, kErrorBadParameter) << property;
        }
    }
    EXPECT_EQ(qorSurfaceGetInt(-1), -1);
    EXPECT_EQ(gErrorCode(), kErrorBadParameter);
}

TEST_F(SurfaceTest, PropertiesAndDisplays) {
    start();
    EXPECT_EQ(qorSurfaceGetInt(QOR_SURFACE_INT_DISPLAY_COUNT), 1);
    EXPECT_EQ(qorSurfaceGetInt(16), -1);
    EXPECT_EQ(gErrorCode(), kErrorBadParameter);
    EXPECT_EQ(qorSurfaceSelectDisplay(0), 0);
    for (int32_t bad : {1, -1}) {
        // There is one display, so index 0 is the only one that can be selected.
        EXPECT_EQ(qorSurfaceSelectDisplay(bad), 1);
        EXPECT_EQ(gErrorCode(), kErrorBadParameter);
    }
    // The conversion follows the current application format: 0x422 packs full white into 16 bits
    // as 0xFFFF.
    EXPECT_EQ(qorSurfaceConvertRGB(255, 255, 255), 0xFFFFu);
    ASSERT_EQ(qorSurfaceSetup(0x845, 0, nullptr, 0), 0);
    // In 0x845 red sits in the lowest byte, so (1, 2, 3) reads 0x030201 under an alpha of 0xFF. In
    // the device format 0x445 red is in the third byte.
    EXPECT_EQ(qorSurfaceConvertRGB(1, 2, 3), 0xFF030201u);
}

TEST(SurfaceOrientationSetting, Values) {
    // Names match whatever their case. Numbers are read too, hexadecimal included, but "3" gives 0
    // although the name FixedPortrait gives 3. Unknown or empty text falls back to 0, free.
    struct Case {
        const char *text;
        int32_t value;
    } cases[] = {{"Free", 0}, {"portrait", 1}, {"LANDSCAPE", 2}, {"FixedPortrait", 3}, {"fixedlandscape", 4},
                 {"3", 0},    {"2", 2},        {"0x1", 1},       {"garbage", 0},       {"", 0}};
    for (const Case &c : cases)
        EXPECT_EQ(surfaceParseOrientationLock(c.text), c.value) << c.text;
}

TEST_F(SurfaceTest, TheInputViewFollowsSetUpSizeChangesAndTheStop) {
    auto same = [](SurfaceInputGeometry g, int32_t r, int32_t w, int32_t h) {
        return g.inputRotation == r && g.deviceRotation == 0 && g.deviceWidth == w && g.deviceHeight == h;
    };
    EXPECT_TRUE(same(surfaceGetInputGeometry(), 0, 0, 0));
    start();
    EXPECT_TRUE(same(surfaceGetInputGeometry(), 0, 480, 800));
    ASSERT_EQ(qorSurfaceSetup(0x422, 0, nullptr, 3), 0);
    // The view keeps the device's own 480 x 800 although the application surface is now 800 x 480;
    // only inputRotation tells of the turn.
    EXPECT_TRUE(same(surfaceGetInputGeometry(), 3, 480, 800));
    // A new size reaches the view when the application's next show applies it.
    fe.width = 600;
    fe.height = 400;
    surfaceFrontEndChanged();
    // Input must go on matching the old size until the show applies the new one.
    EXPECT_TRUE(same(surfaceGetInputGeometry(), 3, 480, 800));
    qorSurfaceShow();
    EXPECT_TRUE(same(surfaceGetInputGeometry(), 3, 600, 400));
    surfaceTerminate();
    EXPECT_TRUE(same(surfaceGetInputGeometry(), 0, 0, 0));
}

TEST_F(SurfaceTest, InputRotationFollowsTheBlitRotation) {
    EXPECT_EQ(surfaceGetInputRotation(), 0);
    start();
    // Pairs of blit direction and expected input rotation. Direction 4 maps to 0 because it blits
    // without a turn.
    const int32_t cases[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 0}};
    for (const auto &c : cases) {
        ASSERT_EQ(qorSurfaceSetup(0x422, 0, nullptr, c[0]), 0);
        EXPECT_EQ(surfaceGetInputRotation(), c[1]) << c[0];
    }
}

TEST_F(SurfaceTest, SettingsSendTheOrientationLockOnlyWithAnActiveMode) {
    start();
    fe.active = false;
    EXPECT_EQ(surfaceApplySettings(), 1);
    // This also shows that starting the surface sends no lock by itself.
    EXPECT_EQ(fe.locks, 0);
    fe.active = true;
    EXPECT_EQ(surfaceApplySettings(), 0);
    EXPECT_EQ(fe.locks, 1);
    EXPECT_EQ(fe.lastLock, 0); // no DispFixRot setting: free
    EXPECT_EQ(debugState().fontScale, 1);
}

namespace {

TEST_F(SurfaceTest, TheModulesRecordCarriesItsLoaderAndPauseSteps) {
    const DeviceModuleOps *ops = deviceModuleOps(kModuleSurface);
    ASSERT_NE(ops, nullptr);
    ASSERT_NE(ops->applySettings, nullptr);
    ASSERT_NE(ops->beforeMain, nullptr);
    ASSERT_NE(ops->beforeBinary, nullptr);
    ASSERT_NE(ops->suspend, nullptr);
    ASSERT_NE(ops->resetAfterResume, nullptr);
    // Starts through the module record instead of the fixture's start(), so the record's own entry
    // is tested. The start also publishes the device size, which stop() sets back to 0 x 0 at the
    // end.
    ASSERT_EQ(ops->start(), 0);
    int32_t w = 0, h = 0;
    displayDeviceSize(&w, &h);
    EXPECT_EQ(w, 480);
    EXPECT_EQ(h, 800);

    // Before the main: the application's surface is cleared to 0.
    ASSERT_EQ(qorSurfaceSetup(0x435, 0, nullptr, 1), 0);
    // Fills the surface with a nonzero byte first, as a new buffer might already be zero and hide
    // a clear that does nothing. Turned by direction 1 it has 480 rows of 2400 bytes.
    std::memset(qorSurfacePtr(), 0xAB, size_t(st().appSurface.pitch) * size_t(st().appSurface.height));
    ops->beforeMain();
    const auto *bytes = static_cast<const uint8_t *>(qorSurfacePtr());
    const size_t total = size_t(st().appSurface.pitch) * size_t(st().appSurface.height);
    EXPECT_EQ(std::count(bytes, bytes + total, 0), std::ptrdiff_t(total));

    // Before each binary: RGB565, default pitch, no buffer, no turn.
    ops->beforeBinary();
    EXPECT_EQ(qorSurfaceGetInt(QOR_SURFACE_INT_PIXEL_TYPE), 0x422);
    EXPECT_EQ(qorSurfaceGetInt(QOR_SURFACE_INT_BLIT_DIRECTION), 0);
    EXPECT_EQ(qorSurfaceGetInt(QOR_SURFACE_INT_WIDTH), 480);
    EXPECT_EQ(qorSurfaceGetInt(QOR_SURFACE_INT_PITCH), 960);

    // Around a pause: the presenter trims, and at the resume the whole surface counts as changed.
    ops->suspend();
    EXPECT_EQ(fe.trims, 1);
    // Leaves a small rectangle pending, 10 to 12 on both axes, so that the reset has to widen it
    // to the full 480 x 800.
    qorSurfaceInvalidateRegion(10, 10, 2, 2);
    ops->resetAfterResume();
    EXPECT_EQ(st().x0, 0);
    EXPECT_EQ(st().y0, 0);
    EXPECT_EQ(st().x1, 480);
    EXPECT_EQ(st().y1, 800);

    ops->stop();
    displayDeviceSize(&w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
}

} // namespace
