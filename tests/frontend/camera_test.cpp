// The front end's scripted camera: its queued answers, its status, failures and throws, and the frames its own
// thread pushes (with the marks for the next frame) into a recording stand-in of the runtime's qorCameraNative.
#include "frontend/camera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "support/thread_harness.h"

namespace {

using frontend::Camera;

// Records what the camera pushes.
class RecordingNative final : public rt::RuntimeClass<RecordingNative, __IqorCameraNativePublicNonVirtuals> {
public:
    static std::u16string_view runtimeClassName() { return u"tests.RecordingNative"; }
    struct Frame {
        // Set when the frame came with a null address; bytes is then empty while length still
        // holds what was announced.
        bool address0;
        int32_t length, width, height, stride;
        std::vector<uint8_t> bytes;
    };
    // Copies the pixels during the call, so a test can compare them later without relying on the
    // camera's buffer. The frame is added under the lock because the camera's own thread pushes
    // while the test thread polls.
    HRESULT OnFrame(std::intptr_t address, std::int32_t length, std::int32_t width, std::int32_t height,
                    std::int32_t stride, std::int32_t, std::int32_t, std::int32_t) override {
        Frame f{address == 0, length, width, height, stride, {}};
        if (address != 0)
            f.bytes.assign(reinterpret_cast<const uint8_t *>(address),
                           reinterpret_cast<const uint8_t *>(address) + length);
        std::lock_guard lock(mutex_);
        frames_.push_back(std::move(f));
        return S_OK;
    }
    // Notices of all three kinds go into one list as text, which lets a test check their order
    // relative to each other.
    HRESULT OnStopped() override {
        std::lock_guard lock(mutex_);
        notices_.push_back("stopped");
        return S_OK;
    }
    HRESULT SetError(std::int32_t code) override {
        std::lock_guard lock(mutex_);
        notices_.push_back("error " + std::to_string(code));
        return S_OK;
    }
    HRESULT SetRotation(std::int32_t turns) override {
        std::lock_guard lock(mutex_);
        notices_.push_back("rotation " + std::to_string(turns));
        return S_OK;
    }
    // Hands out a copy made under the lock, so the caller can index it while more frames arrive.
    std::vector<Frame> frames() {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    std::vector<std::string> notices() {
        std::lock_guard lock(mutex_);
        return notices_;
    }

private:
    std::mutex mutex_;
    std::vector<Frame> frames_;
    std::vector<std::string> notices_;
};

// Gives each test a fresh camera that writes to log_ and pushes into native_. The fixture keeps
// its own pointer to the recorder so that tests can read back what arrived.
class FrontEndCamera : public ::testing::Test {
protected:
    void SetUp() override {
        camera_ = rt::ComPtr<Camera>::attach(new Camera(&log_));
        native_ = rt::ComPtr<RecordingNative>::attach(new RecordingNative());
        camera_->attach(rt::ComPtr<__IqorCameraNativePublicNonVirtuals>(native_.get()));
    }
    // Runs for every test, including one that has already shut the camera down itself, so shutdown
    // has to bear a second call.
    void TearDown() override { camera_->shutdown(); }

    // Property 1 is the status. Starting from -1 keeps an answer that was not filled in from
    // passing as 0.
    int32_t status() {
        int32_t v = -1;
        EXPECT_EQ(camera_->GetProperty(1, &v), S_OK);
        return v;
    }
    // Returns the camera's yes or no and expects the HRESULT to be S_OK, so a test of a failing or
    // throwing call goes to the camera directly.
    bool start(int32_t type = 4098) {
        bool started = false;
        EXPECT_EQ(camera_->Start(0, type, 1, &started), S_OK);
        return started;
    }
    bool stop() {
        bool stopped = false;
        EXPECT_EQ(camera_->Stop(&stopped), S_OK);
        return stopped;
    }
    // Sets up one 4x2 NV12 picture of 12 bytes to be pushed count times. At 1000 frames a second
    // the stream lasts only milliseconds. The tests call this before start().
    void streamBars(int32_t count) {
        Camera::Frames frames;
        frames.layout = {4098, 4, 2, 0};
        frames.frames.push_back(frontend::cameraBars(frames.layout));
        frames.count = count;
        frames.fps = 1000;
        camera_->setFrames(frames);
    }

