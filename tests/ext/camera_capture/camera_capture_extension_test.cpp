// The camera-capture extension: its formats, the path into the application's buffer, the bytes into a buffer
// record and its release, and what a failed capture reports.
#include "ext/camera_capture/camera_capture_extension.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory/memory_system_alloc.h"
#include "frontend/camera_capture.h"
#include "support/service_fixture.h"

namespace {

// Gives each test a fresh scripted capture object in the front-end slot, with no answer queued.
// Tests queue what the capture should return, call the C functions, then read the error code and
// the number of calls that got through.
class CameraCaptureTest : public service_test::ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        capture_ = rt::ComPtr<frontend::CameraCapture>::attach(new frontend::CameraCapture());
        ASSERT_TRUE(frontEndSlot<IFrontEndCameraCapture>().registerObject(capture_.get()));
        // Zeroed first, so an entry that the lookup leaves unfilled compares unequal to the
        // function expected there.
        void *members[QOR_CAMERA_CAPTURE_MEMBER_COUNT] = {};
        ASSERT_TRUE(lookUp("qorCameraCapture", members));
        EXPECT_EQ(members[QOR_CAMERA_CAPTURE_MEMBER_TO_FILE], reinterpret_cast<void *>(&qorCameraCaptureToFile));
        EXPECT_EQ(members[QOR_CAMERA_CAPTURE_MEMBER_RELEASE_BUFFER],
                  reinterpret_cast<void *>(&qorCameraCaptureReleaseBuffer));
    }
    void TearDown() override {
        qor::systemAllocSetFailureInjector(nullptr);
        // The slot is emptied while capture_ still holds the object and before the base fixture
        // goes down.
        frontEndSlot<IFrontEndCameraCapture>().unregister();
        ServiceFixture::TearDown();
    }
    // Adds both capture routes, so a count that stays the same means the front end was not reached
    // by either.
    int calls() { return capture_->calls().callCount("CaptureToFile") + capture_->calls().callCount("CaptureToBytes"); }

    // The test's own reference; attach takes over the one that new created.
    rt::ComPtr<frontend::CameraCapture> capture_;
};

TEST_F(CameraCaptureTest, FormatsOneTwoAndFourOnly) {
    // Queued once for three successful captures, since a queued answer repeats.
    capture_->queueBytes({1, 2, 3});
    for (int32_t format = 0; format <= 5; ++format) {
        SCOPED_TRACE(format);
        const bool supported = format == 1 || format == 2 || format == 4;
        EXPECT_EQ(qorCameraCaptureIsFormatSupported(format), supported);
        // Taken afresh in each pass, because calls from earlier formats, including those to a
        // file, stay in the total.
        const int before = calls();
        qorCameraCaptureBuffer *buffer = qorCameraCaptureToBuffer(format);
        EXPECT_EQ(buffer != nullptr, supported);
        EXPECT_EQ(qorCameraCaptureGetError(), supported ? 0 : kErrorBadParameter);
        EXPECT_EQ(calls(), before + (supported ? 1 : 0)) << "an unsupported format never reaches the front end";
        if (buffer != nullptr) {
            EXPECT_EQ(buffer->format, format);
            EXPECT_EQ(qorCameraCaptureReleaseBuffer(buffer), 0);
        }
        // No path is queued: a supported format reaches the front end, which answers false with status 0.
        char path[8];
        EXPECT_EQ(qorCameraCaptureToFile(path, sizeof path, format), 1);
        // The result is 1 in both cases, so only the error code separates a refused format from a
        // capture that gave no path.
        EXPECT_EQ(qorCameraCaptureGetError(), supported ? 0 : kErrorBadParameter);
    }
}

struct ToFileCase {
    const char *label;
    bool nullBuffer;
    int32_t length;
    const char *path;
    int32_t result;
    int32_t error;
    const char *written; // null: the buffer is left alone
};

const ToFileCase kToFile[] = {
    {"null buffer", true, 16, "a.jpg", 1, kErrorBadParameter, nullptr},
    {"length 0", false, 0, "a.jpg", 1, kErrorBadParameter, nullptr},
    {"negative length", false, -5, "a.jpg", 1, kErrorBadParameter, nullptr},
    {"length 1: only the terminator", false, 1, "a.jpg", 0, 0, ""},
    {"a path that fits", false, 16, "ram://pic.jpg", 0, 0, "ram://pic.jpg"},
    {"a long path is cut and still succeeds", false, 8, "ram://a/long/picture.jpg", 0, 0, "ram://a"},
    {"cut at a character boundary", false, 4, "ab\xC3\xA9z", 0, 0, "ab"},
};

class CameraCaptureToFile : public CameraCaptureTest, public ::testing::WithParamInterface<ToFileCase> {};

