// Sound recording brought up for a test: the extensions module over the thread core (the calling thread is the
// application's main thread, the API lock released), the front end's UI thread with its dispatcher registered, the
// WASAPI stand-in with a device the test installs, and the StateChanged event watched. The Recording collects what
// the application's callback receives.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/device_state_classes.h"
#include "bridge/shim_classes.h"
#include "core/api/api_lock.h"
#include "frontend/thread_dispatcher.h"
#include "platform/mf/com_object.h"
#include "platform/mf/host.h"
#include "platform/wasapi/host.h"
#include "qor/sound_record.h"
#include "support/service_fixture.h"
#include "support/thread_harness.h"
#include "win8/recording/sound_record_extension.h"

namespace record_test {

// What the application's callback got: every sample in order, each piece's size, where it ran.
class Recording {
public:
    static int32_t callback(qorSoundRecordBuffer *buffer, void *user) {
        static_cast<Recording *>(user)->take(buffer);
        return 0;
    }

    void take(qorSoundRecordBuffer *buffer) {
        const bool locked = apiLockHeldByCurrentThread();
        std::lock_guard<std::mutex> lock(mutex_);
        samples_.insert(samples_.end(), buffer->samples, buffer->samples + buffer->sampleCount);
        pieces_.push_back(buffer->sampleCount);
        zeroes_ += buffer->zero == 0 ? 1 : 0;
        threads_.push_back(std::this_thread::get_id());
        lockedCalls_ += locked ? 1 : 0;
        changed_.notify_all();
    }

    // Waits until at least `count` samples have come (false after the time-out).
    bool waitForSamples(size_t count, int timeoutMs = 5000) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return samples_.size() >= count; });
    }

    std::vector<int16_t> samples() {
        std::lock_guard<std::mutex> lock(mutex_);
        return samples_;
    }
    std::vector<int32_t> pieces() {
        std::lock_guard<std::mutex> lock(mutex_);
        return pieces_;
    }
    std::vector<std::thread::id> threads() {
        std::lock_guard<std::mutex> lock(mutex_);
        return threads_;
    }
    int lockedCalls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lockedCalls_;
    }
    bool allZeroFields() {
        std::lock_guard<std::mutex> lock(mutex_);
        return zeroes_ == pieces_.size();
    }
    size_t calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return pieces_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int16_t> samples_;
    std::vector<int32_t> pieces_;
    std::vector<std::thread::id> threads_;
    size_t zeroes_ = 0;
    int lockedCalls_ = 0;
};

// Every state StateChanged raises, as a handler reads it from its sender.
class StateLog final : public mf::ComObject<DeviceStateChangedHandler> {
public:
    HRESULT Invoke(__IDeviceStateChangedEventPublicNonVirtuals *sender,
                   __IDeviceStateChangedEventArgsPublicNonVirtuals *args) override {
        int32_t state = -1;
        if (sender == nullptr || args == nullptr || FAILED(sender->get_State(&state)))
            state = -1;
        std::lock_guard<std::mutex> lock(mutex_);
        states_.push_back(state);
        changed_.notify_all();
        return S_OK;
    }
    std::vector<int32_t> states() {
        std::lock_guard<std::mutex> lock(mutex_);
        return states_;
    }
    bool waitFor(int32_t state, int timeoutMs = 5000) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            for (int32_t s : states_)
                if (s == state)
                    return true;
            return false;
        });
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        states_.clear();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int32_t> states_;
};

class RecordFixture : public service_test::ServiceFixture {
protected:
    using Members = void *[QOR_SOUND_RECORD_MEMBER_COUNT];