    // Declared before camera_, so it is destroyed after the fixture's pointer to the camera, which
    // was given the log's address.
    frontend::ServiceLog log_;
    rt::ComPtr<Camera> camera_;
    rt::ComPtr<RecordingNative> native_;
};

TEST_F(FrontEndCamera, AnswersQueueAndTheLastRepeats) {
    camera_->queueStart(false);
    camera_->queueStart(true);
    EXPECT_FALSE(start());
    EXPECT_TRUE(start());
    // The queue is used up by now; the last answer, true, stands for further calls.
    EXPECT_TRUE(start());
    camera_->queueProperty(7, 1);
    camera_->queueProperty(7, 2);
    int32_t v = 0;
    EXPECT_EQ(camera_->GetProperty(7, &v), S_OK);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(camera_->GetProperty(7, &v), S_OK);
    EXPECT_EQ(v, 2);
    // The third read finds no new answer queued and gets 2 again.
    EXPECT_EQ(camera_->GetProperty(7, &v), S_OK);
    EXPECT_EQ(v, 2);
    bool accepted = false;
    // With no answers queued for it, property 8 accepts the value and stores it.
    EXPECT_EQ(camera_->SetProperty(8, 44, &accepted), S_OK);
    EXPECT_TRUE(accepted);
    EXPECT_EQ(camera_->GetProperty(8, &v), S_OK);
    EXPECT_EQ(v, 44) << "a property without answers reads what was set";
    const std::vector<std::string> lines = log_.lines();
    ASSERT_GE(lines.size(), 3u);
    // A log line holds the call's arguments and then its answer, so the refused start is told
    // apart from the accepted one that follows.
    EXPECT_EQ(lines[0], "camera Start 0 4098 1 -> false");
    EXPECT_EQ(lines[1], "camera Start 0 4098 1 -> true");
}

TEST_F(FrontEndCamera, TheStatusFollowsTheStreamUnlessScripted) {
    EXPECT_EQ(status(), 0);
    EXPECT_TRUE(start());
    EXPECT_EQ(status(), 1);
    camera_->queueStop(false);
    camera_->queueStop(true);
    // The call succeeds as a call, but the scripted answer is no, and the status must not change
    // on it.
    EXPECT_FALSE(stop());
    EXPECT_EQ(status(), 1) << "a refused stop keeps streaming";
    EXPECT_TRUE(stop());
    EXPECT_EQ(status(), 0);
    // The stream is stopped, so the status would be 0 by itself; the scripted 3 takes its place.
    camera_->queueStatus(3);
    EXPECT_EQ(status(), 3);
}

TEST_F(FrontEndCamera, TypesAnswerIsPixelTypeSupported) {
    camera_->setTypes({4098, 1058});
    for (const auto &[type, want] : std::vector<std::pair<int32_t, bool>>{{4098, true}, {1058, true}, {4099, false}}) {
        // Starts as the opposite of the expected answer, so a call that leaves it untouched fails
        // the check.
        bool supported = !want;
        EXPECT_EQ(camera_->IsPixelTypeSupported(type, &supported), S_OK);
        EXPECT_EQ(supported, want) << type;
    }
}

TEST_F(FrontEndCamera, ScriptedFailuresAndThrowsTakeOneCallEach) {
    // Scripted failures are keyed by method name, so the one for Start and the one for Stop wait
    // independently for their own next call.
    camera_->calls().failNext("Start", E_ACCESSDENIED);
    camera_->calls().throwNext("Stop");
    bool started = true;
    EXPECT_EQ(camera_->Start(0, 4098, 0, &started), E_ACCESSDENIED);
    EXPECT_TRUE(start()) << "only the next call fails";
    bool stopped = false;
    EXPECT_THROW(camera_->Stop(&stopped), frontend::ScriptedThrow);
    EXPECT_TRUE(stop());
    // The failed Start counts as well as the one that worked.
    EXPECT_EQ(camera_->calls().callCount("Start"), 2);
    const std::vector<std::string> lines = log_.lines();
    EXPECT_EQ(lines[0], "camera Start 0 4098 0 -> 0x80070005");
    EXPECT_EQ(lines[2], "camera Stop -> throws");
}

TEST_F(FrontEndCamera, FramesFollowAStartUntilTheirCount) {
    streamBars(3);
    EXPECT_TRUE(start());
    // Frames come from the camera's own thread, so the test has to wait for them instead of
    // reading the list straight after the start.
    ASSERT_TRUE(waitUntil([&] { return native_->frames().size() == 3; }));
    const auto frames = native_->frames();
    const auto bars = frontend::cameraBars({4098, 4, 2, 0});
    for (const auto &f : frames) {
        EXPECT_EQ(f.width, 4);
        EXPECT_EQ(f.height, 2);
        // The layout gave stride 0, yet the native side is told the real row length, 4. The length
        // is 4 * 2 bytes of Y plus one chroma row of 4, which makes 12.
        EXPECT_EQ(f.stride, 4);
        EXPECT_EQ(f.length, 12);
        EXPECT_EQ(f.bytes, bars);
    }
    EXPECT_TRUE(stop());
    // The frames are counted again after the stop and the shutdown, so any pushed beyond the
    // scripted three by then would show.
    camera_->shutdown();
    EXPECT_EQ(native_->frames().size(), 3u);
    const auto lines = log_.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "camera OnFrame NV12 4x2 stride=4 length=12 -> ok"), 3);
}

