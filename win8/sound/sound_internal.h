// What the sound device's files share: its state block, the running mixer, the mixing role's mark and the
// output's lock and deferred start and stop.
#pragma once

#include <atomic>
#include <mutex>

#include "win8/sound/sound_device.h"
#include "win8/sound/sound_mix.h"

namespace sound_internal {

SoundOutputState &state();
SoundMixer *runningMixer();

// Set while this thread renders or catches up: its writes never wait for room.
extern thread_local int tMixingRole;

// Serialises starting and stopping the output; never taken in the mixing role.
extern std::mutex gOutputLock;
// Output start or stop asked for in the mixing role, carried out by the next application-thread entry.
extern std::atomic<bool> gDeferredStop;
extern std::atomic<bool> gDeferredStart;

// Carries out an output start or stop deferred from the mixing role; nothing in the mixing role.
void runDeferred();

} // namespace sound_internal
