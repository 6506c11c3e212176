// The recording's delivery: pass-through at 44100 Hz, the mixer's resampler otherwise.
#include "win8/recording/record_delivery.h"

namespace {

// Stereo packets are taken apart this many frames at a time; the held sample carries across the chunks exactly as
// it does across packets.
constexpr int32_t kStereoChunkFrames = 512;
constexpr int64_t kMaxStep = 32767; // the resampler's step times a sample difference must stay within 32 bits

void prepare(SoundResampleState *state, int32_t step, const int16_t *data, int32_t count) {
    state->position = data;
    state->end = data + count;
    state->repeatsLeft = 0;
    state->step = step;
    state->volume = kSoundFullVolume;
}

void deliverMono(SoundResampleState *state, int32_t step, const int16_t *samples, int32_t count, RecordPieceFn piece,
                 void *context) {
    prepare(state, step, samples, count);
    int16_t out[kRecordPieceSamples];
    bool ended = false;
    while (!ended) {
        const int32_t written = mixerResample(out, kRecordPieceSamples, false, &ended, state);
        if (written > 0)
            piece(context, out, written);
        else if (!ended)
            break;
    }
}

void deliverStereo(RecordResampler *resampler, int32_t step, const int16_t *samples, int32_t frames,
                   RecordPieceFn piece, void *context) {
    constexpr int32_t kOutFrames = kRecordPieceSamples / 2;
    int16_t left[kStereoChunkFrames], right[kStereoChunkFrames];
    int16_t outLeft[kOutFrames], outRight[kOutFrames];
    int16_t out[kRecordPieceSamples];
    for (int32_t done = 0; done < frames;) {
        const int32_t chunk = frames - done < kStereoChunkFrames ? frames - done : kStereoChunkFrames;
        for (int32_t f = 0; f < chunk; ++f) {
            left[f] = samples[2 * (done + f)];
            right[f] = samples[2 * (done + f) + 1];
        }
        prepare(&resampler->channel[0], step, left, chunk);
        prepare(&resampler->channel[1], step, right, chunk);
        bool ended = false;
        while (!ended) {
            // The resampler's steps depend on positions and fractions only, never on the samples: both channels
            // make the same number of frames and end together.
            bool rightEnded = false;
            const int32_t written = mixerResample(outLeft, kOutFrames, false, &ended, &resampler->channel[0]);
            mixerResample(outRight, kOutFrames, false, &rightEnded, &resampler->channel[1]);
            for (int32_t f = 0; f < written; ++f) {
                out[2 * f] = outLeft[f];
                out[2 * f + 1] = outRight[f];
            }
            if (written > 0)
                piece(context, out, 2 * written);
            else if (!ended)
                break;
        }
        done += chunk;
    }
}

} // namespace

void recordResamplerReset(RecordResampler *resampler) {
    for (SoundResampleState &state : resampler->channel)
        state = SoundResampleState{nullptr, nullptr, 0, 0, kSoundStepOne, kSoundFullVolume, 0, 0};
}

void recordDeliver(RecordResampler *resampler, const int16_t *samples, int32_t count, int32_t rate, int32_t channels,
                   RecordPieceFn piece, void *context) {
    if (samples == nullptr || count <= 0 || piece == nullptr)
        return;
    if (rate == kRecordDeliveryRate) {
        piece(context, const_cast<int16_t *>(samples), count);
        return;
    }
    const int64_t step = int64_t{rate} * kSoundStepOne / kRecordDeliveryRate;
    if (step <= 0 || step > kMaxStep)
        return;
    if (channels == 2)
        deliverStereo(resampler, static_cast<int32_t>(step), samples, count / 2, piece, context);
    else
        deliverMono(&resampler->channel[0], static_cast<int32_t>(step), samples, count, piece, context);
}
