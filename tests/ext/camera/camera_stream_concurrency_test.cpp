// The camera's pipeline across threads: frames from front-end threads with one in flight, a stop from another
// thread while the frame's addressee is blocked, frames that come late or after the main, short frames, and the
// scripted camera's own frame thread against starts and stops.
#include "ext/camera/camera_stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "support/camera_fixture.h"
#include "support/thread_harness.h"

namespace {

using camera_test::CameraFixture;
using camera_test::flatNv12;
using camera_test::pixelAt;

// A frame callback that holds its first frame until released, recording every frame's first pixel.
struct Latch {
    std::atomic<bool> entered{false};
    std::atomic<bool> released{false};
    std::atomic<bool> holdFirst{true};
    std::vector<uint16_t> firstPixels; // written by the addressee only
};

int32_t heldCallback(void *payload, void *latch) {
    auto *l = static_cast<Latch *>(latch);
    const auto *record = static_cast<const qorCameraFrameData *>(payload);
    uint16_t p = 0;
    std::memcpy(&p, record->data, 2);
    l->firstPixels.push_back(p);
    if (l->holdFirst.exchange(false)) {
        l->entered = true;
        EXPECT_TRUE(waitUntil([l] { return l->released.load(); }, 20000));
    }
    return 0;
}

class CameraPipeline : public CameraFixture {
protected:
    void SetUp() override {
        CameraFixture::SetUp();
        camera_->setTypes({4098});
        ASSERT_TRUE(startExtension());
        ASSERT_EQ(qorCameraRegister(QOR_CAMERA_CALLBACK_FRAME, heldCallback, &latch_), 0);
        ASSERT_EQ(qorCameraStart(0, 0xABCD, 0), 0);
    }
    Latch latch_;
    const std::vector<uint8_t> black_ = flatNv12(4, 2, 16, 128, 128);
    const std::vector<uint8_t> white_ = flatNv12(4, 2, 235, 128, 128);
    const std::vector<uint8_t> red_ = flatNv12(4, 2, 81, 90, 240);
};

TEST_F(CameraPipeline, AFrameWhileTheCallbackRunsIsDroppedAndTheOneAfterIsTaken) {
    std::thread frontEnd([&] {
        push(black_, 4, 2);
        ASSERT_TRUE(waitUntil([&] { return latch_.entered.load(); }));
        push(white_, 4, 2); // the black frame is still out
        latch_.released = true;
        ASSERT_TRUE(waitUntil([] { return camera::cameraStreamFrameFree(); }));
        push(red_, 4, 2);
    });
    // The frame is taken before its event is queued, so yield until its callback has run: the black frame's,
    // held until the white frame has come and gone.
    ASSERT_TRUE(waitUntil([&] {
        dispatch();
        return !latch_.firstPixels.empty();
    }));
    frontEnd.join();
    dispatch();
    EXPECT_EQ(latch_.firstPixels, (std::vector<uint16_t>{0x0000, 0xF800}));
}

TEST_F(CameraPipeline, AStopFromAnotherThreadEndsWhileTheAddresseeIsBlockedAndTheCompletionResets) {
    push(black_, 4, 2);
    std::atomic<int32_t> stopResult{-1};
    std::thread other([&] {
        ASSERT_TRUE(waitUntil([&] { return latch_.entered.load(); }));
        stopResult = qorCameraStop();
        // The frame is still with the application: its buffer stays until the callback completes.
        EXPECT_NE(state().frame.data, nullptr);
        EXPECT_EQ(state().frame.width, 4);
        push(white_, 4, 2); // after the stop: dropped
        latch_.released = true;
    });
    dispatch();
    other.join();
    EXPECT_EQ(stopResult.load(), 0);
    EXPECT_TRUE(camera::cameraStreamFrameFree());
    EXPECT_EQ(state().frame.data, nullptr) << "the late completion reset the buffer";
    EXPECT_EQ(state().frame.width, 0);
    dispatch();
    EXPECT_EQ(latch_.firstPixels, (std::vector<uint16_t>{0x0000}));
}

TEST_F(CameraPipeline, AFrameAfterTheMainHasEndedDoesNotStallTheStream) {
    latch_.holdFirst = false;
    deviceCoreState().applicationMainRunning.store(0);
    std::thread frontEnd([&] { push(black_, 4, 2); });
    frontEnd.join();
    EXPECT_TRUE(camera::cameraStreamFrameFree()) << "the dropped event's completion ran";
    deviceCoreState().applicationMainRunning.store(1);
    dispatch();
    EXPECT_TRUE(latch_.firstPixels.empty());
    std::thread again([&] { push(white_, 4, 2); });
    again.join();
    dispatch();
    EXPECT_EQ(latch_.firstPixels, (std::vector<uint16_t>{0xFFFF}));
}

TEST_F(CameraPipeline, ShortFramesFromFrontEndThreadsAreNeverRead) {
    latch_.holdFirst = false;
    std::thread frontEnd([&] {
        for (size_t cut = 1; cut <= 6; ++cut) {
            // Exactly the bytes handed over, so that a read past them is caught by the address sanitizer.
            const std::vector<uint8_t> shortFrame(red_.begin(), red_.end() - static_cast<ptrdiff_t>(cut));
            push(shortFrame, 4, 2);
        }
        push(red_, 4, 2);
    });
    frontEnd.join();
    dispatch();
    EXPECT_EQ(latch_.firstPixels, (std::vector<uint16_t>{0xF800}));
}

TEST_F(CameraPipeline, TheCamerasOwnFrameThreadAgainstStartsAndStops) {
    latch_.holdFirst = false;
    camera_->attach(rt::ComPtr<__IqorCameraNativePublicNonVirtuals>(native_.get()));
    frontend::Camera::Frames frames;
    frames.layout = {4098, 8, 6, 0};
    frames.frames.push_back(frontend::cameraBars(frames.layout));
    frames.fps = 1000;
    camera_->setFrames(frames);
    ASSERT_EQ(qorCameraStop(), 0);
    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(qorCameraStart(0, 0xABCD, round), 0);
        const size_t before = latch_.firstPixels.size();
        ASSERT_TRUE(waitUntil([&] {
            dispatch();
            return latch_.firstPixels.size() >= before + 3;
        }));
        ASSERT_EQ(qorCameraStop(), 0);
        EXPECT_EQ(state().frame.data, nullptr);
    }
    const size_t after = latch_.firstPixels.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    dispatch();
    EXPECT_EQ(latch_.firstPixels.size(), after) << "no frame after the last stop";
    for (uint16_t p : latch_.firstPixels)
        EXPECT_EQ(p, 0xFFFF) << "the bars start with white";
    camera_->shutdown();
}

} // namespace
