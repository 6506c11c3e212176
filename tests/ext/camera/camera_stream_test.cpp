// The camera's frame buffer on one thread: frames only while streaming, the buffer kept for the same size and
// made again for another, frames converted in place, frames dropped whole, and the rotation each frame carries.
#include "ext/camera/camera_stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "core/memory/memory_system_alloc.h"
#include "support/camera_fixture.h"

namespace {

using camera_test::CameraFixture;
using camera_test::flatNv12;
using camera_test::pixelAt;

// Fixture for frames pushed and dispatched on the test's own thread. It leaves the stream stopped,
// so each test that wants frames calls qorCameraStart itself, and a test can still change the
// offered types before that call.
class CameraStream : public CameraFixture {
protected:
    void SetUp() override {
        CameraFixture::SetUp();
        camera_->setTypes({4098});
        // A failure here ends SetUp at once, and GoogleTest then skips the test body.
        ASSERT_TRUE(startExtension());
        watchFrames();
    }
    void TearDown() override {
        // The injector outlives the test that set it, and a failed ASSERT can leave a test before
        // its own reset. It is cleared before the base teardown, so that teardown runs with plain
        // allocation.
        qor::systemAllocSetFailureInjector(nullptr);
        CameraFixture::TearDown();
    }
    // System allocations of `bytes` bytes since the last call.
    static std::atomic<size_t> watchedSize;
    // Static, as is the watched size, because the injector lambda captures nothing and can reach
    // only static state.
    static std::atomic<int> allocations;
    // Counts through the failure injector, used here purely as an observer. Only requests of
    // exactly this size count, so a test passes the byte size of the frame buffer it expects, and
    // unrelated allocations of other sizes stay out of the count.
    static void countAllocationsOf(size_t bytes) {
        watchedSize = bytes;
        allocations = 0;
        qor::systemAllocSetFailureInjector([](size_t size) {
            if (size == watchedSize.load())
                ++allocations;
            // False lets the allocation go ahead; true would make it fail.
            return false;
        });
    }
};
std::atomic<size_t> CameraStream::watchedSize{0};
std::atomic<int> CameraStream::allocations{0};

TEST_F(CameraStream, FramesAreTakenOnlyWhileStreaming) {
    const auto frame = flatNv12(4, 2, 235, 128, 128);
    push(frame, 4, 2);
    dispatch();
    EXPECT_TRUE(seen().empty()) << "before the start";
    ASSERT_EQ(qorCameraStart(0, 0xABCD, 0), 0);
    push(frame, 4, 2);
    dispatch();
    ASSERT_EQ(seen().size(), 1u);
    // Column 3 of row 1 is the last pixel of the 4x2 frame, so the conversion must have reached
    // the end.
    EXPECT_EQ(pixelAt(seen()[0], 3, 1), 0xFFFF);
    ASSERT_EQ(qorCameraStop(), 0);
    push(frame, 4, 2);
    dispatch();
    EXPECT_EQ(seen().size(), 1u) << "after the stop";
    EXPECT_EQ(state().frame.data, nullptr);
    EXPECT_TRUE(camera::cameraStreamFrameFree());
}

TEST_F(CameraStream, TheSameSizeKeepsTheBufferAnotherSizeMakesItAgain) {
    ASSERT_EQ(qorCameraStart(0, 0xABCD, 0), 0);
    // A 4x2 RGB565 buffer takes 4 * 2 * 2 = 16 bytes.
    countAllocationsOf(4 * 2 * 2);
    push(flatNv12(4, 2, 16, 128, 128), 4, 2);
    dispatch();
    void *first = state().frame.data;
    EXPECT_EQ(allocations.load(), 1);
    push(flatNv12(4, 2, 235, 128, 128), 4, 2);
    dispatch();
    EXPECT_EQ(allocations.load(), 1) << "the same size reuses the buffer";
    EXPECT_EQ(state().frame.data, first);
    // Watches for 6 * 4 * 2 = 48 bytes and sets the count back to 0, so the 1 expected below is
    // the new buffer alone.
    countAllocationsOf(6 * 4 * 2);
    push(flatNv12(6, 4, 81, 90, 240), 6, 4);
    dispatch();
    EXPECT_EQ(allocations.load(), 1) << "a new size makes the buffer again";
    // The first two frames went through one buffer, yet black and white are both expected here.
    // The check relies on every seen frame keeping its own pixels.
    const auto frames = seen();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(pixelAt(frames[0], 0, 0), 0x0000);
    EXPECT_EQ(pixelAt(frames[1], 0, 0), 0xFFFF);
    EXPECT_EQ(frames[2].record.width, 6);
    EXPECT_EQ(frames[2].record.height, 4);
    // Two bytes per RGB565 pixel: 6 * 2 = 12.
    EXPECT_EQ(frames[2].record.pitch, 12);
    EXPECT_EQ(pixelAt(frames[2], 5, 3), 0xF800);
    EXPECT_EQ(frames[2].record.startArgument, 0) << "a buffer made again is reset";
}

TEST_F(CameraStream, AFailedAllocationDropsTheFrameAndFreesTheNext) {
    ASSERT_EQ(qorCameraStart(0, 0xABCD, 0), 0);
    // Every system allocation fails while the frame is pushed. The injector goes away again before
    // the dispatch, so only the push is affected.
    qor::systemAllocSetFailureInjector([](size_t) { return true; });
    push(flatNv12(4, 2, 16, 128, 128), 4, 2);
    qor::systemAllocSetFailureInjector(nullptr);
    dispatch();
    EXPECT_TRUE(seen().empty());
    // Only one frame may be in flight. A failed frame that kept its claim would cause the next
    // push to be dropped as well.
    EXPECT_TRUE(camera::cameraStreamFrameFree());
    push(flatNv12(4, 2, 16, 128, 128), 4, 2);
    dispatch();
    EXPECT_EQ(seen().size(), 1u);
}

TEST_F(CameraStream, DroppedFramesLeaveTheBufferFree) {
    ASSERT_EQ(qorCameraStart(0, 0xABCD, 0), 0);
    auto full = flatNv12(4, 3, 235, 128, 128); // 12 + 8 bytes
    // 19 bytes, one less than the 12 Y bytes and two chroma rows of 4 that a 4x3 frame needs.
    const std::vector<uint8_t> shortFrame(full.begin(), full.end() - 1);
    // Each entry spoils one thing and keeps the rest valid, so a drop can be put down to that one
    // value.
    const struct {
        const char *label;
        std::intptr_t address;
        int32_t length, width, height;
    } drops[] = {
        {"address 0 into a new buffer", 0, int32_t(full.size()), 4, 3},
        {"short", reinterpret_cast<std::intptr_t>(shortFrame.data()), int32_t(shortFrame.size()), 4, 3},
        {"negative length", reinterpret_cast<std::intptr_t>(full.data()), -1, 4, 3},
        {"no width", reinterpret_cast<std::intptr_t>(full.data()), int32_t(full.size()), 0, 3},
        {"negative height", reinterpret_cast<std::intptr_t>(full.data()), int32_t(full.size()), 4, -3},
    };
    // The stream is not restarted between cases. The free check in each pass and the good frame
    // after the loop show that no drop leaves the stream occupied.
    for (const auto &d : drops) {
        SCOPED_TRACE(d.label);
        // Called directly because push takes a vector, which cannot express address 0 or a
        // negative length. A dropped frame still answers S_OK, so the drop shows only in what is
        // dispatched.
        EXPECT_EQ(native_->OnFrame(d.address, d.length, d.width, d.height, 0, 0, 0, 0), S_OK);
        dispatch();
        EXPECT_TRUE(seen().empty());
        EXPECT_TRUE(camera::cameraStreamFrameFree());
    }
    push(full, 4, 3);
    dispatch();
    EXPECT_EQ(seen().size(), 1u);
}

TEST_F(CameraStream, AnAddressOfZeroConvertsTheBuffersYuvInPlace) {
    ASSERT_EQ(qorCameraStart(0, 0xABCD, 0), 0);
    // This frame makes the 16-byte buffer that the YUV bytes are then written into; before it
    // there is no buffer to convert in place.
    push(flatNv12(4, 2, 16, 128, 128), 4, 2);
    dispatch();
    ASSERT_EQ(seen().size(), 1u);
    // The front end's frame lies in the frame buffer (16 bytes for RGB565; NV12 takes 12 of them).
    const auto yuv = flatNv12(4, 2, 235, 128, 128);
    std::memcpy(state().frame.data, yuv.data(), yuv.size());
    EXPECT_EQ(native_->OnFrame(0, int32_t(yuv.size()), 4, 2, 0, 0, 0, 0), S_OK);
    dispatch();
    ASSERT_EQ(seen().size(), 2u);
    // Row 1 is the row to watch: the output of row 0 fills bytes 0 to 7, which held the Y bytes of
    // both rows, and row 1 itself lands on the chroma at bytes 8 to 11.
    for (int32_t x = 0; x < 4; ++x)
        EXPECT_EQ(pixelAt(seen()[1], x, 1), 0xFFFF);
    EXPECT_NE(state().scratch, nullptr);
}

// A 2x2 BGRA frame takes 16 bytes but its RGB565 buffer holds 8, so such a frame cannot lie in the
// buffer. Address 0 is therefore dropped for this type, although OnFrame answers S_OK.
TEST_F(CameraStream, PackedTypesAreNotConvertedInPlace) {
    camera_->setTypes({4099});
    ASSERT_EQ(qorCameraStart(0, 0xABCD, 0), 0);
    const std::vector<uint8_t> white(2 * 2 * 4, 0xFF);
    push(white, 2, 2);
    dispatch();
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(pixelAt(seen()[0], 1, 1), 0xFFFF);
    EXPECT_EQ(native_->OnFrame(0, int32_t(white.size()), 2, 2, 0, 0, 0, 0), S_OK);
    dispatch();
    EXPECT_EQ(seen().size(), 1u) << "the RGB565 buffer is smaller than a BGRA frame";
}

TEST_F(CameraStream, ANewTypeOfTheSameSizeMakesTheBufferAgain) {
    camera_->setTypes({4099});
    ASSERT_EQ(qorCameraStart(0, 4099, 0), 0);
    const std::vector<uint8_t> white(2 * 2 * 4, 0xFF);
    push(white, 2, 2);
    dispatch();
    ASSERT_EQ(seen().size(), 1u);
    // The requested type equals the offered one, so rows stay BGRA: 2 * 4 = 8 bytes.
    EXPECT_EQ(seen()[0].record.pitch, 8);
    // The front end stops by itself, without a stop from the application; the next start converts.
    bool stopped = false;
    // Going to the front end directly bypasses qorCameraStop, which would have cleared the buffer.
    // The next start thus meets the old buffer with the same width and height, and only the type
    // tells them apart.
    ASSERT_EQ(camera_->Stop(&stopped), S_OK);
    ASSERT_EQ(qorCameraStart(0, 0xABCD, 0), 0);
    push(white, 2, 2);
    dispatch();
    ASSERT_EQ(seen().size(), 2u);
    EXPECT_EQ(seen()[1].record.pixelType, QOR_CAMERA_PIXEL_ANY);
    EXPECT_EQ(seen()[1].record.pitch, 4) << "RGB565 rows, not the BGRA rows of the buffer before";
    EXPECT_EQ(pixelAt(seen()[1], 1, 1), 0xFFFF);
}

struct RotationCase {
    int32_t object, frame, expected;
};

// Expected is object minus frame, brought into 0 to 3 modulo 4: 0 - 90 = -90, and -90 + 92 = 2.
// The last pair differs by 4294967295, beyond 32 bits, and must still give 3.
const RotationCase kRotations[] = {{0, 0, 0},  {1, 0, 1}, {0, 1, 3},  {3, 1, 2}, {-1, 0, 3},
                                   {0, -1, 1}, {6, 0, 2}, {0, 90, 2}, {5, 9, 0}, {INT32_MAX, INT32_MIN, 3}};

TEST_F(CameraStream, EachFrameCarriesTheObjectsRotationLessTheFrames) {
    ASSERT_EQ(qorCameraStart(0, 0xABCD, 0), 0);
    const auto frame = flatNv12(2, 2, 16, 128, 128);
    for (const RotationCase &c : kRotations) {
        SCOPED_TRACE(std::to_string(c.object) + " " + std::to_string(c.frame));
        ASSERT_EQ(native_->SetRotation(c.object), S_OK);
        push(frame, 2, 2, 0, c.frame);
        // Each frame has to complete before the next push, or that push would be dropped and
        // back() would show the previous case.
        dispatch();
        EXPECT_EQ(seen().back().record.rotation, c.expected);
    }
    // The rotation belongs to the object that was given it.
    ASSERT_EQ(native_->SetRotation(1), S_OK);
    // A second native object feeds the same stream. It was given no rotation, so its frame carries
    // 0 although native_ now holds 1.
    auto other = rt::ComPtr<qor_native::qorCameraNative>::attach(new qor_native::qorCameraNative());
    EXPECT_EQ(other->OnFrame(reinterpret_cast<std::intptr_t>(frame.data()), int32_t(frame.size()), 2, 2, 0, 0, 0, 0),
              S_OK);
    dispatch();
    EXPECT_EQ(seen().back().record.rotation, 0);
}

// Calls the calculation directly, as object plus device minus frame modulo 4. For example, -7
// becomes -7 + 8 = 1, and 0 + 2 - (-3) = 5 becomes 1.
TEST(CameraRotation, DeviceRotationAddsAndEverySumFallsIn0To3) {
    const struct {
        int32_t object, device, frame, expected;
    } cases[] = {{0, 1, 0, 1}, {0, 3, 1, 2}, {2, 2, 0, 0}, {0, 0, 4, 0}, {-7, 0, 0, 1}, {0, 2, -3, 1}};
    for (const auto &c : cases)
        EXPECT_EQ(camera::cameraFrameRotation(c.object, c.device, c.frame), c.expected)
            << c.object << " " << c.device << " " << c.frame;
}

} // namespace
