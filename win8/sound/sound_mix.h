// The sound mixer's records and its mixing engine: channel rendering (generator callbacks, direct copy, the
// 12-bit fixed-point linear resampler), end of sample with repeats and loop start, linear fades, saturating
// sums, mono spread over a stereo output and the master volume.
//
// Threads: the mixing functions run on the one reader of the mixer (the sound output's callback thread, or an
// application thread doing the catch-up). Fields that application threads also touch are atomics (masks,
// master volume, rates, the channel's volume, rate, user word and paused flag) or are written only through
// atomic stores (the channel's position, whose null value means idle).
#pragma once

#include <atomic>
#include <cstdint>

#include "qor/sound.h"

constexpr int32_t kSoundChannelSlots = 32;
constexpr int32_t kSoundChannelCount = 24;
constexpr int32_t kSoundRingWords = 256;
constexpr intptr_t kSoundRingEndMarker = 0x12345678;
constexpr int32_t kSoundStepOne = 4096; // one source sample per output sample
constexpr int32_t kSoundFractionMask = 4095;
constexpr int32_t kSoundFullVolume = 256;
constexpr int32_t kSoundFadeSamplesPerStep = 20;
constexpr int32_t kSoundDefaultFadeSteps = 15;

struct SoundChannel {
    qorSoundCallback endSample = nullptr;
    void *endSampleUser = nullptr;
    qorSoundCallback genAudio = nullptr;
    void *genAudioUser = nullptr;
    qorSoundCallback genStereoAudio = nullptr;
    void *genStereoAudioUser = nullptr;
    void *stoppedUser = nullptr;
    qorSoundCallback stopped = nullptr;
    std::atomic<int32_t> volume{kSoundFullVolume}; // as the application last set it
    int32_t index = 0;
    int16_t targetVolume = kSoundFullVolume; // as executed on the mixing thread
    int16_t *position = nullptr;             // written only through channelSetPosition
    int16_t *loopStart = nullptr;
    int16_t *end = nullptr;
    int32_t repeatsLeft = 0;
    int32_t fraction = 0;
    int32_t step = 1;
    int16_t mixVolume = kSoundFullVolume;
    int16_t heldSample = 0;
    int16_t heldFlag = 0;
    std::atomic<int16_t> paused{0};
    std::atomic<int32_t> userWord{0};
    std::atomic<int32_t> rate{11000};
    int32_t endless = 0;
    int16_t fadeCounter = 0;
    uint8_t fadeIn = 0;
    uint8_t stopPending = 0;
    int32_t fadeSampleCount = 0;
};

// One writer at a time (the device's writer lock), one reader (the mixing role). The writer fills the words
// before it publishes the write index with release ordering; the reader loads it with acquire ordering.
struct SoundCommandRing {
    intptr_t words[kSoundRingWords] = {};
    std::atomic<int32_t> readIndex{0};
    std::atomic<int32_t> writeIndex{0};
};

struct SoundMixer {
    SoundChannel *channels[kSoundChannelSlots] = {};
    std::atomic<uint32_t> usedMask{0};
    std::atomic<uint32_t> pendingMask{0};
    std::atomic<int32_t> masterVolume{255};
    std::atomic<int32_t> rateReciprocal{0};
    int32_t outputRate = 0;
    int32_t channelCount = kSoundChannelCount;
    std::atomic<qorSoundCallback> stereoGenerator{nullptr};
    std::atomic<qorSoundCallback> generator{nullptr};
    std::atomic<int32_t> defaultChannelRate{11000};
    int16_t *monoScratch = nullptr;
    int32_t monoScratchBytes = 0;
    bool stereoOutput = false; // the output is interleaved left/right
    SoundCommandRing ring;
};

// The resampler's view of a source: the mixer hands it a channel's fields, sound recording its own.
struct SoundResampleState {
    const int16_t *position;
    const int16_t *end;
    int32_t repeatsLeft;
    int32_t fraction;
    int32_t step;
    int32_t volume;
    int16_t heldSample;
    int16_t heldFlag;
};

// The program-wide fade step count (15 until the mixer's construction reads SoundFadingDuration).
int32_t soundFadeSteps();
void soundSetFadeSteps(int32_t steps);

// A saturating 16-bit sum.
inline int16_t soundSaturate(int32_t value) {
    return static_cast<int16_t>(value > 32767 ? 32767 : (value < -32768 ? -32768 : value));
}

// Position stores that an application thread may read concurrently (it tests for idle channels).
inline void channelSetPosition(SoundChannel *channel, int16_t *position) {
    std::atomic_ref<int16_t *>(channel->position).store(position, std::memory_order_relaxed);
}
inline bool channelIsIdle(SoundChannel *channel) {
    return std::atomic_ref<int16_t *>(channel->position).load(std::memory_order_relaxed) == nullptr;
}

// One mixing pass of frameCount frames into buffer (frameCount samples mono, frameCount × 2 stereo).
void mixerMix(SoundMixer *mixer, int16_t *buffer, int32_t frameCount);
// Whether the channel wrote into buffer.
bool channelMixStep(SoundChannel *channel, int16_t *buffer, int32_t count, bool mix, bool stereo);
// Whether the channel's sound ended.
bool channelRender(SoundChannel *channel, int16_t *buffer, int32_t count, bool mix, bool stereo);
// Whether the channel continues. remaining is in samples of buffer.
bool channelEndOfSample(SoundChannel *channel, int16_t *buffer, int32_t remaining, bool mix);
void channelFade(SoundChannel *channel, int16_t *buffer, int32_t count, bool stereo);
// Output samples written; *outEnd is set when the source's end was reached.
int32_t mixerResample(int16_t *target, int32_t count, bool mix, bool *outEnd, SoundResampleState *state);
