// The audio module's stop while the Media Engine delivers events from its own thread: the stop shuts the engine down,
// draining the event in delivery, and nothing reaches the player or the device after it returns.
#include "win8/media/audio_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/mf/mfmediaengine.h"
#include "support/media_fixture.h"

namespace {

using media_test::MediaFixture;

class AudioStopRace : public MediaFixture {};

TEST_F(AudioStopRace, TheModuleStopDrainsTheEnginesEvents) {
    for (int round = 0; round < 5; ++round) {
        if (!deviceModuleIsUp(kModuleAudio)) {
            ASSERT_EQ(deviceModulesStart(kModuleAudio), 0);
        }
        ASSERT_EQ(qorAudioPlay(packageFixture("tone440.wav").c_str(), 0), 0);
        mf_host::waitIdle();
        std::atomic<bool> stop{false};
        std::thread storm([&] {
            // Time updates, ends and errors, as the engine's thread would raise them, while the module stops.
            const uint32_t events[] = {MF_MEDIA_ENGINE_EVENT_TIMEUPDATE, MF_MEDIA_ENGINE_EVENT_ENDED,
                                       MF_MEDIA_ENGINE_EVENT_CANPLAY, MF_MEDIA_ENGINE_EVENT_ERROR};
            for (int i = 0; !stop.load(); ++i)
                mf_host::raiseEvent(events[i % 4], 4, 0);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        deviceModulesStop(static_cast<int32_t>(kModuleAudio));
        EXPECT_EQ(audioLivePlayers(), 0);
        EXPECT_EQ(mf_host::counters().enginesAlive, 0);
        EXPECT_EQ(mf_host::counters().live, 0);
        stop = true;
        storm.join();
        pump();
    }
}

} // namespace
