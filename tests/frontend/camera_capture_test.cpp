// The front end's scripted camera capture: its answers per method, the bytes in a task-memory block, the status
// after a failure, and its log lines.
#include "frontend/camera_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/text.h"
#include "platform/rt/string.h"

namespace {

using frontend::CameraCapture;

// Receives one answer and owns its block. The capture allocates the block and the caller frees it,
// which the destructor does even when an assertion leaves the test early; freeing null does
// nothing. Don't copy a Bytes, or the same block would be freed twice.
struct Bytes {
    uint32_t length = 0;
    uint8_t *block = nullptr;
    bool captured = false;
    ~Bytes() { CoTaskMemFree(block); }
};

TEST(FrontEndCameraCapture, WithoutAnswersCapturesFailWithStatus0) {
    frontend::ServiceLog log;
    auto capture = rt::ComPtr<CameraCapture>::attach(new CameraCapture(&log));
    rt::HString path;
    // Starts as true, so false shows that the call wrote its answer.
    bool captured = true;
    EXPECT_EQ(capture->CaptureToFile(1, path.put(), &captured), S_OK);
    EXPECT_FALSE(captured);
    EXPECT_TRUE(path.empty());
    Bytes b;
    EXPECT_EQ(capture->CaptureToBytes(2, &b.length, &b.block, &b.captured), S_OK);
    EXPECT_FALSE(b.captured);
    int32_t status = -1;
    EXPECT_EQ(capture->GetStatus(&status), S_OK);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"capture CaptureToFile 1 -> false",
                                                     "capture CaptureToBytes 2 -> false", "capture GetStatus -> 0"}));
}

// Files and bytes have separate queues, and a queued failure goes into both. The file queue here
// is a.jpg, failure, é.jpg, and the last one repeats, which makes the fourth answer.
TEST(FrontEndCameraCapture, FilesBytesAndFailuresInTheirOrder) {
    auto capture = rt::ComPtr<CameraCapture>::attach(new CameraCapture());
    capture->queueFile("ram://a.jpg");
    capture->queueFailure(1);
    capture->queueFile("ram://\xC3\xA9.jpg");
    capture->queueBytes({});
    const struct {
        bool captured;
        std::u16string path;
    } files[] = {{true, u"ram://a.jpg"}, {false, u""}, {true, u"ram://\u00e9.jpg"}, {true, u"ram://\u00e9.jpg"}};
    for (const auto &f : files) {
        rt::HString path;
        // Starting from the opposite of the expected value catches a call that leaves the flag
        // unwritten.
        bool captured = !f.captured;
        EXPECT_EQ(capture->CaptureToFile(4, path.put(), &captured), S_OK);
        EXPECT_EQ(captured, f.captured);
        EXPECT_EQ(path.view(), f.path);
    }
    // The bytes queue: the failure, then no bytes (captured, a null block of length 0), repeating.
    for (bool want : {false, true, true}) {
        Bytes b;
        EXPECT_EQ(capture->CaptureToBytes(1, &b.length, &b.block, &b.captured), S_OK);
        EXPECT_EQ(b.captured, want);
        EXPECT_EQ(b.length, 0u);
        EXPECT_EQ(b.block, nullptr);
    }
    int32_t status = 0;
    EXPECT_EQ(capture->GetStatus(&status), S_OK);
    // The status is the number given with the failure, and the successful captures after it do not
    // reset it.
    EXPECT_EQ(status, 1);
}

TEST(FrontEndCameraCapture, BytesComeInATaskMemoryBlockOfTheirOwn) {
    auto capture = rt::ComPtr<CameraCapture>::attach(new CameraCapture());
    // The zero in the middle shows that the length is counted and not found by looking for a
    // terminator.
    const std::vector<uint8_t> picture = {1, 2, 3, 0, 255};
    capture->queueBytes(picture);
    Bytes first, second;
    EXPECT_EQ(capture->CaptureToBytes(1, &first.length, &first.block, &first.captured), S_OK);
    EXPECT_EQ(capture->CaptureToBytes(1, &second.length, &second.block, &second.captured), S_OK);
    ASSERT_TRUE(first.captured && second.captured);
    ASSERT_EQ(first.length, 5u);
    EXPECT_EQ(std::vector<uint8_t>(first.block, first.block + 5), picture);
    EXPECT_NE(first.block, second.block) << "each answer is the caller's to free";
    // The scripted failure takes the place of the next answer: the queued picture is still there,
    // but the call returns the error and reports nothing captured.
    capture->calls().failNext("CaptureToBytes", E_OUTOFMEMORY);
    Bytes failed;
    EXPECT_EQ(capture->CaptureToBytes(1, &failed.length, &failed.block, &failed.captured), E_OUTOFMEMORY);
    EXPECT_FALSE(failed.captured);
}

} // namespace
