// The mixer runs on the voice thread while application threads post commands; channel callbacks post
// commands from the voice thread too. These run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "core/api/api_lock.h"
#include "platform/xaudio2/host.h"
#include "support/sound_fixture.h"
#include "win8/sound/sound_device.h"

namespace {

int16_t gSamples[64] = {1, 2, 3, 4, 5, 6, 7, 8};
std::atomic<int> gCallbackPlays{0};

// The stopped callback plays the next sound on a channel of its own, as games commonly do; it goes through
// the call hooks with the lock flag set, as application code would.
int32_t playNext(void *info, void *) {
    const int32_t ch = static_cast<qorSoundChannelStoppedInfo *>(info)->channel;
    qorDeviceApiEnter(1, reinterpret_cast<void *>(&qorSoundChannelPlay));
    if (qorSoundChannelPlay(ch, gSamples, 64, 1, 0) == 0)
        ++gCallbackPlays;
    qorDeviceApiLeave(1);
    return 0;
}

TEST(SoundConcurrency, CallbackEntriesDoNotWaitForTheApiLockHeldElsewhere) {
    SoundDeviceEnvironment env;
    ASSERT_TRUE(apiLockCreate() || apiLockExists());
    gCallbackPlays = 0;
    ASSERT_EQ(qorSoundChannelSetInt(0, QOR_SOUND_CHANNEL_INT_RATE, 44100), 0);
    ASSERT_EQ(qorSoundChannelRegister(0, 2, playNext, nullptr), 0);
    ASSERT_EQ(qorSoundChannelPlay(0, gSamples, 64, 1, 0), 0);
    // This thread holds the lock while the voice thread runs the callback.
    if (!apiLockHeldByCurrentThread())
        apiLockAcquire();
    auto pumped = std::async(std::launch::async, [] { return xaudio2_host::pump(3); });
    ASSERT_EQ(pumped.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the callback blocked";
    EXPECT_EQ(pumped.get(), 3);
    EXPECT_GE(gCallbackPlays.load(), 2);
    apiLockDestroy();
}

TEST(SoundConcurrency, ApplicationPlaysAgainstCallbackPlays) {
    SoundDeviceEnvironment env;
    gCallbackPlays = 0;
    for (int32_t ch = 0; ch < 4; ++ch) {
        ASSERT_EQ(qorSoundChannelSetInt(ch, QOR_SOUND_CHANNEL_INT_RATE, 44100), 0);
        ASSERT_EQ(qorSoundChannelRegister(ch, 2, playNext, nullptr), 0);
        ASSERT_EQ(qorSoundChannelPlay(ch, gSamples, 64, 1, 0), 0);
    }
    // The channels' first callbacks play again before the application threads start; from then on both race. (A
    // flood of application commands can fill the command ring, and a callback's play then fails.)
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         gCallbackPlays.load() == 0 && std::chrono::steady_clock::now() < until;)
        xaudio2_host::pump(1);
    ASSERT_GT(gCallbackPlays.load(), 0);
    std::atomic<bool> done{false};
    // The voice thread keeps mixing until the application threads are done, and at least until four buffers have
    // ended, so the channels' callbacks had their turns: a slow build may finish the application threads first,
    // and a pump finds no buffer while the voice is between two. The deadline only keeps a broken output from
    // hanging the test.
    std::thread pumper([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (int consumed = 0; (!done.load() || consumed < 4) && std::chrono::steady_clock::now() < deadline;)
            consumed += xaudio2_host::pump(1);
    });
    std::vector<std::thread> apps;
    for (int t = 0; t < 2; ++t) {
        apps.emplace_back([t] {
            for (int i = 0; i < 300; ++i) {
                const int32_t ch = 8 + t * 4 + i % 4;
                qorSoundChannelPlay(ch, gSamples, 64, 1 + i % 3, 0);
                qorSoundChannelSetInt(ch, QOR_SOUND_CHANNEL_INT_VOLUME, i % 256);
                qorSoundChannelSetInt(ch, QOR_SOUND_CHANNEL_INT_RATE, 8000 + i);
                if (i % 7 == 0)
                    qorSoundChannelStop(ch);
                (void)qorSoundGetFreeChannel();
                (void)qorSoundChannelGetInt(ch, QOR_SOUND_CHANNEL_INT_IN_USE);
            }
        });
    }
    for (auto &a : apps)
        a.join();
    done = true;
    pumper.join();
    EXPECT_GT(gCallbackPlays.load(), 0);
    // Whatever the interleaving, the channels the application drove end up idle once their sounds ran out.
    for (int i = 0; i < 8; ++i)
        xaudio2_host::pump(1);
    for (int32_t ch = 8; ch < 16; ++ch)
        EXPECT_EQ(qorSoundChannelGetInt(ch, QOR_SOUND_CHANNEL_INT_IN_USE), 0) << ch;
}

} // namespace
