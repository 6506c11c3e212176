// Sound recording against its threads: a recording callback that takes the API lock while a stop waits for it, no
// callback once the stop has returned whatever packets follow, a start stopped at once, a disconnection racing the
// stop, and the callbacks on the Capture queue's thread without the API lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/api/api_errors.h"
#include "platform/mf/mfapi.h"
#include "support/record_fixture.h"

namespace {

using record_test::pushPcm;
using record_test::RecordFixture;
using record_test::Recording;
using wasapi_host::SampleType;

using SoundRecordRace = RecordFixture;

struct Latched {
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    std::atomic<int> lockedCalls{0};
    static int32_t callback(qorSoundRecordBuffer *, void *user) {
        auto *self = static_cast<Latched *>(user);
        self->entered.store(true);
        while (!self->release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // A platform call with the lock flag, as the application's glue makes it.
        lockedCall([] { return qorExtGetDeviceError(sound_record::kSoundRecordHash); });
        self->lockedCalls.fetch_add(1);
        return 0;
    }
};

TEST_F(SoundRecordRace, ACallbackTakingTheApiLockWhileTheStopWaitsForItDoesNotDeadlock) {
    install(mix(44100, 1, SampleType::Pcm16));
    Latched latched;
    ASSERT_EQ(reinterpret_cast<qorSoundRecordStartFn>(members_[4])(Latched::callback, &latched), 0);
    ASSERT_TRUE(log_->waitFor(8));
    ASSERT_TRUE(waitUntil([] { return wasapi_host::state().clientsStarted == 1; }));
    ASSERT_TRUE(pushPcm(std::vector<int16_t>(441, 1), 1));
    ASSERT_TRUE(waitUntil([&] { return latched.entered.load(); }));
    std::atomic<bool> stopped{false};
    std::atomic<int32_t> result{-1};
    // The stop comes from a thread that holds the API lock, as the loader's after the main does.
    std::thread stopper([&] {
        apiLockAcquire();
        result.store(stop());
        apiLockRelease();
        stopped.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(stopped.load()); // it waits for the callback
    latched.release.store(true);
    EXPECT_TRUE(waitUntil([&] { return stopped.load(); }, 10000));
    stopper.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(latched.lockedCalls.load(), 1);
}

struct Watched {
    std::atomic<bool> stopReturned{false};
    std::atomic<bool> inside{false};
    std::atomic<int> late{0};
    std::atomic<int> calls{0};
    static int32_t callback(qorSoundRecordBuffer *, void *user) {
        auto *self = static_cast<Watched *>(user);
        self->inside.store(true);
        if (self->stopReturned.load())
            self->late.fetch_add(1);
        self->calls.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        self->inside.store(false);
        return 0;
    }
};

TEST_F(SoundRecordRace, NoCallbackRunsOnceTheStopHasReturnedWhateverPacketsFollow) {
    install(mix(44100, 1, SampleType::Pcm16));
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        log_->clear();
        Watched watched;
        ASSERT_EQ(reinterpret_cast<qorSoundRecordStartFn>(members_[4])(Watched::callback, &watched), 0);
        ASSERT_TRUE(log_->waitFor(8));
        ASSERT_TRUE(waitUntil([] { return wasapi_host::state().clientsStarted == 1; }));
        std::atomic<bool> done{false};
        std::thread pusher([&] {
            const std::vector<int16_t> packet(64, 3);
            while (!done.load()) {
                pushPcm(packet, 1, 0, true);
                wasapi_host::pump(1);
                std::this_thread::yield();
            }
        });
        ASSERT_TRUE(waitUntil([&] { return watched.calls.load() > 3; }));
        EXPECT_EQ(stop(), 0);
        watched.stopReturned.store(true);
        EXPECT_FALSE(watched.inside.load());
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        done.store(true);
        pusher.join();
        ASSERT_TRUE(log_->waitFor(12));
        EXPECT_EQ(watched.late.load(), 0);
        EXPECT_TRUE(waitUntil([] { return wasapi_host::state().clientsStarted == 0; }));
    }
}

TEST_F(SoundRecordRace, AStartStoppedAtOnceLeavesNoCaptureRunning) {
    install(mix(44100, 1, SampleType::Pcm16));
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        log_->clear();
        Recording recording;
        ASSERT_EQ(start(&recording), 0);
        ASSERT_EQ(stop(), 0);
        ASSERT_TRUE(log_->waitFor(12));
        const std::vector<int32_t> states = log_->states();
        // The start of capture may have run before the stop was asked, or found it asked already.
        EXPECT_TRUE(states == (std::vector<int32_t>{6, 11, 12}) || states == (std::vector<int32_t>{6, 8, 11, 12}));
        EXPECT_TRUE(waitUntil([] { return wasapi_host::state().clientsStarted == 0; }));
        EXPECT_EQ(recording.calls(), 0u);
    }
    EXPECT_TRUE(waitUntil([] { return mf_host::counters().live == 0; }));
}

TEST_F(SoundRecordRace, ADisconnectionRacingTheStopEndsInStopped) {
    install(mix(44100, 1, SampleType::Pcm16));
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        install(mix(44100, 1, SampleType::Pcm16));
        log_->clear();
        Recording recording;
        startCapturing(&recording);
        std::thread disconnect([] { wasapi_host::disconnect(); });
        const int32_t stopped = stop();
        disconnect.join();
        // The stop either came first (0) or found the recorder stopping already (the gate: 5).
        EXPECT_TRUE(stopped == 0 || getError() == QOR_SOUND_RECORD_ERROR_UNAVAILABLE);
        ASSERT_TRUE(log_->waitFor(12));
        EXPECT_EQ(log_->states(), (std::vector<int32_t>{6, 8, 11, 12}));
        restartExtension(); // the gate opens again for the next round
    }
}

// The Capture queue's thread, as an item put on it by name sees it.
class ThreadProbe final : public IMFAsyncCallback {
public:
    explicit ThreadProbe(DWORD queue) : queue_(queue) {}
    HRESULT QueryInterface(REFIID iid, void **object) override {
        *object = (iid == IUnknown::kIid || iid == IMFAsyncCallback::kIid) ? this : nullptr;
        if (*object == nullptr)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    HRESULT GetParameters(DWORD *flags, DWORD *queue) override {
        *flags = 0;
        *queue = queue_;
        return S_OK;
    }
    HRESULT Invoke(IMFAsyncResult *) override {
        thread.store(std::this_thread::get_id());
        return S_OK;
    }
    std::atomic<uint32_t> refs{1};
    std::atomic<std::thread::id> thread{};

private:
    DWORD queue_;
};

TEST_F(SoundRecordRace, CallbacksRunOnTheCaptureQueuesThreadWithoutTheApiLock) {
    install(mix(48000, 1, SampleType::Pcm16));
    Recording recording;
    startCapturing(&recording);
    // The application's main holds the API lock meanwhile: the callbacks do not need it.
    apiLockAcquire();
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(pushPcm(std::vector<int16_t>(480, static_cast<int16_t>(i)), 1));
    ASSERT_TRUE(recording.waitForSamples(4000));
    apiLockRelease();
    ASSERT_EQ(MFStartup(MF_VERSION, MFSTARTUP_LITE), S_OK);
    DWORD queue = 0;
    ASSERT_EQ(MFLockSharedWorkQueue(u"Capture", 0, nullptr, &queue), S_OK);
    ThreadProbe probe(queue);
    ASSERT_EQ(MFPutWorkItem2(queue, 0, &probe, nullptr), S_OK);
    ASSERT_TRUE(waitUntil([&] { return probe.refs.load() == 1 && probe.thread.load() != std::thread::id(); }));
    EXPECT_EQ(MFUnlockWorkQueue(queue), S_OK);
    EXPECT_EQ(MFShutdown(), S_OK);
    for (std::thread::id id : recording.threads())
        EXPECT_EQ(id, probe.thread.load());
    EXPECT_EQ(recording.lockedCalls(), 0);
    EXPECT_EQ(stop(), 0);
}

} // namespace
