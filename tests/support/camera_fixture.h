// The camera extension over the service fixture: the front end's scripted camera registered, a qorCameraNative
// of the runtime to push frames through, the extension started by its lookup on the calling thread (the
// application's main thread), and the frames the application's frame callback saw.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/camera_classes.h"
#include "core/device/device_yield.h"
#include "core/ext/ext_entries.h"
#include "ext/camera/camera_extension.h"
#include "ext/camera/camera_stream.h"
#include "frontend/camera.h"
#include "support/service_fixture.h"

namespace camera_test {

// What the frame callback saw of one frame: the record and the first bytes of the buffer.
struct SeenFrame {
    qorCameraFrameData record;
    std::vector<uint8_t> bytes; // the whole frame buffer, pitch x height
};

class CameraFixture : public service_test::ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        camera_ = rt::ComPtr<frontend::Camera>::attach(new frontend::Camera(&log_));
        native_ = rt::ComPtr<qor_native::qorCameraNative>::attach(new qor_native::qorCameraNative());
        ASSERT_TRUE(frontEndSlot<IFrontEndCamera>().registerObject(camera_.get()));
    }
    void TearDown() override {
        camera_->shutdown();
        ServiceFixture::TearDown(); // the extension's stop runs with the camera still registered
        frontEndSlot<IFrontEndCamera>().unregister();
    }

    // The lookup that starts the extension on this thread.
    bool startExtension() {
        void *members[QOR_CAMERA_MEMBER_COUNT] = {};
        return lookUp("qorCamera", members);
    }
    static camera::CameraState &state() {
        return *static_cast<camera::CameraState *>(extGlobalsByHash(camera::kCameraHash));
    }

    // Records every frame the application's callback gets.
    void watchFrames() { ASSERT_EQ(qorCameraRegister(QOR_CAMERA_CALLBACK_FRAME, onFrame, this), 0); }
    static int32_t onFrame(void *payload, void *self) {
        auto *me = static_cast<CameraFixture *>(self);
        const auto *record = static_cast<const qorCameraFrameData *>(payload);
        SeenFrame seen{*record, {}};
        if (record->data != nullptr) {
            const auto *p = static_cast<const uint8_t *>(record->data);
            seen.bytes.assign(p, p + size_t(record->pitch) * size_t(record->height));
        }
        std::lock_guard lock(me->seenMutex_);
        me->seen_.push_back(std::move(seen));
        return 0;
    }
    std::vector<SeenFrame> seen() {
        std::lock_guard lock(seenMutex_);
        return seen_;
    }

    HRESULT push(const std::vector<uint8_t> &frame, int32_t width, int32_t height, int32_t stride = 0,
                 int32_t frameRotation = 0) {
        return native_->OnFrame(reinterpret_cast<std::intptr_t>(frame.data()), static_cast<int32_t>(frame.size()),
                                width, height, stride, 0, frameRotation, 0);
    }
    // Runs this thread's queued events.
    static void dispatch() { qorDeviceYield(0); }

    // The pixel types of the Start calls the camera logged, in order.
    std::vector<int32_t> loggedStarts() const {
        std::vector<int32_t> types;
        for (const std::string &line : log_.lines()) {
            if (line.rfind("camera Start ", 0) != 0)
                continue;
            const size_t first = line.find(' ', 13);
            types.push_back(std::stoi(line.substr(first + 1)));
        }
        return types;
    }

    frontend::ServiceLog log_;
    rt::ComPtr<frontend::Camera> camera_;
    rt::ComPtr<qor_native::qorCameraNative> native_;

private:
    std::mutex seenMutex_;
    std::vector<SeenFrame> seen_;
};

// A flat NV12 frame: every Y byte `y`, every chroma pair (u, v).
inline std::vector<uint8_t> flatNv12(int32_t width, int32_t height, uint8_t y, uint8_t u, uint8_t v) {
    std::vector<uint8_t> frame(size_t(width) * height, y);
    for (int32_t row = 0; row < (height + 1) / 2; ++row)
        for (int32_t x = 0; x < width; ++x)
            frame.push_back(x % 2 == 0 ? u : v);
    return frame;
}

inline uint16_t pixelAt(const SeenFrame &frame, int32_t x, int32_t y) {
    uint16_t p = 0;
    std::memcpy(&p, frame.bytes.data() + size_t(y) * size_t(frame.record.pitch) + size_t(x) * 2, 2);
    return p;
}

} // namespace camera_test