    void SetUp() override {
        ASSERT_TRUE(qor_native::deviceStateEventsInstalled());
        wasapi_host::reset();
        mf_host::reset();
        ServiceFixture::SetUp();
        ui_ = std::make_shared<frontend::UIThread>();
        dispatcher_ = rt::ComPtr<frontend::ThreadDispatcher>::attach(new frontend::ThreadDispatcher(ui_));
        ASSERT_TRUE(qor_native::qorThreadShim::registerObject(dispatcher_.get()));
        log_ = rt::ComPtr<StateLog>::attach(new StateLog());
        ASSERT_EQ(qor_native::DeviceStateChangedEvent::stateChanged().add(log_.get(), &token_), S_OK);
        ASSERT_TRUE(lookUp("qorSoundRecord", members_));
    }

    void TearDown() override {
        ServiceFixture::TearDown(); // the extension stops: its recording with it
        qor_native::DeviceStateChangedEvent::stateChanged().remove(token_);
        log_ = nullptr;
        qor_native::qorThreadShim::unregisterObject();
        dispatcher_ = nullptr;
        ui_->stop();
        // Every recorder lets go of Media Foundation once its last queued work is done.
        EXPECT_TRUE(waitUntil([] { return mf_host::counters().live == 0; }));
        wasapi_host::reset();
        mf_host::reset();
    }

    // A device of the given mix format, paced by hand.
    static void install(wasapi_host::MixFormat mix, wasapi_host::Device device = {}) {
        device.mix = mix;
        device.pacing = wasapi_host::Pacing::Manual;
        std::string error;
        ASSERT_TRUE(wasapi_host::installDevice(device, &error)) << error;
    }
    static wasapi_host::MixFormat mix(uint32_t rate, uint16_t channels, wasapi_host::SampleType type,
                                      bool extensible = false) {
        return wasapi_host::MixFormat{rate, channels, type, extensible};
    }

    int32_t getError() { return reinterpret_cast<qorSoundRecordGetErrorFn>(members_[1])(); }
    int32_t getInt(int32_t property) { return reinterpret_cast<qorSoundRecordGetIntFn>(members_[2])(property); }
    int32_t setInt(int32_t property, int32_t value) {
        return reinterpret_cast<qorSoundRecordSetIntFn>(members_[3])(property, value);
    }
    int32_t start(Recording *recording) {
        return reinterpret_cast<qorSoundRecordStartFn>(members_[4])(
            recording != nullptr ? Recording::callback : nullptr, recording);
    }
    int32_t stop() { return reinterpret_cast<qorSoundRecordStopFn>(members_[5])(); }

    // Starts and waits until the capture runs (state 8 raised), so that packets pushed from now on are taken.
    void startCapturing(Recording *recording) {
        ASSERT_EQ(start(recording), 0) << getError();
        ASSERT_TRUE(log_->waitFor(8));
        ASSERT_TRUE(waitUntil([] { return wasapi_host::state().clientsStarted == 1; }));
    }

    // Stops the extension and starts it again, as a queued next binary's run does.
    void restartExtension() {
        deviceModulesStop(static_cast<int32_t>(kModuleExt));
        ASSERT_EQ(deviceModulesStart(static_cast<int32_t>(kModuleExt)), 0);
        ASSERT_TRUE(lookUp("qorSoundRecord", members_));
    }

    Members members_ = {};
    std::shared_ptr<frontend::UIThread> ui_;
    rt::ComPtr<frontend::ThreadDispatcher> dispatcher_;
    rt::ComPtr<StateLog> log_;
    EventRegistrationToken token_{};
};

// Pushes samples as one packet of the device's 16-bit format.
inline bool pushPcm(const std::vector<int16_t> &samples, uint16_t channels, uint32_t flags = 0, bool signal = true) {
    return wasapi_host::pushPacket(samples.data(), static_cast<uint32_t>(samples.size() / channels), flags, signal);
}
inline bool pushFloat(const std::vector<float> &samples, uint16_t channels, uint32_t flags = 0, bool signal = true) {
    return wasapi_host::pushPacket(samples.data(), static_cast<uint32_t>(samples.size() / channels), flags, signal);
}

} // namespace record_test
