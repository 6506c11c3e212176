// The sound output's lifecycle: starting the output when there is something to hear, stopping it, suspending and
// resuming it with the application, and carrying out a start or stop asked for in the mixing role.
#include "core/config/config_settings.h"
#include "win8/sound/sound_device.h"
#include "win8/sound/sound_internal.h"
#include "win8/sound/xaudio2/xaudio2_output.h"

namespace sound_internal {

// Serialises starting and stopping the output; never taken in the mixing role.
std::mutex gOutputLock;
// Output start or stop asked for in the mixing role, carried out by the next application-thread entry.
std::atomic<bool> gDeferredStop{false};
std::atomic<bool> gDeferredStart{false};

void runDeferred() {
    if (tMixingRole != 0)
        return;
    if (gDeferredStop.exchange(false)) {
        SoundMixer *mixer = runningMixer();
        if (mixer != nullptr && mixer->masterVolume.load() == 0)
            soundOutputStop();
    }
    if (gDeferredStart.exchange(false))
        soundOutputStartIfNeeded();
}

} // namespace sound_internal

using namespace sound_internal;

void soundOutputStartIfNeeded() {
    if (tMixingRole != 0) {
        gDeferredStart.store(true);
        return;
    }
    std::lock_guard<std::mutex> lock(gOutputLock);
    SoundMixer *mixer = runningMixer();
    if (mixer == nullptr || state().outputRunning.load() != 0 || state().suspended.load() != 0 ||
        mixer->masterVolume.load() == 0) {
        return;
    }
    soundOutputStart();
    // An output that could not be created is not running: catch-up keeps the channels moving.
    state().outputRunning.store(soundOutputExists() ? 1 : 0);
}

void soundOutputStop() {
    if (tMixingRole != 0) {
        gDeferredStop.store(true);
        return;
    }
    std::lock_guard<std::mutex> lock(gOutputLock);
    if (state().outputRunning.exchange(0) != 0)
        soundOutputDestroy();
}

void soundOnSuspend() {
    if (configRead(qor::setting::AudioAllowBackground))
        return;
    std::lock_guard<std::mutex> lock(gOutputLock);
    if (state().suspended.load() == 0 && state().outputRunning.load() != 0) {
        state().suspended.store(1);
        state().outputRunning.store(0);
        soundOutputDestroy();
    }
}

void soundOnResume() {
    if (state().suspended.exchange(0) != 0)
        soundOutputStartIfNeeded();
}