TEST_F(FrontEndCamera, MarksApplyToTheNextFrames) {
    // Marks are given before the stream starts and do not spread over separate frames: all three
    // land on the first one.
    camera_->markNextFrame(Camera::Mark::Short);
    camera_->markNextFrame(Camera::Mark::Address0);
    camera_->markNextFrame(Camera::Mark::Late);
    streamBars(4);
    EXPECT_TRUE(start());
    // Four frames are scripted, but the marked one is held back, so only three can arrive while
    // the stream runs.
    ASSERT_TRUE(waitUntil([&] { return native_->frames().size() == 3; }));
    const auto before = native_->frames();
    // The first frame takes the short, address-0 and late marks together: it is held back.
    EXPECT_FALSE(before[0].address0);
    // This is the second frame of the script, the first to arrive, and it carries its full 12
    // bytes and a real address.
    EXPECT_EQ(before[0].length, 12);
    EXPECT_TRUE(stop());
    ASSERT_TRUE(waitUntil([&] { return native_->frames().size() == 4; }));
    const auto after = native_->frames();
    EXPECT_TRUE(after[3].address0) << "the held frame comes after the stop";
    // The short mark takes one byte off the announced length, 12 - 1 = 11, and it is still
    // reported although the address is null.
    EXPECT_EQ(after[3].length, 11);
}

TEST_F(FrontEndCamera, PushesReachTheNativeInterfaceAndTheLog) {
    // These pushes need no running stream; each one calls the native interface and returns its
    // result.
    EXPECT_EQ(camera_->pushRotation(1), S_OK);
    EXPECT_EQ(camera_->pushError(9), S_OK);
    EXPECT_EQ(camera_->pushStopped(), S_OK);
    EXPECT_EQ(native_->notices(), (std::vector<std::string>{"rotation 1", "error 9", "stopped"}));
    EXPECT_EQ(log_.lines(), (std::vector<std::string>{"camera SetRotation 1 -> ok", "camera SetError 9 -> ok",
                                                      "camera OnStopped -> ok"}));
    // Detaching makes a push fail with an HRESULT instead of calling through a null interface.
    camera_->attach(nullptr);
    EXPECT_EQ(camera_->pushStopped(), E_FAIL) << "nowhere to push";
}

} // namespace
