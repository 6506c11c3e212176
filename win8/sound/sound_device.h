// The sound device: up to 24 channels of the application's 16-bit samples, mixed in software (win8/sound/sound_mix)
// and handed to the sound output (win8/sound/xaudio2/xaudio2_output). Entries post commands into a ring that the mixing
// role executes before each pass; while no output runs, a writer that waits for room mixes in its place.
#pragma once

#include <atomic>
#include <cstdint>

#include "qor/sound_channel_properties.h"
#include "qor/sound_properties.h"
#include "win8/sound/sound_mix.h"

constexpr int32_t kSoundErrorBadArgument = 1;
constexpr int32_t kSoundErrorRingFull = 2;
constexpr int32_t kSoundErrorNotRunning = 5;
constexpr int32_t kSoundMaxRate = 0x40000;
constexpr int32_t kSoundDefaultChannelRate = 11000;
constexpr int32_t kSoundRingWaitMs = 1000;
constexpr int32_t kSoundCatchUpMinMs = 20;
constexpr int32_t kSoundCatchUpMaxMs = 100;
constexpr int32_t kSoundCatchUpChunkFrames = 128;

enum SoundOpcode : int32_t {
    kSoundOpPlay = 0,
    kSoundOpStop = 1,
    kSoundOpStopAll = 2,
    kSoundOpVolume = 3,
    kSoundOpMasterChanged = 4,
    kSoundOpPause = 6,
    kSoundOpResume = 7,
    kSoundOpPauseAll = 8,
    kSoundOpResumeAll = 9,
    kSoundOpRate = 10,
    kSoundOpEndSampleCallback = 11,
    kSoundOpGenAudioCallback = 12,
    kSoundOpGenStereoCallback = 13,
    kSoundOpStoppedCallback = 14,
    kSoundOpClearCallbacks = 18,
};

// The module's state block. Fields read by more than one thread are atomics.
struct SoundOutputState {
    void (*render)(void *, int16_t *, int32_t);
    void *renderArgument;
    std::atomic<uint8_t> suspended;
    uint8_t stereoOutput;
    std::atomic<int64_t> lastCatchUpTime;
    std::atomic<uint8_t> ringOverflow;
    std::atomic<uint8_t> outputRunning;
    std::atomic<SoundMixer *> mixer;
};

// Module operations (the module table, the pause handling and the loader call them).
int32_t soundInit();
void soundTerminate();
void soundOnSuspend();
void soundOnResume();
void soundOutputStop();
void soundOutputStartIfNeeded();

// The mixer's render entry, called by the output on its callback thread.
void soundRender(void *mixer, int16_t *buffer, int32_t frameCount);
// Executes the queued commands (mixing role only).
void soundExecuteCommands(SoundMixer *mixer);
// Step from a rate at the mixer's output rate.
int32_t soundStepFromRate(const SoundMixer *mixer, int32_t rate);
// Catch-up while no output runs.
void soundCatchUp(int64_t now);
int32_t soundGetDefaultChannelRate();

// The device's clock (qorTimerGetMs unless a test installs another).
using SoundClock = int64_t (*)();
void soundSetClock(SoundClock clock);

extern "C" {
int32_t qorSoundChannelGetInt(int32_t channel, int32_t property);
int32_t qorSoundChannelPause(int32_t channel);
int32_t qorSoundChannelPlay(int32_t channel, int16_t *samples, int32_t count, int32_t repeat, int32_t loopStart);
int32_t qorSoundChannelRegister(int32_t channel, int32_t type, qorSoundCallback function, void *userData);
int32_t qorSoundChannelResume(int32_t channel);
int32_t qorSoundChannelSetInt(int32_t channel, int32_t property, int32_t value);
int32_t qorSoundChannelStop(int32_t channel);
int32_t qorSoundChannelUnregister(int32_t channel, int32_t type);
int32_t qorSoundGetFreeChannel();
int32_t qorSoundGetInt(int32_t property);
void qorSoundPauseAllChannels();
void qorSoundResumeAllChannels();
int32_t qorSoundSetInt(int32_t property, int32_t value);
void qorSoundStopAllChannels();
}