TEST_P(CameraCaptureToFile, WritesTheCutPath) {
    const ToFileCase &c = GetParam();
    // Queued for the refused cases too, so their failure comes from the arguments and not from a
    // lack of an answer.
    capture_->queueFile(c.path);
    // Larger than the longest length in the table, 16, so the byte just past the length can be
    // read. The fill of X shows whether it was touched.
    char buffer[32];
    std::memset(buffer, 'X', sizeof buffer);
    EXPECT_EQ(qorCameraCaptureToFile(c.nullBuffer ? nullptr : buffer, c.length, 2), c.result);
    EXPECT_EQ(qorCameraCaptureGetError(), c.error);
    if (c.written == nullptr) {
        // A refused call must leave the buffer alone and stop before the front end, or a picture
        // would be taken for nothing.
        EXPECT_EQ(buffer[0], 'X');
        EXPECT_EQ(calls(), 0);
    } else {
        EXPECT_STREQ(buffer, c.written);
        EXPECT_EQ(buffer[c.length], 'X') << "nothing beyond the length";
    }
}

// Names come from the index because the labels contain spaces and colons, which GoogleTest does
// not accept in test names.
INSTANTIATE_TEST_SUITE_P(Table, CameraCaptureToFile, ::testing::ValuesIn(kToFile),
                         [](const auto &info) { return "case" + std::to_string(info.index); });

TEST_F(CameraCaptureTest, ToBufferCarriesTheFormatAndTheExactBytes) {
    // The zero in the middle shows that the copy goes by length and does not end at a zero byte.
    const std::vector<uint8_t> bytes = {0xFF, 0xD8, 0x00, 0x7F, 0xFF, 0xD9};
    capture_->queueBytes(bytes);
    qorCameraCaptureBuffer *buffer = qorCameraCaptureToBuffer(4);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->format, 4);
    ASSERT_EQ(buffer->length, 6);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t *>(buffer->data), static_cast<uint8_t *>(buffer->data) + 6),
              bytes);
    EXPECT_EQ(qorCameraCaptureReleaseBuffer(buffer), 0);
    EXPECT_EQ(qorCameraCaptureGetError(), 0);
}

TEST_F(CameraCaptureTest, NoBytesStillGiveARecordThatCanBeReleased) {
    capture_->queueBytes({});
    qorCameraCaptureBuffer *buffer = qorCameraCaptureToBuffer(1);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->length, 0);
    // Release refuses a record whose data is null, so even an empty capture needs a real pointer
    // to be releasable.
    EXPECT_NE(buffer->data, nullptr);
    EXPECT_EQ(qorCameraCaptureReleaseBuffer(buffer), 0);
    EXPECT_EQ(qorCameraCaptureGetError(), 0);
}

TEST_F(CameraCaptureTest, AFailedAllocationGivesNullAndError8) {
    capture_->queueBytes({1, 2, 3, 4});
    // Fails the first allocation, then in the second pass the second one. A null result in both
    // passes means the capture needs at least two and gives up whichever fails.
    for (const int failAt : {0, 1}) {
        SCOPED_TRACE(failAt);
        // Static, so that the lambda can use it without a capture.
        static std::atomic<int> countdown;
        countdown = failAt;
        // fetch_sub returns the value before the subtraction. Starting from 1, the first
        // allocation sees 1 and passes, the second sees 0 and fails, and later ones see negative
        // values and pass.
        qor::systemAllocSetFailureInjector([](size_t) { return countdown.fetch_sub(1) == 0; });
        EXPECT_EQ(qorCameraCaptureToBuffer(2), nullptr);
        qor::systemAllocSetFailureInjector(nullptr);
        EXPECT_EQ(qorCameraCaptureGetError(), kErrorOutOfMemory);
    }
}

TEST_F(CameraCaptureTest, ReleasingNullOrARecordWithoutDataIsRefused) {
    EXPECT_EQ(qorCameraCaptureReleaseBuffer(nullptr), 1);
    EXPECT_EQ(qorCameraCaptureGetError(), kErrorBadParameter);
    // A local record, not one from a capture, so the refusal has to come before anything is freed.
    qorCameraCaptureBuffer empty{1, nullptr, 0};
    EXPECT_EQ(qorCameraCaptureReleaseBuffer(&empty), 1);
    EXPECT_EQ(qorCameraCaptureGetError(), kErrorBadParameter);
}

TEST_F(CameraCaptureTest, AFailedCaptureReportsStatus1Only) {
    // Only status 1 sets an error code. With 2 and 0 the capture fails just the same but the code
    // stays 0, so a caller has to test the result and not the error alone.
    const struct {
        int32_t status;
        int32_t error;
    } cases[] = {{1, QOR_CAMERA_CAPTURE_ERROR_FAILED}, {2, 0}, {0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        // A fresh object for each status: answers repeat once queued.
        frontEndSlot<IFrontEndCameraCapture>().unregister();
        capture_ = rt::ComPtr<frontend::CameraCapture>::attach(new frontend::CameraCapture());
        ASSERT_TRUE(frontEndSlot<IFrontEndCameraCapture>().registerObject(capture_.get()));
        capture_->queueFailure(c.status);
        char path[16];
        // Format 1 is supported and the buffer is valid, so the failure can come only from the
        // queued status.
        EXPECT_EQ(qorCameraCaptureToFile(path, sizeof path, 1), 1);
        EXPECT_EQ(qorCameraCaptureGetError(), c.error);
        // The one queued failure answers this second capture too.
        EXPECT_EQ(qorCameraCaptureToBuffer(1), nullptr);
        EXPECT_EQ(qorCameraCaptureGetError(), c.error);
    }
}

} // namespace
