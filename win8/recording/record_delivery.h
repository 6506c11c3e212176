// The recording's delivery at 44100 Hz: packets captured at that rate go to the application as they are; packets at
// another rate pass through the mixer's 12-bit fixed-point resampler (mixerResample), each channel of a stereo
// recording on its own, in pieces of at most 1024 samples. The last sample of each packet is held and interpolated
// into the next, so the output runs on across packets as if they were one.
#pragma once

#include <cstdint>

#include "win8/sound/sound_mix.h"

constexpr int32_t kRecordDeliveryRate = 44100;
constexpr int32_t kRecordPieceSamples = 1024;

// The resampler's state for each channel (the second is used by stereo recordings only).
struct RecordResampler {
    SoundResampleState channel[2];
};

// A new recording starts from nothing: fraction 0, no held sample.
void recordResamplerReset(RecordResampler *resampler);

// Receives each piece: `count` samples (interleaved for stereo), valid until it returns.
using RecordPieceFn = void (*)(void *context, int16_t *samples, int32_t count);

// Hands `count` samples captured at `rate` (frames of `channels` interleaved samples, 1 or 2) on at 44100 Hz. A
// rate that cannot be resampled (0 or above 32767 × 44100 / 4096 Hz) delivers nothing.
void recordDeliver(RecordResampler *resampler, const int16_t *samples, int32_t count, int32_t rate, int32_t channels,
                   RecordPieceFn piece, void *context);
